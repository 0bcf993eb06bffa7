/*
 * Hands out a copy of the print options, so edits to it change nothing until setPrintControlChars
 * writes to the state.
 */
#include "setup/print_settings.h"

#include "setup/state.h"

namespace tavo::setup {

PrintSettings printSettings() {
  const OptionSettings& o = state().options;
  return {o.outputDevice, o.outputName, o.printControlChars, o.controlStart, o.controlEnd};
}

void setPrintControlChars(bool on) { state().options.printControlChars = on; }

}  // namespace tavo::setup
