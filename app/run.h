// The run over the current folder, as the program's start-up calls it.
#pragma once

struct RunOptions {
    // Shows the renames the run would make, one a line, and the report of
    // what it would do, changing nothing in the folder: no rename, no probe,
    // no reservation.
    bool dryRun = false;
    // Shows each rename made, one a line, in the order made.
    bool verbose = false;
};

// Names the photos of the current folder and shows the report: 0 where every
// photo has its name, 1 where some could not be named, the folder could not
// be read or the report could not be shown.
int RenamePhotosOfCurrentFolder(const RunOptions& options);
