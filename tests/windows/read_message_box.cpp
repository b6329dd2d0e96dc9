// Test helper: waits for a message box (dialog class "#32770"), prints its
// text as UTF-8 and, with --press, presses its OK button. With --hold FILE it
// keeps FILE open without delete sharing, as an image viewer does, until a
// message box has come and gone. --wait SECONDS bounds each wait (60 unless
// given). With --code-page it prints the ANSI code page
// and the locale that programs started like it get ("1252 en-US").
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int HoldUntilTheBoxIsGone(const char* path, int tries) {
    HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    std::fputs("holding\n", stdout);
    std::fflush(stdout);
    bool seen = false;
    for (; tries > 0; --tries, Sleep(100)) {
        bool present = FindWindowW(L"#32770", nullptr) != nullptr;
        if (seen && !present) break;
        seen = seen || present;
    }
    CloseHandle(file);
    return 0;
}

int main(int argc, char** argv) {
    int seconds = 60;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--wait") == 0) seconds = std::atoi(argv[i + 1]);
    const int tries = seconds * 10; // one each 100 ms
    if (argc > 2 && std::strcmp(argv[1], "--hold") == 0)
        return HoldUntilTheBoxIsGone(argv[2], tries);
    if (argc > 1 && std::strcmp(argv[1], "--code-page") == 0) {
        wchar_t locale[LOCALE_NAME_MAX_LENGTH] = {};
        GetUserDefaultLocaleName(locale, LOCALE_NAME_MAX_LENGTH);
        std::printf("%u %ls\n", GetACP(), locale);
        return 0;
    }
    const bool press = argc > 1 && std::strcmp(argv[1], "--press") == 0;
    for (int left = tries; left > 0; --left, Sleep(100)) {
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
    std::fprintf(stderr, "no message box appeared in %d s\n", seconds);
    return 1;
}
