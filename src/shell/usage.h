// The program's face as a command: --help and --version, answered before
// any terminal is needed, and unknown --options refused.
#pragma once

#include <string>
#include <vector>

namespace tavo::shell {

// Looks at the arguments before start-up. Returns -1 when the program goes
// on (a "--" that ends the options is taken out of the arguments), or the
// exit status after filling `out` (--help, --version: 0) or `err` (an
// unknown option: 2).
int commandLineInfo(std::vector<std::string>& args, std::string& out, std::string& err);

std::string usageText();

}  // namespace tavo::shell
