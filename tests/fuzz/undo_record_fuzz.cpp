// Reads arbitrary bytes as an undo record: a record is refused or loads
// with its entries inside its live range, and every payload segment read
// back (checked, decompressed, decoded as its entry's kind says) stays
// within its limits.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include <vector>

#include "journal/journal.h"
#include "storage/files.h"
#include "undo/record_format.h"
#include "undo/undo.h"

namespace {

// With the last byte odd, the input's checksums are made right before it
// is read, so that the fuzzer reaches the entries and their payloads
// rather than stopping at a CRC.
void repair(std::vector<uint8_t>& d) {
  using namespace tavo::undo::format;
  // Works in place on a copy of the input and never resizes it. A file shorter than ENTRIES_AT is
  // left alone, because the header and both slots are patched below without further bounds checks.
  const auto n = static_cast<int64_t>(d.size());
  if (n < ENTRIES_AT) return;
  // The path length decides where the header's checksum sits: right after the path, covering all
  // the bytes before it. With a length of 10 it is stored at 46 and covers bytes 0 to 45. A length
  // over PATH_LIMIT leaves the header unrepaired.
  const int64_t len = get32(d.data() + 32);
  if (len <= static_cast<int64_t>(PATH_LIMIT))
    set32(d.data() + 36 + len, tavo::journal::crc32(d.data(), 36 + len));
  // Both slots end in a checksum of their own other bytes, but only the first slot's start offset
  // is followed below.
  for (int i = 0; i < 2; ++i) {
    uint8_t* slot = d.data() + SLOTS_AT + i * SLOT_SIZE;
    set32(slot + SLOT_SIZE - 4, tavo::journal::crc32(slot, SLOT_SIZE - 4));
  }
  int64_t at = gets(d.data() + SLOTS_AT + 16);
  // The cap of 64 and the test against n keep the walk finite and inside the buffer, as the
  // offsets come from arbitrary bytes.
  for (int k = 0; k < 64 && at >= ENTRIES_AT && at + ENTRY_HEAD <= n; ++k) {
    uint8_t* head = d.data() + at;
    set32(head + ENTRY_HEAD - 4, tavo::journal::crc32(head, ENTRY_HEAD - 4));
    const int64_t segments = gets(head + 48);
    int64_t p = at + ENTRY_HEAD;
    for (int64_t i = 0; i < segments && i < 64 && p + SEGMENT_HEAD <= n; ++i) {
      // The length is checked against what is left of the input before the digest reads that many
      // bytes.
      const int64_t stored = get32(d.data() + p + 4);
      if (stored > n - p - SEGMENT_HEAD) break;
      set32(d.data() + p + 8, tavo::journal::contentDigest(d.data() + p + SEGMENT_HEAD, stored));
      p += SEGMENT_HEAD + stored;
    }
    // An entry that does not move the walk forward ends it; otherwise a zero or negative size
    // would patch the same bytes again.
    const int64_t next = at + ENTRY_HEAD + gets(head + 40);
    if (next <= at) break;
    at = next;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavo::undo;
  const int fd = memfd_create("undo-fuzz", MFD_CLOEXEC);
  if (fd < 0) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  if (size > 0 && (data[size - 1] & 1) != 0) repair(bytes);
  if (write(fd, bytes.data(), size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  tavo::storage::File file;
  file.adopt(tavo::storage::UniqueFd(fd));
  LoadedRecord r;
  if (loadRecord(file, r) != 0) return 0;
  if (r.first > r.end || r.end > static_cast<int64_t>(size)) __builtin_trap();
  if (r.applied < 0 || r.applied > static_cast<int64_t>(r.entries.size())) __builtin_trap();
  int64_t at = r.first;
  for (const EntryHead& e : r.entries) {
    // Entries must lie end to end: a head of 256 bytes, then the stored bytes. One at 1000 with 44
    // stored bytes ends at 1300, where the next has to begin.
    if (e.offset != at || e.offset + 256 + e.storedBytes > r.end) __builtin_trap();
    at = e.offset + 256 + e.storedBytes;
    int64_t raw = 0;
    (void)readEntrySegments(file, e, [&](std::span<const uint8_t> bytes) {
      // The sum is checked at each segment, so an entry that unpacks to more than it declares
      // traps at the first segment over the limit.
      raw += static_cast<int64_t>(bytes.size());
      if (raw > e.rawBytes) __builtin_trap();
      if (e.kind == Kind::Modify) {
        CaseSegment seg;
        if (decodeCaseSegment(bytes, seg)) {
          // The bound is 67108864 and is checked before two buffers of that length are allocated.
          if (seg.length > (int64_t{8} << 20) * 8) __builtin_trap();
          std::vector<uint8_t> chunk(static_cast<size_t>(seg.length), 'a');
          std::vector<uint8_t> target(static_cast<size_t>(seg.length), 'b');
          blendMarked(seg.mask, target.data(), chunk.data(), seg.length, true);
          (void)marksHold(seg.mask, target.data(), chunk.data(), seg.length, false);
        }
      }
      if (e.kind == Kind::Replace) {
        ReplaceSegment seg;
        if (decodeReplaceSegment(bytes, seg)) {
          if (seg.width < 1 || seg.width > 20) __builtin_trap();
          // Old bytes are either absent or exactly one width for each position: 3 positions of
          // width 4 need 12 bytes.
          if (!seg.oldBytes.empty() &&
              seg.oldBytes.size() != seg.positions.size() * static_cast<size_t>(seg.width))
            __builtin_trap();
          // Positions must strictly ascend, so a duplicate traps as well.
          for (size_t i = 1; i < seg.positions.size(); ++i)
            if (seg.positions[i] <= seg.positions[i - 1]) __builtin_trap();
        }
      }
      return 0;
    });
  }
  // The last entry has to end exactly at the end of the live range; with no entries, the range
  // must be empty.
  if (at != r.end) __builtin_trap();
  return 0;
}
