// Process start-up on Linux: the command line, read as command-line tools
// read theirs, then the run in the folder it names or the current one.
#include "app/run.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace {

const char kUsage[] =
    "Usage: photo-rename [OPTION]... [FOLDER]\n"
    "Rename the JPEG photos of FOLDER (the current folder by default) after their\n"
    "time stamps, as IMG_YYYYMMDD_hhmmss.jpg, numbered where a name is taken.\n"
    "No file is ever replaced; photos that bear the name of their own time stay.\n"
    "\n"
    "  -n, --dry-run  print the renames it would make, OLD -> NEW, and change nothing\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "The report on standard output is in Chinese; each photo not renamed is named\n"
    "on standard error with its reason. Exit status: 0 if every photo has its name,\n"
    "1 if some could not be named or the folder could not be read, 2 for a wrong\n"
    "argument.\n";

const char kVersion[] = "photo-rename " PHOTO_RENAME_VERSION "\n"
                        "Copyright (C) 2026 The photo-rename developers\n"
                        "License MIT: <https://opensource.org/licenses/MIT>.\n"
                        "This is free software: you are free to change and redistribute it.\n"
                        "There is NO WARRANTY, to the extent permitted by law.\n";

// Writes an answer to standard output: status 0, or 1 when it could not be
// written (a closed or full output).
int Answer(const char* text) {
    return std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
}

int Refuse(const char* argument) {
    std::fprintf(stderr,
                 "photo-rename: unrecognized argument '%s'\n"
                 "Try 'photo-rename --help' for more information.\n",
                 argument);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // A report that cannot be written (a reader that went away) fails the
    // write, and so the run, with status 1, rather than end the process.
    std::signal(SIGPIPE, SIG_IGN);
    RunOptions options;
    const char* folder = nullptr;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            if (argument == "--help") return Answer(kUsage);
            if (argument == "--version") return Answer(kVersion);
            if (argument != "-n" && argument != "--dry-run") return Refuse(argv[i]);
            options.dryRun = true;
        } else if (folder == nullptr) {
            folder = argv[i];
        } else {
            return Refuse(argv[i]);
        }
    }
    // Exactly the folder given, relative to the current one: chdir knows no
    // search path.
    if (folder != nullptr && chdir(folder) != 0) {
        std::fprintf(stderr, "photo-rename: cannot enter '%s': %s\n", folder, std::strerror(errno));
        return 2;
    }
    return RenamePhotosOfCurrentFolder(options);
}
