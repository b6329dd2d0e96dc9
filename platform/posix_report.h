// How the Linux program writes names into its lines.
#pragma once

#include <string>
#include <string_view>

// The message catalogue's domain: po/LANGUAGE.po, installed as
// LANGUAGE/LC_MESSAGES/photo-rename.mo.
constexpr char kTextDomain[] = "photo-rename";

// `name` as a line shows it so that it can be read back: as it is, or where
// it holds a control character (a newline), " -> " or bytes that are no
// UTF-8, quoted as a shell reads it ("ls --quoting-style=shell-escape"):
// 'a -> b.jpg', 'a'$'\n''b.jpg', ''$'\377''.jpg'.
std::string QuotedName(std::string_view name);
