// Process start-up on Linux: the command line, read as GNU programs read
// theirs, then a run in each folder it names, or in the current one.
#include "app/run.h"
#include "platform/posix_report.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <libintl.h>
#include <limits.h>
#include <string>
#include <unistd.h>

namespace {

const char kUsage[] =
    "Usage: photo-rename [OPTION]... [FOLDER]...\n"
    "Rename the JPEG photos of each FOLDER (the current folder by default) after\n"
    "their time stamps, as IMG_YYYYMMDD_hhmmss.jpg, numbered where a name is taken.\n"
    "No file is ever replaced; photos that bear the name of their own time stay.\n"
    "\n"
    "  -n, --dry-run  print the renames it would make, OLD -> NEW, and change nothing\n"
    "  -v, --verbose  print each rename made, OLD -> NEW\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "The report on standard output is in the locale's language (English, Chinese);\n"
    "each photo not renamed is named on standard error with its reason.\n"
    "Exit status: 0 if every photo has its name, 1 if some could not be named or\n"
    "a folder could not be read, 2 for a wrong argument or a folder that cannot\n"
    "be entered.\n";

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

// The message catalogues lie where they lie installed from the program:
// beside it in the build tree, and wherever a package or a prefix put both.
// The program is found by the kernel's link to it, else (no /proc, as in a
// build root) by the path it was started by, else where they are installed.
std::string CatalogueFolder(const char* startedAs) {
    char program[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    const std::string path = length > 0 ? std::string(program, static_cast<std::size_t>(length))
                             : std::strchr(startedAs, '/') != nullptr ? startedAs
                                                                      : "";
    if (path.empty()) return PHOTO_RENAME_LOCALEDIR;
    return path.substr(0, path.rfind('/') + 1) + PHOTO_RENAME_LOCALE_FROM_PROGRAM;
}

// Renames the photos of `folder`, named relative to the folder the program
// started in (`start`), as if it were the only one.
int RenameFolder(int start, const char* folder, const RunOptions& options) {
    // Exactly the folder given: chdir knows no search path.
    if ((start >= 0 && fchdir(start) != 0) || chdir(folder) != 0) {
        const std::string quoted = QuotedName(folder);
        std::fprintf(stderr, "photo-rename: cannot enter %s: %s\n",
                     (quoted != folder ? quoted : "'" + quoted + "'").c_str(),
                     std::strerror(errno));
        return 2;
    }
    return RenamePhotosOfCurrentFolder(options);
}

} // namespace

int main(int argc, char** argv) {
    // A report that cannot be written (a reader that went away) fails the
    // write, and so the run, with status 1, rather than end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // The report in the language the locale asks for (LANGUAGE, LC_ALL,
    // LC_MESSAGES, LANG), and the system's reasons too.
    std::setlocale(LC_ALL, "");
    bindtextdomain(kTextDomain, CatalogueFolder(argc > 0 ? argv[0] : "").c_str());
    // getopt names the program by argv[0] in what it refuses.
    char name[] = "photo-rename";
    if (argc > 0) argv[0] = name;
    static const option kOptions[] = {{"dry-run", no_argument, nullptr, 'n'},
                                      {"verbose", no_argument, nullptr, 'v'},
                                      {"help", no_argument, nullptr, 'h'},
                                      {"version", no_argument, nullptr, 'V'},
                                      {}};
    RunOptions options;
    for (int option; (option = getopt_long(argc, argv, "nv", kOptions, nullptr)) != -1;) {
        switch (option) {
        case 'n':
            options.dryRun = true;
            break;
        case 'v':
            options.verbose = true;
            break;
        case 'h':
            return Answer(kUsage);
        case 'V':
            return Answer(kVersion);
        default: // getopt has said what it refused
            std::fputs("Try 'photo-rename --help' for more information.\n", stderr);
            return 2;
        }
    }
    if (optind == argc) return RenamePhotosOfCurrentFolder(options);

    const int start = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    const bool several = argc - optind > 1;
    int worst = 0;
    for (int i = optind; i < argc; ++i) {
        // With several folders, each report follows the folder's name.
        if (several) {
            std::printf("%s%s:\n", i > optind ? "\n" : "", QuotedName(argv[i]).c_str());
            std::fflush(stdout);
        }
        worst = std::max(worst, RenameFolder(start, argv[i], options));
    }
    return worst;
}
