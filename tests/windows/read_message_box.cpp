// Test helper: waits for a message box (dialog class "#32770"), prints its
// text as UTF-8 and, with --press, presses its OK button. With --hold FILE it
// keeps FILE open without delete sharing, as an image viewer does, until a
// message box has come and gone. With --code-page it prints the ANSI code page
// and the locale that programs started like it get ("1252 en-US").
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

int HoldUntilTheBoxIsGone(const char* path) {
    HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    std::fputs("holding\n", stdout);
    std::fflush(stdout);
    bool seen = false;
    for (int tries = 0; tries < 600; ++tries, Sleep(100)) {
        bool present = FindWindowW(L"#32770", nullptr) != nullptr;
        if (seen && !present) break;
        seen = seen || present;
    }
    CloseHandle(file);
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--hold") == 0) return HoldUntilTheBoxIsGone(argv[2]);
    if (argc > 1 && std::strcmp(argv[1], "--code-page") == 0) {
        wchar_t locale[LOCALE_NAME_MAX_LENGTH] = {};
        GetUserDefaultLocaleName(locale, LOCALE_NAME_MAX_LENGTH);
        std::printf("%u %ls\n", GetACP(), locale);
        return 0;
    }
    const bool press = argc > 1 && std::strcmp(argv[1], "--press") == 0;
    for (int tries = 0; tries < 600; ++tries, Sleep(100)) {
        HWND box = FindWindowW(L"#32770", nullptr);
        if (box == nullptr) continue;
        wchar_t text[1024] = {};
        // The static control of the text; it may not be made yet.
        if (GetDlgItemTextW(box, 0xFFFF, text, 1024) == 0) continue;
        char utf8[4096] = {};
        WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
        std::fputs(utf8, stdout);
        std::fputs("\n", stdout);
        if (press) SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
        return 0;
    }
    std::fputs("no message box appeared\n", stderr);
    return 1;
}
