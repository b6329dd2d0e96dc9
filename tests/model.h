// What a run should do, worked out the plain way. It lists the folder and
// makes the names with the program's own platform layer and naming, so it
// checks the numbering only: each photo, in the order the search delivers
// it, gets the first name, probing from the plain one, that is free or its
// own; then each name of a second left free below a photo's number goes, the
// lowest first, to the photo of that second with the highest number.
#pragma once

#include "support.h"

#include <set>

struct Prediction {
    std::set<std::string> names; // the folder's entries after the run
    int renamed = 0;             // photos whose name changed
};

Prediction PredictRun(const fs::path& folder);
