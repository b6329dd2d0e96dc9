// Process start-up: the program works on the folder it is started in, so an
// argument is most likely a folder the user meant instead, and is refused.
// Only --help and --version are answered, as command-line tools answer them.
#include "posix.h"

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

const char kUsage[] = "usage: photo-rename\n"
                      "       photo-rename --help | --version\n"
                      "Renames the JPEG photos of the current folder after their time stamps.\n"
                      "It takes no arguments: run it inside the folder, as in\n"
                      "  cd ~/Pictures && photo-rename\n"
                      "--help shows this text, --version the version.\n";

const char kVersion[] = "photo-rename " PHOTO_RENAME_VERSION "\n";

// Writes an answer to standard output: status 0, or 1 when it could not be
// written (a closed or full output).
int Answer(const char* text) {
    return std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    // A report that cannot be written (a reader that went away) fails the
    // write, and so the run, with status 1, rather than end the process.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return Answer(kUsage);
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return Answer(kVersion);
    if (argc > 1) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    char noArguments[] = "";
    return WinMain(nullptr, nullptr, noArguments, 0);
}
