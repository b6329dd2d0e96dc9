// Real folders, real time stamps and real time zones for the tests.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// A new empty folder under `parent` (the system's temporary folder by
// default), removed with everything in it at the end of the scope.
class TempFolder {
  public:
    explicit TempFolder(const fs::path& parent = fs::temp_directory_path());
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Seconds since 1970-01-01 UTC of a UTC calendar time.
std::int64_t UnixSeconds(int year, int month, int day, int hour, int minute, int second);
FILETIME FileTimeFromUnix(std::int64_t seconds, long nanoseconds = 0);

// Sets an entry's own last-write time; a symbolic link is not followed.
// False where the file system cannot store that time.
bool SetWriteTime(const fs::path& path, std::int64_t seconds, long nanoseconds = 0);
// A file whose content is its own name, so that every file's content is unique.
void MakePhoto(const fs::path& path, std::int64_t seconds, long nanoseconds = 0);
std::string ReadFile(const fs::path& path);

// The folder's entry names, sorted.
std::vector<std::string> Listing(const fs::path& folder);

// Sets TZ for this process and the programs it starts.
void SetTimeZone(const char* zone);

struct RunResult {
    int status;
    std::string output; // what the message box showed, as UTF-8 lines
};
// Calls WinMain in this process with `folder` as the current folder.
RunResult RunInFolder(const fs::path& folder);
// Runs the real program as its own process in `folder`.
RunResult RunProgram(const fs::path& folder, const std::vector<std::string>& arguments = {},
                     std::string* errors = nullptr);

// The completion message as the program shows it, as UTF-8 lines.
std::string Message(int renamed, int notRenamed = 0);
