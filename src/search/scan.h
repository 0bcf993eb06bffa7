// Internal to the search module: the in-memory scan behind findInMemory
// and countInMemory, with its prepared form of the key, so that the walks
// prepare a key once and scan many chunks with it.
#pragma once

#include <array>
#include <cstdint>

#include "search/engine.h"

namespace tavo::search {

// What the filter compares one key byte with: (byte | orMask) == value.
struct ByteTest {
  uint8_t orMask = 0;
  uint8_t value = 0;
};

// A key prepared for scanning. The filter tests the key's two rarest bytes
// (by a table of how common each byte is in text and binary files) at
// every position; a candidate that passes is checked whole, unless the
// filter already tests every byte of the key (keys of 1 and 2 bytes), in
// which case the filter's mask is the answer and counting is a popcount.
struct ScanPlan {
  SearchKey key;
  int rare1 = 0;  // the key's rarest byte's index
  int rare2 = 0;  // the next rarest (the same index for a 1-byte key)
  ByteTest test1;
  ByteTest test2;
  bool exact = false;
  // The whole key as 16-byte comparisons: (bytes | orMask) == value. The
  // first covers key bytes 0-15, the second the last 16 bytes of a key
  // longer than 16; `lengthMask` has a bit for each byte of a shorter key.
  std::array<uint8_t, 16> headOr{}, headValue{}, tailOr{}, tailValue{};
  uint32_t lengthMask = 0;
};

ScanPlan planScan(const SearchKey& key);

// The first occurrence starting at an index in [from, last] of the bytes
// at d (which hold at least last + K bytes), or -1.
int64_t scanFirst(const ScanPlan& plan, const uint8_t* d, int64_t from, int64_t last);
// The number of occurrences starting in [from, last].
int64_t scanCount(const ScanPlan& plan, const uint8_t* d, int64_t from, int64_t last);
// Writes the index of every occurrence starting in [from, last], in order,
// to `out` and returns how many; `out` must have room for
// last - from + 1 + SCAN_LIST_SLACK entries.
inline constexpr int SCAN_LIST_SLACK = 4;
int64_t scanList(const ScanPlan& plan, const uint8_t* d, int64_t from, int64_t last, uint32_t* out);
// The vector forms of the scan, narrowest first. The widest the machine
// has is chosen at the first scan; tests take each in turn with
// useScanForm, which takes the widest of those up to `widest` that the
// machine has and returns it. Not to be called while a scan runs.
enum class ScanForm { Plain, Sse2, Avx2, Avx512 };
ScanForm useScanForm(ScanForm widest);
// True when the key stands at p (K bytes there).
bool matchesHere(const ScanPlan& plan, const uint8_t* p);

}  // namespace tavo::search
