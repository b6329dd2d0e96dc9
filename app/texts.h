// The texts the program shows the user, in English as the message catalogue
// knows them (po/): each platform gives them in the user's language
// (Localized). "%d" stands for the count.
#pragma once
#include "platform/platform.h"

inline constexpr Text kRenamedText = {"Done: %d photo renamed", "Done: %d photos renamed"};
inline constexpr Text kWouldRenameText = {
    "Preview done: %d photo would be renamed, the folder is unchanged",
    "Preview done: %d photos would be renamed, the folder is unchanged"};
inline constexpr Text kNotRenamedText = {"%d more photo could not be renamed",
                                         "%d more photos could not be renamed"};
inline constexpr Text kUnnamableText = {"%d more photo has a time that cannot be used as a name",
                                        "%d more photos have a time that cannot be used as a name"};
inline constexpr Text kEmptyKeptText = {"%d more empty file keeps its name",
                                        "%d more empty files keep their names"};
inline constexpr Text kUnreadableText = {"The current folder could not be read"};
inline constexpr Text kBusyText = {
    "Another run of this program is working on the current folder; nothing was changed, please "
    "try again later"};
inline constexpr Text kNoArgumentsText = {
    "This program takes no arguments: put it in the folder of the photos and double-click it"};
inline constexpr Text kInsideAZipText = {
    "First copy this program out of the zip into the folder of the photos, then double-click it"};
