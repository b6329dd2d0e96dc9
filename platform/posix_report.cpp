// The report on Linux: the count on standard output as UTF-8 lines, each
// photo not renamed on standard error with the system's reason, a preview's
// or a verbose run's renames one a line. There is no window.
#include "posix_report.h"
#include "posix_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <libintl.h>
#include <string>
#include <unistd.h>

namespace {

// The reason given where the system gave none.
constexpr char kUnexpected[] = "unexpected error";

// The length of the UTF-8 character `text` starts with, or 0 where it starts
// with no well-formed one (a stray or overlong byte, a surrogate, past
// U+10FFFF).
std::size_t Utf8CharacterLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0 || text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte(i) & 0xC0) != 0x80) return 0;
    // The second byte's range excludes overlong forms, surrogates and
    // characters past U+10FFFF.
    if ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) > 0x9F) ||
        (lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) > 0x8F))
        return 0;
    return length;
}

bool IsControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

bool NeedsQuoting(std::string_view name) {
    if (name.find(" -> ") != std::string_view::npos) return true;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t length = Utf8CharacterLength(name.substr(i));
        if (length == 0 || IsControl(static_cast<unsigned char>(name[i]))) return true;
        i += length;
    }
    return false;
}

// Writes all of `text` to `descriptor`; false where it cannot.
bool WriteAll(int descriptor, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t written =
            posixSyscalls.write(descriptor, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

const char* Reason(NotRenamed why, MoveOutcome refusal) {
    switch (why) {
    case NotRenamed::EveryNameTaken:
        return "every name it tried was taken meanwhile";
    case NotRenamed::TimeUnnamable:
        return "its time cannot be used as a name";
    case NotRenamed::Refused:
        break;
    }
    if (refusal.systemError != 0) return std::strerror(refusal.systemError);
    switch (refusal.result) {
    case MoveResult::Gone:
        return "No such file or directory";
    case MoveResult::InUse:
        return "Device or resource busy";
    case MoveResult::Denied:
        return "Permission denied";
    case MoveResult::TooLong:
        return "File name too long";
    case MoveResult::BadName:
        return "the file system cannot store the new name";
    default:
        return kUnexpected;
    }
}

} // namespace

std::string QuotedName(std::string_view name) {
    if (!NeedsQuoting(name)) return std::string(name);
    std::string quoted = "'";
    bool escaping = false;
    for (std::size_t i = 0; i < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const std::size_t length = Utf8CharacterLength(name.substr(i));
        const bool escaped = length == 0 || IsControl(c);
        if (escaped != escaping) quoted += escaped ? "'$'" : "''";
        escaping = escaped;
        if (!escaped) {
            if (c == '\'')
                quoted += "'\\''";
            else
                quoted.append(name.substr(i, length));
            i += length;
            continue;
        }
        char escape[5];
        switch (c) {
        case '\t':
            std::strcpy(escape, "\\t");
            break;
        case '\n':
            std::strcpy(escape, "\\n");
            break;
        case '\r':
            std::strcpy(escape, "\\r");
            break;
        default:
            std::snprintf(escape, sizeof escape, "\\%03o", c);
        }
        quoted += escape;
        ++i;
    }
    quoted += "'";
    // An escape at the end needs no empty quotes after it.
    if (quoted.ends_with("'''")) quoted.resize(quoted.size() - 2);
    return quoted;
}

std::string Localized(const Text& text, long long count) {
    if (text.many == nullptr) return dgettext(kTextDomain, text.one);
    return dngettext(kTextDomain, text.one, text.many,
                     static_cast<unsigned long>(count < 0 ? -count : count));
}

bool ShowReport(const std::string& text) {
    return WriteAll(STDOUT_FILENO, text.ends_with('\n') ? text : text + '\n');
}

void ReportNotRenamed(NameView name, NotRenamed why, MoveOutcome refusal) {
    WriteAll(STDERR_FILENO,
             "photo-rename: " + QuotedName(name) + ": " + Reason(why, refusal) + "\n");
}

void ReportUnreadableFolder(SystemError error) {
    WriteAll(STDERR_FILENO, std::string("photo-rename: cannot read the folder: ") +
                                (error != 0 ? std::strerror(error) : kUnexpected) + "\n");
}

bool ShowRename(NameView from, NameView to) {
    return WriteAll(STDOUT_FILENO, QuotedName(from) + " -> " + QuotedName(to) + "\n");
}

void ReportWaitingForAnotherRun() {
    WriteAll(STDERR_FILENO, "photo-rename: waiting for another run in this folder to finish\n");
}
