// Program-wide records bind themselves, one at a time.
#include "base/bound.h"

#include <gtest/gtest.h>

namespace tavo::base {
namespace {

// The default 7 differs from the 1 written below, which tells a fresh record from the old one.
struct Record : Bound<Record> {
  int value = 7;
};

TEST(BoundDeathTest, TwoRecordsOfOneKindCannotBeAliveAtOnce) {
  Record first;
  // The second record is built in the death test's child process, so the parent's binding is
  // untouched.
  EXPECT_DEATH({ Record second; }, "two program-wide records of one kind");
}

TEST(BoundDeathTest, UsingARecordThatIsNotBoundStops) {
  EXPECT_DEATH(Record::instance(), "none is bound");
}

TEST(Bound, TheLiveRecordIsTheInstanceAndTheNextOneBindsAfterIt) {
  EXPECT_FALSE(Record::isBound());
  {
    // Leaving this scope destroys the record, which frees the binding for the next.
    Record first;
    first.value = 1;
    EXPECT_EQ(&Record::instance(), &first);
  }
  EXPECT_FALSE(Record::isBound());
  Record next;
  EXPECT_EQ(Record::instance().value, 7) << "the next record is bound, not the old one";
}

}  // namespace
}  // namespace tavo::base
