// The undo record: for each file the program changes, one record on the
// disk of the changes made to it, newest last, each with what its undo and
// its redo need. Undoing and redoing are changes like the others (the editor
// runs them through its engines); the record says which entries are undone,
// and marks an undo, a redo or a change as pending before it starts, so
// that a program killed in the middle is completed at the next start and
// the record then agrees with the file.
//
// The records live in <journal directory>/undo/, named after the file's
// device and inode, mode 0600, in a directory of the user's own that no
// one else may write to. Layout, all numbers little-endian:
//   0      the head: magic, version, device, inode, path, CRC-32
//   4096   two state slots of 128 bytes, written in turn: sequence number,
//          the live entries' range and count, how many are applied, the
//          pending step and the file's stamp before it, the file's stamp
//          as the program last left it, CRC-32
//   8192   the entries, one after the other: a 256-byte head (kind,
//          position, length, texts, payload size, CRC-32) and the payload
//          as segments, each compressed with zstd when that makes it
//          shorter and carrying the digest of its stored bytes
// Past the live entries the file may hold bytes of no entry: room made
// ahead for the next ones, cut off when the record is closed.
// Entries are dropped oldest first to keep the live ones within the limit;
// the space of dropped entries is given back to the file system.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/results.h"
#include "storage/files.h"

namespace tavo::undo {

inline constexpr int64_t UNDO_MIB = int64_t{1} << 20;
inline constexpr int64_t UNDO_DEFAULT_MIB = 1024;
// The largest TAVO_UNDO_MIB taken: 1 TiB.
inline constexpr int64_t UNDO_MOST_MIB = int64_t{1} << 20;
// The largest segment of an entry, before and after compression.
inline constexpr int64_t UNDO_SEGMENT_MOST = int64_t{8} << 20;

// Results besides 0 and error numbers.
inline constexpr int UNDO_NO_PLACE = base::RESULT_UNDO - 1;  // no private directory for records
inline constexpr int UNDO_BUSY = base::RESULT_UNDO - 2;      // another program holds the record
inline constexpr int UNDO_DAMAGED = base::RESULT_UNDO - 3;   // damaged, cut or planted: refused
inline constexpr int UNDO_OFF = base::RESULT_UNDO - 4;       // TAVO_UNDO_MIB=0: no record kept
inline constexpr int UNDO_NONE = base::RESULT_UNDO - 5;      // the file has no record yet
inline constexpr int UNDO_RESULT_LAST = UNDO_NONE;

// Where the records live and how large they may grow.
struct Settings {
  // <journal directory>/undo; empty when there is none.
  std::string directory;
  // Bytes the live entries of one record may take; 0 keeps no record.
  int64_t limit = UNDO_DEFAULT_MIB * UNDO_MIB;
  // Flush the record before a block is written (the journal's `every`),
  // before a move or rewrite (`every` and `bounded`).
  bool flushBlocks = false;
  bool flushMoves = true;
};

// The settings under the journal directory, with the limit from
// TAVO_UNDO_MIB (a whole number of MiB, 0 to 1048576; unset: 1024). A
// value that is not such a number leaves the default and sets `problem`
// to the text the user is told ("TAVO_UNDO_MIB=x is not a number of MiB
// from 0 to 1048576").
Settings settingsFrom(const std::string& journalDirectory, const std::optional<std::string>& mib,
                      std::string& problem);

enum class Kind : uint32_t { Write = 1, Insert = 2, Delete = 3, Modify = 4, Replace = 5 };

// An entry's head: what the change was.
struct EntryHead {
  Kind kind = Kind::Write;
  // Write: the range written. Insert, delete: where and how many bytes.
  // Modify: 0 and the file's size. Replace: 0 and the count of changes.
  int64_t position = 0;
  int64_t length = 0;
  // Modify: 1 lower, 2 upper, 3 proper case.
  int32_t modifyKind = 0;
  // Replace: the texts as the change used them (the replacement cut to
  // the search string's length) and the case setting.
  std::string search;
  std::string replacement;
  bool caseSensitive = true;
  // The payload's size before and after compression, and its segments.
  int64_t rawBytes = 0;
  int64_t storedBytes = 0;
  int64_t segments = 0;
  // Where the entry starts in the record.
  int64_t offset = 0;
};

// The step the record says is under way.
enum class Pending : uint32_t { None = 0, Change = 1, Undo = 2, Redo = 3 };

// A file's stamp as the record keeps it.
struct Stamp {
  int64_t size = -1;
  int64_t sec = 0;
  int64_t nsec = 0;
  bool operator==(const Stamp&) const = default;
};
Stamp stampOf(const storage::File::Stamp& st);

// A record read back.
struct LoadedRecord {
  uint64_t device = 0;
  uint64_t inode = 0;
  std::string path;
  uint64_t seq = 0;
  int64_t first = 0;  // the first live entry
  int64_t end = 0;    // after the last
  int64_t applied = 0;
  Pending pending = Pending::None;
  int64_t pendingIndex = 0;
  Stamp pendingStamp;
  Stamp fileStamp;
  // A deque: entries are added at the back and dropped at the front
  // without moving the others.
  std::deque<EntryHead> entries;
};

// Reads and checks a record from its open file: the head, the newer valid
// slot, and every live entry's head (the payloads are checked as they are
// read). Returns 0 or UNDO_DAMAGED, or an error number.
int loadRecord(const storage::File& record, LoadedRecord& out);

// The payload of an entry of a record loaded from `record`, segment by
// segment (Record::readSegments).
int readEntrySegments(const storage::File& record, const EntryHead& entry,
                      const std::function<int(std::span<const uint8_t> raw)>& each);

// A segment as an entry stores it (its head, then its bytes, compressed
// where that makes them shorter) into `out`, on any thread: replace all
// makes its chunks' segments beside the walk. Empty when `raw` is too long
// for one segment.
void makeSegment(std::span<const uint8_t> raw, std::vector<uint8_t>& out);
// The bytes before compression of a segment makeSegment made, or -1.
int64_t madeSegmentRaw(std::span<const uint8_t> made);

// One record, open and locked for one file.
class Record {
 public:
  Record() = default;
  ~Record();
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  Record(Record&&) = default;
  Record& operator=(Record&&) = default;

  // Opens the record of the file (open as `file`, at `path`), creating an
  // empty one when there is none. A record that is damaged, cut short, not
  // the file's, or not a private regular file of the user's own is moved
  // aside as *.refused and UNDO_DAMAGED returned; the next open starts an
  // empty one. Returns 0, UNDO_NO_PLACE, UNDO_BUSY, UNDO_DAMAGED, UNDO_OFF
  // or an error number; without `create`, UNDO_NONE when there is none.
  int open(const Settings& settings, const storage::File& file, const std::string& path,
           bool create = true);
  bool isOpen() const { return fd_.isOpen(); }
  const std::string& recordPath() const { return recordPath_; }
  uint64_t device() const { return state_.device; }
  uint64_t inode() const { return state_.inode; }
  int64_t limit() const { return settings_.limit; }

  const std::deque<EntryHead>& entries() const { return state_.entries; }
  int64_t applied() const { return state_.applied; }
  Pending pending() const { return state_.pending; }
  int64_t pendingIndex() const { return state_.pendingIndex; }
  const Stamp& pendingStamp() const { return state_.pendingStamp; }
  const Stamp& fileStamp() const { return state_.fileStamp; }
  // The bytes the live entries take.
  int64_t liveBytes() const { return state_.end - state_.first; }

  // A change: drops the redo entries (and every entry when the file is not
  // as the record last left it), marks the change pending with the file's
  // stamp, and starts its entry. `raw` is the payload's size before
  // compression where it is known (to drop old entries first).
  // `whole`: the entry is written whole (and sealed) before the change.
  int beginChange(const EntryHead& head, const Stamp& before, int64_t raw, bool whole);
  // Adds a segment to the entry being written, compressed where that
  // makes it shorter unless `compress` is false.
  int addSegment(std::span<const uint8_t> raw, bool compress = true);
  // Adds a segment makeSegment made (on any thread).
  int addMadeSegment(std::span<const uint8_t> made);
  // Adds one segment of the two parts, first then second, kept as they
  // are (a written block's old and new bytes, too few to compress).
  int addJoinedSegment(std::span<const uint8_t> first, std::span<const uint8_t> second);
  // Ends the entry's payload and writes its head; with `flush` the record
  // reaches the disk (before the change's first byte moves).
  int sealEntry(bool flush);
  // The change has ended; the file is now as `after` says. With `later`
  // the slot that says so is stored by the next slot written or by
  // settle(): a run of written blocks stores one slot each, not two. A
  // program killed before finds the change pending, which the next start
  // completes as it does one killed right after its write.
  int commitChange(const Stamp& after, bool later = false);
  // Stores the slot a commit left for later.
  int settle();
  // A change made without an entry: every entry is dropped, and the
  // record follows the file from `after` on.
  int forgetAll(const Stamp& after);

  // Undo of entry applied() - 1, or redo of entry applied(): marked
  // pending with the file's stamp before, then ended with the stamp after.
  int beginStep(Pending step, const Stamp& before, bool flush);
  int endStep(const Stamp& after);
  // Gives up a pending step or change that never started; the bytes an
  // entry given up had written are cut off.
  int clearPending();
  // The entry being written, whose position and length a change that
  // learns them as it runs sets before the entry is sealed.
  EntryHead& building() { return building_; }
  // After a restart with a change pending: takes up the entry written for
  // it, when its head was sealed; false when there is none.
  bool adoptPendingEntry();

  // The payload of an entry, segment by segment, to `each` (whose result
  // other than 0 stops the walk): 0, UNDO_DAMAGED at a damaged segment or
  // an error number. checkSegments reads the whole payload first, so that
  // nothing is written from a payload that turns out damaged.
  int readSegments(const EntryHead& entry,
                   const std::function<int(std::span<const uint8_t> raw)>& each) const;
  int checkSegments(const EntryHead& entry) const;
  // Moves the record aside as damaged; the record is closed.
  void refuse();
  // Closes the record, its room given back first.
  void close();
  // True while small entries and the state slots are stored through the
  // mapping (a file system that writes in place).
  bool storesMapped() const { return slots_ != nullptr; }

 private:
  int writeSlot();
  int dropOldest(int64_t room);
  int dropFirst(size_t drop);
  int writeEntry(const uint8_t* head);
  int storeInRoom(std::span<const uint8_t> head);
  bool makeRoom(int64_t at, int64_t n);
  int cutTo(int64_t size);

  Settings settings_;
  storage::File fd_;
  std::string recordPath_;
  LoadedRecord state_;
  // The entry being written: its head, and where its next segment goes.
  EntryHead building_;
  int64_t buildEnd_ = 0;
  bool buildStarted_ = false;
  bool whole_ = false;
  bool heldOff_ = false;
  // The segments of a small entry, written with its head. The buffer is
  // kept from entry to entry, and growing it sets no byte (each is written
  // next).
  struct Held {
    std::vector<uint8_t> buffer;
    size_t used = 0;
    bool empty() const { return used == 0; }
    size_t size() const { return used; }
    const uint8_t* data() const { return buffer.data(); }
    std::span<const uint8_t> bytes() const { return {buffer.data(), used}; }
    void clear() { used = 0; }
    // n more bytes at the end, for the caller to fill.
    uint8_t* grow(size_t n) {
      if (buffer.size() < used + n) buffer.resize(std::max(used + n, 2 * buffer.size()));
      uint8_t* at = buffer.data() + used;
      used += n;
      return at;
    }
    void append(const uint8_t* from, size_t n) {
      if (n > 0) std::memcpy(grow(n), from, n);
    }
  };
  Held held_;
  static constexpr size_t HELD_LIMIT = size_t{1} << 16;
  std::vector<uint8_t> scratch_;
  // A segment's head and its stored bytes after the entry's others, and
  // the entry's sizes; `raw`: its bytes before compression.
  int storeSegment(const uint8_t* head, std::span<const uint8_t> body, size_t raw);
  // The page of the two state slots, mapped shared: a slot is stored
  // without a call to the system, and what is stored there stays when the
  // program is killed (the flushes of the record take it to the disk).
  struct Unmap {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t, Unmap> slots_;
  void mapSlots();
  // The room: a stretch of the record from its end on, allocated on the
  // disk, its pages in memory and mapped shared (in a window of the record
  // larger than the room), where the file system writes in place. A small entry written whole is stored there without
  // a call to the system; a store that fails gives the room up for good.
  struct UnmapRoom {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t, UnmapRoom> room_;
  // Where the mapping starts, and how far the room is made.
  int64_t roomAt_ = 0;
  int64_t roomEnd_ = 0;
  bool roomRefused_ = false;
  // A commit whose slot is not stored yet.
  bool slotBehind_ = false;
  // The head and held segments of an entry written with a call.
  std::vector<uint8_t> joined_;
};

// The record's file for a device and inode.
std::string recordPathFor(const Settings& settings, uint64_t device, uint64_t inode);
// The records in the settings' directory (when it is private).
std::vector<std::string> listRecords(const Settings& settings);
// The text for the codes above.
std::string undoErrorText(int code, const Settings& settings);

// The payloads of the kinds of entry.
// Modify: for each changed chunk its offset, the word-start flag carried
// into it, and a bit mask of the bytes the change flipped (bit i % 8 of
// byte i / 8 for the chunk's byte i). A changed byte is a letter whose
// case the change turned; which case the change gave it follows from the
// kind and, for proper case, from the letters and separators, which no
// case change moves: so the mask alone undoes and redoes the chunk, and
// doing either twice gives the same bytes.
std::vector<uint8_t> encodeCaseSegment(int64_t offset, const uint8_t* before, const uint8_t* after,
                                       int64_t n, bool wordStart);
// The same for a chunk whose changed bytes are those from `lo` to `hi`
// (the capitals of a lower case change, the small letters of an upper).
std::vector<uint8_t> encodeCaseSegmentRange(int64_t offset, const uint8_t* bytes, int64_t n,
                                            uint8_t lo, uint8_t hi);
// The count of bytes a case segment marks.
int64_t countMarked(std::span<const uint8_t> raw);
// The segment of a chunk from the mask of the bytes the change flipped
// (`marked` of them), in whichever of the two forms below is shorter.
std::vector<uint8_t> encodeCaseMask(int64_t offset, const uint8_t* mask, int64_t n, bool wordStart,
                                    int64_t marked);
// True when encodeCaseMask keeps positions for a chunk of n bytes with
// `marked` of them marked (the form whose coding takes time by the count).
bool caseMaskKeepsPositions(int64_t n, int64_t marked);
// A segment with few bytes marked keeps their positions, delta-coded, in
// place of the mask (flag 2); sparseCaseSegment turns one into that form
// where it is shorter.
std::vector<uint8_t> sparseCaseSegment(std::vector<uint8_t> segment);
struct CaseSegment {
  int64_t offset = 0;
  int64_t length = 0;
  bool wordStart = false;
  const uint8_t* mask = nullptr;
  // The mask, when the segment kept positions.
  std::vector<uint8_t> expanded;
};
bool decodeCaseSegment(std::span<const uint8_t> raw, CaseSegment& out);
// The chunk's offset and length alone, as decodeCaseSegment gives them,
// without the mask.
bool caseSegmentPlace(std::span<const uint8_t> raw, int64_t& offset, int64_t& length);
// The marked bytes of `bytes` become those of `target` (flipped in case,
// XOR 20h, with `flip`); true when one changed.
bool blendMarked(const uint8_t* mask, const uint8_t* target, uint8_t* bytes, int64_t n, bool flip);
// The marked bytes made capitals (else small letters); true when one
// changed. Only letters are marked.
bool setMarkedCase(const uint8_t* mask, uint8_t* bytes, int64_t n, bool capital);
// True when every marked byte is from `lo` to `hi`.
bool marksIn(const uint8_t* mask, const uint8_t* bytes, int64_t n, uint8_t lo, uint8_t hi);
// True when every marked byte of `bytes` is that of `target` (flipped
// with `flip`).
bool marksHold(const uint8_t* mask, const uint8_t* target, const uint8_t* bytes, int64_t n,
               bool flip);

// Replace: the positions written in one chunk, in order, delta-coded, and
// for a search that ignores case the bytes each covered before.
std::vector<uint8_t> encodeReplaceSegment(std::span<const int64_t> positions,
                                          const uint8_t* oldBytes, int width);
// The same from the positions as the write log codes them
// (storage::codePositions), whose gaps are the segment's.
std::vector<uint8_t> encodeCodedReplaceSegment(std::span<const uint8_t> coded,
                                               const uint8_t* oldBytes, int width);
// The most positions of `width` bytes a replace segment holds whatever
// their gaps, with the bytes they covered or without.
int64_t replaceSegmentPositions(int width, bool withOld);
struct ReplaceSegment {
  std::vector<int64_t> positions;
  std::vector<uint8_t> oldBytes;  // width bytes per position; empty: the search string
  int width = 0;
};
bool decodeReplaceSegment(std::span<const uint8_t> raw, ReplaceSegment& out);

}  // namespace tavo::undo
