#include "setup/companion.h"

#include <gtest/gtest.h>

#include "setup/session.h"
#include "setup/state.h"
#include "support/rigs.h"
#include "support/temp_dir.h"

namespace tavo::setup {
namespace {

using test::SetupRig;
using test::TempDir;

// A program installed into <prefix>/bin takes its data from
// <prefix>/share/tavo-rex, wherever the prefix is; elsewhere the data
// directory is the one the build was configured for.
TEST(InstalledDataDirectory, FollowsTheProgramsPrefix) {
  TempDir dir;
  SetupRig t;
  dir.mkdir("prefix/bin");
  std::string data = dir.mkdir("prefix/share/tavo-rex");
  setProgramPath(dir.str() + "/prefix/bin/tavo-rex");
  EXPECT_EQ(installedDataDirectory(), data);

  setProgramPath(dir.str() + "/build/tavo-rex");
  EXPECT_EQ(installedDataDirectory(), TAVO_DATA_DIR) << "not in a bin directory";

  dir.mkdir("empty/bin");
  setProgramPath(dir.str() + "/empty/bin/tavo-rex");
  EXPECT_EQ(installedDataDirectory(), TAVO_DATA_DIR) << "no data directory beside it";
}

TEST(InstalledDataDirectory, IsTheLastPlaceSearched) {
  TempDir dir;
  SetupRig t;
  dir.mkdir("prefix/bin");
  dir.write("prefix/share/tavo-rex/TAVO-REX.HLP", "help");
  setProgramPath(dir.str() + "/prefix/bin/tavo-rex");
  state().startingDirectory = dir.mkdir("start");
  std::string found;
  int position = locateCompanionFile("TAVO-REX.HLP", found);
  EXPECT_EQ(found, dir.str() + "/prefix/share/tavo-rex/TAVO-REX.HLP");
  EXPECT_EQ(position, static_cast<int>(state().companion.entries.size()));
}

}  // namespace
}  // namespace tavo::setup
