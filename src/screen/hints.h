// Key-hint texts shown by more than one module ("◄┘" is 11h D9h, the
// arrows 1Bh 1Ah 18h 19h, FFh a hard space).
#pragma once

#include <string_view>

namespace tavo::screen {

inline constexpr std::string_view HINT_MAIN_BAR =
    "F1-Help ESC-eXit \x11\xD9/[char]-Select \x1B\x1A Home End";
inline constexpr std::string_view HINT_PULLDOWN =
    "F1-Help ESC-Function\xFFMenu [UVEPX]\x1B\x1A-Function \x11\xD9/[char]-Select \x18\x19 Home "
    "End";
inline constexpr std::string_view HINT_SECOND_LEVEL =
    "F1-Help ESC-Previous\xFFMenu \x11\xD9/[char]-Select \x1B\x18\x19\x1A Home End";
inline constexpr std::string_view HINT_PICK_LIST =
    "F1-Help ESC-Previous\xFFMenu \x11\xD9-Select [char]\x1B\x18\x19\x1A Home End";
inline constexpr std::string_view HINT_FIELD =
    "F1-Help ESC-Cancel \x11\xD9-Accept CTRL+END-Clear \x1B\x1A Ins Del Home End";
inline constexpr std::string_view HINT_LOADING = "\x11!-Please\xFFWait,\xFFLoading\xFFProgram...";

}  // namespace tavo::screen
