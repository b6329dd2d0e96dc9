// What a run should do, worked out the plain way: each photo, in the order
// the search delivers it, gets the first name, probing from the plain one,
// that is free or its own; and again, in the same order, until no photo moves.
#pragma once

#include "support.h"

#include <set>

struct Prediction {
    std::set<std::string> names; // the folder's entries after the run
    int renamed = 0;             // photos whose name changed
    int notRenamed = 0;
};

Prediction PredictRun(const fs::path& folder);

// Whether a name ends in ".jpg" in any letter case, as the search matches it.
bool EndsInJpg(std::string name);
