// Changing the case of a whole file chunk by chunk, front to back, writing
// back only the chunks in which a byte changed.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "editor/engines.h"
#include "storage/files.h"
#include "terminal/signal_hold.h"

namespace tavo::editor {

ChunkBuffer::ChunkBuffer(int64_t size) : size_(size > 0 ? size : 1) {
  constexpr size_t PAGE = 4096;
  size_t bytes = (static_cast<size_t>(size_) + PAGE - 1) / PAGE * PAGE;
  data_.reset(static_cast<uint8_t*>(std::aligned_alloc(PAGE, bytes)));
  // Without memory the span is empty and the engines refuse to run.
  if (!data_) size_ = 0;
}

void ChunkBuffer::Free::operator()(uint8_t* p) const { std::free(p); }

int modifyCase(storage::File& file, CaseKind kind, std::span<uint8_t> buffer, ModifyState& state,
               const Progress& progress, storage::WriteLog* log,
               storage::ChangeRecorder* recorder) {
  if (buffer.empty()) return EDIT_NO_BUFFER;
  if (!file.isWritable()) return EDIT_READ_ONLY;
  const int64_t size = file.size();
  if (size < 0) return static_cast<int>(-size);
  terminal::SignalHold defer;
  const auto chunk = static_cast<int64_t>(buffer.size());
  // The bytes flipped in a chunk, for the recorder.
  std::vector<uint8_t> flipped(recorder != nullptr ? (buffer.size() + 7) / 8 : 0);
  while (state.offset < size) {
    int64_t got = file.readAt(buffer.data(), std::min(chunk, size - state.offset), state.offset);
    if (got < 0) return static_cast<int>(-got);
    // The file was cut underneath: what is left has been done.
    if (got == 0) break;
    bool wordStart = state.wordStart;
    const bool carried = wordStart;
    int64_t changed = convertCase(kind, buffer.data(), got, wordStart,
                                  recorder != nullptr ? flipped.data() : nullptr);
    if (changed > 0) {
      if (recorder != nullptr) {
        if (int err = recorder->chunkChanged(state.offset, flipped.data(), got, changed,
                                             carried ? 1 : 0);
            err != 0)
          return err;
      }
      if (int err = file.writeAt(buffer.data(), got, state.offset); err != 0) return err;
      ++state.chunksWritten;
    }
    // The chunk as the file now holds it, whether it changed or not.
    if (log != nullptr) log->noteWrite(state.offset, buffer.data(), got);
    // The state moves on only once the chunk is on its way to the disk, so
    // a state taken at any checkpoint redoes exactly the chunks after it.
    state.changes += changed;
    state.wordStart = wordStart;
    state.offset += got;
    if (progress && !progress(state.offset) && state.offset < size) return EDIT_STOPPED;
  }
  return EDIT_DONE;
}

}  // namespace tavo::editor
