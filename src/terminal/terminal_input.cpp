// Input: bytes read from the terminal, decoded into keys, and the waits
// that keep the picture current while they last.
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "terminal/terminal_host.h"
#include "terminal/terminal_internal.h"

namespace tavo::terminal {

namespace detail {

long long nowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace detail

using namespace detail;

void TerminalHost::drainDecoder(bool timedOut) {
  while (std::optional<Key> k = decoder_.next(timedOut)) ready_.push_back(*k);
}

// Waits up to timeoutMs (-1: without limit) for input or an event, reads
// what has come and decodes it. A partial sequence shortens the wait to the
// Esc timeout, after which it is decoded as complete.
void TerminalHost::pumpInput(int timeoutMs) {
  int wait = timeoutMs;
  if (decoder_.pending()) {
    long long left = lastByteMs_ + options_.escTimeoutMs - nowMs();
    if (left < 0) left = 0;
    if (wait < 0 || left < wait) wait = static_cast<int>(left);
  }
  struct pollfd fds[2] = {{g_wakePipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  const nfds_t count = hangup_ ? 1 : 2;
  int r = poll(fds, count, wait);
  if (r > 0 && count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    uint8_t buf[4096];
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n > 0) {
      decoder_.feed(buf, static_cast<size_t>(n));
      lastByteMs_ = nowMs();
      drainDecoder(false);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      hangup_ = true;
      if (g_pendingSignal == 0) g_pendingSignal = SIGHUP;
    }
  }
  if (decoder_.pending() && nowMs() - lastByteMs_ >= options_.escTimeoutMs) drainDecoder(true);
  handleEvents();
}

bool TerminalHost::keyWaiting() {
  present();
  pumpInput(0);
  if (tooSmall_ && !leaving_) ready_.clear();
  return !ready_.empty();
}

Key TerminalHost::readKey() {
  for (;;) {
    present();
    // Keys typed at the notice are dropped; once the user has asked to
    // leave there, they reach the leave sequence (a device that is not
    // ready asks for one), which must not wait for a resize.
    if (tooSmall_ && !leaving_) ready_.clear();
    if (!ready_.empty()) {
      Key k = ready_.front();
      ready_.pop_front();
      return k;
    }
    // Only while signals are held can a hung-up terminal get here: Esc
    // lets the running operation end without waiting for ever.
    if (hangup_) return Key{27, 0};
    pumpInput(-1);
  }
}

// Waits without reading keys (they stay queued in the terminal), repainting
// after a resize.
void TerminalHost::waitMs(int milliseconds) {
  const long long deadline = nowMs() + milliseconds;
  for (;;) {
    long long left = deadline - nowMs();
    if (left <= 0) return;
    struct pollfd fd = {g_wakePipe[0], POLLIN, 0};
    if (poll(&fd, g_wakePipe[0] >= 0 ? 1 : 0, static_cast<int>(left)) > 0) present();
  }
}

void TerminalHost::delay(int milliseconds) {
  present();
  if (milliseconds > 0) waitMs(milliseconds);
}

}  // namespace tavo::terminal
