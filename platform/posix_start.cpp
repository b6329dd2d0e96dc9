// Process start-up: the program works on the folder it is started in, so an
// argument is most likely a folder the user meant instead, and is refused.
#include "posix.h"

#include <cstdio>

int main(int argc, char**) {
    if (argc > 1) {
        std::fputs("usage: photo-rename\n"
                   "Renames the JPEG photos of the current folder after their time stamps.\n"
                   "It takes no arguments: run it inside the folder, as in\n"
                   "  cd ~/Pictures && photo-rename\n",
                   stderr);
        return 2;
    }
    char noArguments[] = "";
    return WinMain(nullptr, nullptr, noArguments, 0);
}
