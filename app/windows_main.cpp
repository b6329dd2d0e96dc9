// Process start-up on Windows: the program is dropped into a folder and
// double-clicked, and works on the folder it is started in.
#include "app/run.h"
#include "app/texts.h"
#include "platform/platform.h"

int PROGRAM_ENTRY WinMain(ProgramInstance, ProgramInstance, char* commandLine, int) {
    FailCallsOnMissingMedia();
    // A folder or files dropped onto it arrive as arguments: the user meant
    // another folder, so nothing is renamed.
    if (commandLine != nullptr && commandLine[0] != '\0') {
        ShowReport(Localized(kNoArgumentsText));
        return 2;
    }
    // Started inside a zip, it would rename the temporary folder's photos.
    if (StartedInsideAZip()) {
        ShowReport(Localized(kInsideAZipText));
        return 2;
    }
    return RenamePhotosOfCurrentFolder({});
}
