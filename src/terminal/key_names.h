// Named keys: a text such as "ab<F2><Esc><C-End><A-x>" turns into key
// records and back, so tests read like what a user types.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "terminal/host.h"
#include "terminal/keys.h"

namespace tavo::terminal {

struct NamedKey {
  Key key;
  int waitMs = 0;  // for "<wait:N>": no key, a pause
};

// Parses named-key text. Plain characters stand for themselves; names in
// angle brackets: <F1>..<F10>, <Up> <Down> <Left> <Right> <Home> <End>
// <PgUp> <PgDn> <Ins> <Del> <C-End> <C-Home> <C-Ins> <Esc> <Ret> <Tab>
// <BS> <lt> <A-x> <x:HH> (a raw character code) <wait:N>. An unknown name
// is taken literally.
std::vector<NamedKey> parseKeys(std::string_view text);
// The name of one key, in the notation parseKeys reads.
std::string keyName(Key k);

}  // namespace tavo::terminal
