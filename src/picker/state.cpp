#include "picker/state.h"

#include "base/module_impl.h"

namespace tavo::picker {

namespace {

// One item per drive letter, lower case until the drive is found.
constexpr std::string_view DRIVE_ITEMS =
    " a~ b~ c~ d~ e~ f~ g~ h~ i~ j~ k~ l~ m~ n~ o~ p~ q~ r~ s~ t~ u~ v~ w~ x~ y~ z ~  ";

}  // namespace

PickerState::PickerState() : driveItems(DRIVE_ITEMS) {
  pickList.style = screen::MW_STYLE_DOUBLE_RULES_SHADOW;
  pickList.left = 2;
  pickList.fillColor = screen::SCHEME_SELECTOR + 7;
  driveWindow.style = screen::MW_STYLE_DOUBLE_RULES_SHADOW;
  driveWindow.rows = 13;
  driveWindow.fillColor = screen::SCHEME_SELECTOR;
}

}  // namespace tavo::picker

template class tavo::base::ModuleState<tavo::picker::PickerState>;
