// Guarded stores into a record's mapping: a SIGBUS raised by a store of
// this thread, inside the bytes it stores, jumps back out of the store;
// any other SIGBUS is handled as it was before.
#include "undo/mapped_store.h"

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>

namespace tavo::undo {

namespace {

// The store under way on this thread: where it goes back to, and the
// bytes it covers.
struct Store {
  sigjmp_buf back;
  const uint8_t* from;
  const uint8_t* to;
  std::initializer_list<std::span<const uint8_t>> parts;
};
// Read by the handler: initial-exec, so that reading it there allocates
// nothing.
thread_local Store* current __attribute__((tls_model("initial-exec"))) = nullptr;
struct sigaction before {};

void onBus(int sig, siginfo_t* info, void* context) {
  const Store* s = current;
  const auto* at = static_cast<const uint8_t*>(info->si_addr);
  if (s != nullptr && info->si_code > 0 && at >= s->from && at < s->to)
    siglongjmp(current->back, 1);
  // Not a store of ours.
  if ((before.sa_flags & SA_SIGINFO) != 0 && before.sa_sigaction != nullptr) {
    before.sa_sigaction(sig, info, context);
    return;
  }
  if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler != SIG_DFL &&
      before.sa_handler != SIG_IGN) {
    before.sa_handler(sig);
    return;
  }
  // The default: a fault comes again when this returns and ends the
  // program as it would have without this handler; a signal sent is sent
  // again.
  ::sigaction(SIGBUS, &before, nullptr);
  if (info->si_code <= 0) ::raise(sig);
}

void install() {
  struct sigaction a {};
  a.sa_sigaction = onBus;
  // Not blocked while it runs: the jump back does not restore the mask.
  a.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&a.sa_mask);
  ::sigaction(SIGBUS, &a, &before);
}

}  // namespace

// The copy itself, apart, so that nothing the jump back would lose lives
// in a register of storeMapped.
[[gnu::noinline]] void copyParts(uint8_t* to,
                                 std::initializer_list<std::span<const uint8_t>> parts) {
  for (const auto& part : parts) {
    if (part.empty()) continue;
    std::memcpy(to, part.data(), part.size());
    to += part.size();
  }
}

int storeMapped(uint8_t* to, std::initializer_list<std::span<const uint8_t>> parts) {
  static std::once_flag installed;
  std::call_once(installed, install);
  size_t n = 0;
  for (const auto& p : parts) n += p.size();
  Store s;
  s.from = to;
  s.to = to + n;
  s.parts = parts;
  if (sigsetjmp(s.back, 0) != 0) {
    current = nullptr;
    return EIO;
  }
  current = &s;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  copyParts(const_cast<uint8_t*>(s.from), s.parts);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  current = nullptr;
  return 0;
}

}  // namespace tavo::undo
