// The fault seams die with their owner, and count what they are armed with.
#include "storage/faults.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "storage/files.h"
#include "support/temp_dir.h"

namespace tavo::storage {
namespace {

// The inner block ends the first FaultSeams before the second is built, as two may not be alive
// together. Both opens use the same real file, so the 0 from the second shows that the armed
// EACCES went with its owner.
TEST(Faults, AnArmedFaultEndsWithItsOwner) {
  test::TempDir dir;
  std::string path = dir.write("f.bin", "abc");
  {
    FaultSeams seams;
    armFault(Fault::Open, EACCES, 5);
    File f;
    bool readOnly = false;
    EXPECT_EQ(f.openRegular(path, readOnly), EACCES);
  }
  FaultSeams next;
  File f;
  bool readOnly = false;
  EXPECT_EQ(f.openRegular(path, readOnly), 0) << "the next owner starts clean";
  EXPECT_EQ(takeFault(Fault::Open), 0);
}

TEST(Faults, ArmingCountsAndDisarms) {
  FaultSeams seams;
  armFault(Fault::Read, EIO, 2);
  EXPECT_EQ(takeFault(Fault::Read), EIO);
  EXPECT_EQ(takeFault(Fault::Write), 0) << "only the armed operation";
  EXPECT_EQ(takeFault(Fault::Read), EIO);
  EXPECT_EQ(takeFault(Fault::Read), 0) << "used up";
  armFault(Fault::Read, EIO, 3);
  // Arming again replaces the count instead of adding to it: 3 and then 0 leaves nothing to take.
  armFault(Fault::Read, EIO, 0);
  EXPECT_EQ(takeFault(Fault::Read), 0) << "a count of 0 disarms";
  armFault(Fault::Seek, EINVAL);
  resetFaults();
  EXPECT_EQ(takeFault(Fault::Seek), 0);
}

TEST(Faults, WithoutAnOwnerNothingFails) { EXPECT_EQ(takeFault(Fault::Open), 0); }

TEST(FaultsDeathTest, TwoOwnersCannotBeAliveAtOnce) {
  FaultSeams first;
  // EXPECT_DEATH runs the statement in a child process, so the abort leaves this one and its first
  // owner running.
  EXPECT_DEATH({ FaultSeams second; }, "two program-wide records of one kind");
}

}  // namespace
}  // namespace tavo::storage
