/*
 * Decides whether an operation that asks should fail, and passes file changes and not-ready errors
 * to installed callbacks. The state lives in the bound FaultSeams record: armFault fills its list,
 * takeFault uses it up one count at a time, and one mutex guards that list. The asking side tests
 * isBound first, so without a record it gets no fault and no retry.
 */
#include "storage/faults.h"

#include <algorithm>
#include <mutex>

#include "storage/files.h"

namespace tavo::storage {

namespace {

// The armed faults are taken by reads on several threads at once (the
// search walks); arming happens on the program's thread.
std::mutex& armedLock() {
  static std::mutex m;
  return m;
}

}  // namespace

void armFault(Fault op, int err, int count) {
  std::lock_guard lock(armedLock());
  auto& armed = FaultSeams::instance().armed;
  // Arming replaces an earlier entry of the same operation: Read armed for 3 and then for 1 fails
  // once.
  std::erase_if(armed, [op](const FaultSeams::Armed& a) { return a.op == op; });
  if (count > 0) armed.push_back({op, err, count});
}

void resetFaults() {
  std::lock_guard lock(armedLock());
  FaultSeams::instance().armed.clear();
}

int takeFault(Fault op) {
  if (!FaultSeams::isBound()) return 0;
  std::lock_guard lock(armedLock());
  auto& armed = FaultSeams::instance().armed;
  for (auto it = armed.begin(); it != armed.end(); ++it) {
    if (it->op == op) {
      int err = it->err;
      // The error was copied first because erase destroys the entry; with a count of 2, the second
      // call removes it.
      if (--it->count <= 0) armed.erase(it);
      return err;
    }
  }
  return 0;
}

void setIoObserver(IoObserver observer) { FaultSeams::instance().ioObserver = std::move(observer); }

void observeIo(const IoEvent& event) {
  if (!FaultSeams::isBound()) return;
  const IoObserver& o = FaultSeams::instance().ioObserver;
  if (o) o(event);
}

void setDeviceErrorHandler(DeviceErrorHandler handler) {
  FaultSeams::instance().deviceErrorHandler = std::move(handler);
}

bool retryAfterDeviceError(int err, bool isDisk) {
  if (!isNotReady(err, isDisk)) return false;
  return askDeviceErrorHandler(isDisk);
}

bool askDeviceErrorHandler(bool isDisk) {
  if (!FaultSeams::isBound()) return false;
  const DeviceErrorHandler& h = FaultSeams::instance().deviceErrorHandler;
  // Calling an empty std::function throws, so emptiness is tested first.
  return h && h(isDisk);
}

}  // namespace tavo::storage
