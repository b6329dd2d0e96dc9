// What a run should do, worked out the plain way and without the program's
// code: names are read by a pattern and written from the platform's own local
// time (PhotoNameOf). A photo that bears the name of its own second in this
// program's spelling keeps it. Every other name of ours that an entry bears
// holds its number (in another spelling only where the folder ignores case),
// but for a photo's own number in another spelling, which it keeps where it
// is free (the earliest shot where two claim one). The other photos take the
// lowest numbers left, in shot order (time, then name ignoring letter case).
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

// Windows' folders find names in any letter case; Linux's tests run on
// folders that keep it.
#ifdef _WIN32
constexpr bool kFoldersIgnoreCase = true;
#else
constexpr bool kFoldersIgnoreCase = false;
#endif
// The plain name of the second that `name` names in any letter case (in the
// program's spelling, "IMG_yyyymmdd_hhmmss.jpg", a day of 1601 to 32767 and
// a time that exist), and its number; an empty second for any other name.
std::pair<std::string, int> HeldName(const std::string& name);
Prediction PredictRun(const fs::path& folder, bool ignoresCase = kFoldersIgnoreCase);
