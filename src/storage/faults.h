// The fault seams: one record owned by the program object (or a test rig)
// that makes chosen operations fail, and holds the device-error handler.
// With no record bound, nothing fails and no handler is called, so engines
// run without a program object.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/bound.h"

namespace tavo::storage {

// The operations that can be made to fail; Stat is the existence and kind
// checks of a path.
enum class Fault {
  Open,
  Read,
  Write,
  Seek,
  Close,
  Remove,
  ChangeDir,
  ListDirectory,
  Allocate,
  Stat,
  Flush
};

// A change made to a file at an offset through File (files.h), as an
// observer sees it: a write of n bytes at the offset, a new size, or a
// flush of the descriptor. Tests record them to rebuild what a disk could
// hold after a power loss.
struct IoEvent {
  enum class Kind { Write, Resize, Flush } kind;
  int fd;
  int64_t offset;  // Write: where; Resize: the new size
  const void* data;
  int64_t n;
};
using IoObserver = std::function<void(const IoEvent&)>;

// Called when a disk or device is not ready. Returns true to retry the
// operation; to give up it ends the process and does not return.
using DeviceErrorHandler = std::function<bool(bool isDisk)>;

struct FaultSeams : base::Bound<FaultSeams> {
  struct Armed {
    Fault op;
    int err;
    int count;
  };
  std::vector<Armed> armed;
  DeviceErrorHandler deviceErrorHandler;
  IoObserver ioObserver;
};

// The next `count` calls of `op` fail with the error number `err` before
// the system is asked. A count of 0 or less disarms `op`.
void armFault(Fault op, int err, int count = 1);
// Disarms every fault.
void resetFaults();
// For the operations themselves: the armed error of `op` (one count of it
// used), or 0.
int takeFault(Fault op);

// Installs the observer of file changes (an empty one removes it).
void setIoObserver(IoObserver observer);
// For the file calls: tells the observer, if any.
void observeIo(const IoEvent& event);

void setDeviceErrorHandler(DeviceErrorHandler handler);
// Asks the handler whether to try again after `err`: false when the error
// does not mean "not ready" or no handler is installed.
bool retryAfterDeviceError(int err, bool isDisk);
// Asks the handler directly, for a failure that the caller knows means the
// device is not ready; false when no handler is installed.
bool askDeviceErrorHandler(bool isDisk);

}  // namespace tavo::storage
