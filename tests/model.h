// What a run should do, worked out the plain way and without the program's
// code: names are read by a pattern and written from the platform's own local
// time (PhotoNameOf). Each photo, in the order the search delivers it, gets
// the first name, probing from the plain one, that is free or its own (its
// own number in other letter case is respelled); then each name of a second
// left free below a photo's number goes, the lowest first, to the photo of
// that second with the highest number. Models a folder that keeps letter case.
#pragma once

#include "support.h"

#include <set>

struct Prediction {
    std::set<std::string> names; // the folder's entries after the run
    int renamed = 0;             // photos whose name changed
};

Prediction PredictRun(const fs::path& folder);
