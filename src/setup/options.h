// Option switches ("/" and a letter with its value) from the options file,
// the TAVO variable and the command line, and the options file itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavo::setup {

inline constexpr std::string_view OPTIONS_FILE_NAME = "TAVO-REX.TRO";
// The most of an options file that is read; a real one is a few hundred
// bytes.
inline constexpr size_t OPTIONS_FILE_LIMIT = 64 * 1024;
inline constexpr size_t CONTROL_TEXT_LIMIT = 9;

// Parses a switch text from left to right, applying each switch at once.
void parseOptionSwitches(std::string_view text);
// Reads and parses the options file; 1 when one was found, else 0.
int readOptionsFile();
// Writes the fifteen option lines, as a whole, where the options file was
// found, else (or where that may not be written) in the user's
// configuration directory, made if needed. Shows the outcome in a message
// box.
void saveOptionsFile();
// The fifteen lines as they are written, CR LF after each.
std::string optionsFileText();
// Sets the output device number (0-7) and its name; other numbers are
// refused and change nothing.
void setOutputDevice(int number);
// The command line, in the order given: an argument that names an
// existing entry, or whose directory part exists, is a path (a directory
// becomes the data path, a file is opened in its own directory, a missing
// one is reported); any other is switches, applied only when the switch
// rules would pass over nothing of it, else reported.
void applyCommandLine(const std::vector<std::string>& args);

}  // namespace tavo::setup
