// Program-wide records bind themselves, one at a time, and the fault seams
// die with their owner.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/faults.h"
#include "platform/files.h"
#include "support/rigs.h"
#include "support/temp_dir.h"

namespace tavo::platform {
namespace {

// Two death tests pin the limits of binding: a second rig beside a live one, or host() with no
// rig, ends the process with a message. The fault tests arm errors under a rig and see them
// through File or takeFault, which hands out the error and uses up one count.
TEST(BoundDeathTest, TwoRecordsOfOneKindCannotBeAliveAtOnce) {
  test::HostRig first;
  EXPECT_DEATH({ test::HostRig second; }, "two program-wide records of one kind");
}

TEST(BoundDeathTest, UsingARecordThatIsNotBoundStops) { EXPECT_DEATH(host(), "none is bound"); }

TEST(Faults, AnArmedFaultEndsWithItsOwner) {
  test::TempDir dir;
  std::string path = dir.write("f.bin", "abc");
  {
    test::HostRig rig;
    // Five failures are more than one refused open needs, so any left over would fail the later
    // open if they outlived this rig.
    armFault(Fault::Open, EACCES, 5);
    File f;
    bool readOnly = false;
    EXPECT_EQ(f.openRegular(path, readOnly), EACCES);
  }
  test::HostRig next;
  File f;
  bool readOnly = false;
  EXPECT_EQ(f.openRegular(path, readOnly), 0) << "the next owner starts clean";
  EXPECT_EQ(takeFault(Fault::Open), 0);
}

TEST(Faults, ArmingCountsAndDisarms) {
  test::HostRig rig;
  armFault(Fault::Read, EIO, 2);
  EXPECT_EQ(takeFault(Fault::Read), EIO);
  EXPECT_EQ(takeFault(Fault::Write), 0) << "only the armed operation";
  // The Write take used nothing up: Read's count goes 2, 1, 0.
  EXPECT_EQ(takeFault(Fault::Read), EIO);
  EXPECT_EQ(takeFault(Fault::Read), 0) << "used up";
  armFault(Fault::Read, EIO, 3);
  armFault(Fault::Read, EIO, 0);
  EXPECT_EQ(takeFault(Fault::Read), 0) << "a count of 0 disarms";
  armFault(Fault::Seek, EINVAL);
  resetFaults();
  EXPECT_EQ(takeFault(Fault::Seek), 0);
}

TEST(Faults, WithoutAnOwnerNothingFails) { EXPECT_EQ(takeFault(Fault::Open), 0); }

}  // namespace
}  // namespace tavo::platform
