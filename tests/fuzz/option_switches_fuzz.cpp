// Parses arbitrary switch texts on a headless program: no crash, and every
// setting stays within its bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "setup/options.h"
#include "setup/state.h"
#include "shell/program.h"
#include "terminal/headless_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavo::terminal::HeadlessHost host;
  tavo::shell::Program program(host);
  // /D and /F would touch the real file system; they are exercised by the
  // unit tests instead.
  std::string text(reinterpret_cast<const char*>(data), size);
  for (char& c : text) {
    if (c == 'D' || c == 'd' || c == 'F' || c == 'f') c = 'Z';
  }
  host.type(std::string(64, ' '));
  tavo::setup::parseOptionSwitches(text);
  const auto& s = tavo::setup::state();
  if (s.options.controlStart.size() > tavo::setup::CONTROL_TEXT_LIMIT) __builtin_trap();
  if (s.options.controlEnd.size() > tavo::setup::CONTROL_TEXT_LIMIT) __builtin_trap();
  if (s.options.outputDevice < 0 || s.options.outputDevice > 7) __builtin_trap();
  if (s.display.monitorType < 0 || s.display.monitorType > 2) __builtin_trap();
  return 0;
}
