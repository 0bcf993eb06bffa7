/*
 * Answers command lines that only ask for text, then checks the terminal, builds the program and
 * enters its loop. A negative status from commandLineInfo means a normal start; others become the
 * exit status.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "shell/program.h"
#include "shell/usage.h"
#include "terminal/terminal_host.h"

int main(int argc, char** argv) {
  using namespace tavo;
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string out, err;
  if (int status = shell::commandLineInfo(args, out, err); status >= 0) {
    std::fputs(out.c_str(), stdout);
    std::fputs(err.c_str(), stderr);
    // A usage text that could not be written (a full disk, a closed pipe)
    // is an error, not a success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      std::fprintf(stderr, "tavo-rex: cannot write the text to standard output\n");
      return 2;
    }
    return status;
  }
  if (!terminal::TerminalHost::terminalAvailable()) {
    std::fprintf(stderr, "tavo-rex: standard input and output must be a terminal\n");
    return 2;
  }
  if (std::string why = terminal::TerminalHost::unsuitableTerminal(); !why.empty()) {
    std::fprintf(stderr, "tavo-rex: %s\n", why.c_str());
    return 2;
  }
  terminal::TerminalHost host;
  // The host comes first because the program is built on it.
  shell::Program program(host);
  shell::startUp(args);
  shell::mainLoop();
}
