/*
 * Plays a scripted user against a virtual clock. type and typeKey queue keys in script_ with
 * arrival times; keyWaiting compares the front one with clock_, and readKey takes it, moving the
 * clock forward if the key is not due yet. Nothing sleeps: delay and beep just add to clock_.
 */
#include "terminal/headless_host.h"

#include "terminal/key_names.h"

namespace tavo::terminal {

HeadlessHost::HeadlessHost() {
  // 1 March 1993, 09:07, a fixed moment so that stamped times are known.
  time_.tm_year = 93;
  // Months count from 0, so 2 is March.
  time_.tm_mon = 2;
  time_.tm_mday = 1;
  time_.tm_hour = 9;
  time_.tm_min = 7;
}

void HeadlessHost::type(std::string_view keys) {
  if (scriptClock_ < clock_) scriptClock_ = clock_;
  for (const NamedKey& k : parseKeys(keys)) {
    // A wait queues no key; it moves the arrival time of those after it.
    if (k.waitMs > 0) {
      scriptClock_ += k.waitMs;
    } else {
      script_.push_back({k.key, scriptClock_});
    }
  }
}

void HeadlessHost::typeKey(Key k) {
  if (scriptClock_ < clock_) scriptClock_ = clock_;
  script_.push_back({k, scriptClock_});
}

void HeadlessHost::setEnv(const std::string& name, std::optional<std::string> value) {
  for (auto& e : env_) {
    if (e.first == name) {
      e.second = std::move(value);
      return;
    }
  }
  env_.emplace_back(name, std::move(value));
}

bool HeadlessHost::keyWaiting() {
  present();
  return !script_.empty() && script_.front().at <= clock_;
}

Key HeadlessHost::readKey() {
  present();
  // Runs before the empty check, so the hook can still script the key.
  if (onReadKey) onReadKey();
  if (script_.empty()) throw HeadlessOutOfKeys{};
  Scripted s = script_.front();
  script_.pop_front();
  if (s.at > clock_) clock_ = s.at;  // waiting for the key takes time
  ++keysRead_;
  return s.key;
}

void HeadlessHost::delay(int milliseconds) {
  present();
  if (milliseconds > 0) clock_ += milliseconds;
}

void HeadlessHost::beep(int /*hertz*/, int milliseconds) {
  present();
  ++beeps_;
  if (milliseconds > 0) clock_ += milliseconds;
}

int HeadlessHost::random15() {
  // A small linear congruential generator: repeatable runs for the tests.
  rng_ = rng_ * 1103515245u + 12345u;
  // Bits 16 to 30 give 0 to 32767.
  return static_cast<int>((rng_ >> 16) & 0x7FFF);
}

std::optional<std::string> HeadlessHost::environment(const std::string& name) {
  for (const auto& e : env_) {
    // A name set to nullopt reads as unset.
    if (e.first == name) return e.second;
  }
  return std::nullopt;
}

void HeadlessHost::exitProcess(int status) {
  runEndHook();
  present();
  throw HeadlessExit{status};
}

}  // namespace tavo::terminal
