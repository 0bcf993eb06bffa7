// The CRC-32 of the journal and the undo record: the standard check value,
// and the same result as a bit at a time for every length and alignment
// the fast forms take, continued or in one go.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "journal/journal.h"

namespace tavo::journal {
namespace {

uint32_t bitAtATime(const uint8_t* p, int64_t n, uint32_t crc = 0) {
  crc = ~crc;
  for (int64_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

TEST(Crc32, TheCheckValue) {
  const char* check = "123456789";
  EXPECT_EQ(crc32(reinterpret_cast<const uint8_t*>(check), 9), 0xCBF43926u);
  EXPECT_EQ(crc32(nullptr, 0), 0u);
}

TEST(Crc32, EveryLengthAndAlignmentAgreesWithABitAtATime) {
  std::mt19937 rng(9);
  std::vector<uint8_t> bytes(1200);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  for (int64_t at = 0; at < 16; ++at) {
    for (int64_t n = 0; n <= 1100; n += n < 300 ? 1 : 37) {
      SCOPED_TRACE(testing::Message() << at << " " << n);
      const uint8_t* p = bytes.data() + at;
      const uint32_t want = bitAtATime(p, n);
      ASSERT_EQ(crc32(p, n), want);
      const int64_t half = n / 3;
      ASSERT_EQ(crc32(p + half, n - half, crc32(p, half)), want) << "continued";
    }
  }
  // Zeros and ones, where a fold that dropped a term would still agree
  // with itself.
  for (const uint8_t fill : {uint8_t{0}, uint8_t{0xFF}}) {
    const std::vector<uint8_t> same(300, fill);
    EXPECT_EQ(crc32(same.data(), 300), bitAtATime(same.data(), 300));
  }
}

}  // namespace
}  // namespace tavo::journal
