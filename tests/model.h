// What a run should do, worked out the plain way and without the program's
// code: names are read by a pattern and written from the platform's own local
// time (PhotoNameOf). Within each second, a photo that bears a name of it in
// any letter case keeps that number (the earliest shot where two claim one,
// an entry whose time cannot be named before both); the other photos take the
// lowest numbers left, in shot order (time, then name ignoring letter case);
// then each number left free below a kept photo goes, the lowest first, to
// the photo of that second with the highest number.
#pragma once

#include "support.h"

#include <map>
#include <set>

struct Prediction {
    std::set<std::string> names; // the folder's entries after the run
    int renamed = 0;             // photos whose name changed
    // Each listed name that changes, and the name its entry ends under.
    std::map<std::string, std::string> moves;
};

Prediction PredictRun(const fs::path& folder);
