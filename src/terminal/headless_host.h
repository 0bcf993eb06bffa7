// A host without a terminal, for tests: the same screen memory, keys taken
// from a script, a clock that advances without waiting, and a process end
// that throws HeadlessExit so that a test can see it.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/host.h"

namespace tavo::terminal {

struct HeadlessExit {
  int status;
};

// Thrown when the program waits for a key and the script has none left, so
// that a test that forgot a key ends instead of hanging.
struct HeadlessOutOfKeys {};

class HeadlessHost : public Host {
 public:
  HeadlessHost();

  // Appends keys in the named-key notation of key_names.h; "<wait:N>" makes
  // the following keys arrive N milliseconds (of the virtual clock) later.
  void type(std::string_view keys);
  void typeKey(Key k);
  size_t keysLeft() const { return script_.size(); }

  void setAdapter(int adapter) { adapter_ = adapter; }
  void setTime(const std::tm& t) { time_ = t; }
  void setEnv(const std::string& name, std::optional<std::string> value);
  // The locale the host reports: not UTF-8 unless a test says so.
  void setUtf8Locale(bool on) { utf8Locale_ = on; }

  // Called before each key is read, with the screen as the user sees it
  // then; tests use it to look at a screen that waits for a key.
  std::function<void()> onReadKey;

  long long clockMs() const { return clock_; }
  int beeps() const { return beeps_; }
  int presents() const { return presents_; }
  // Keys read so far (for checking that a key was or was not consumed).
  size_t keysRead() const { return keysRead_; }

  void present() override { ++presents_; }
  bool keyWaiting() override;
  Key readKey() override;
  void delay(int milliseconds) override;
  void beep(int hertz, int milliseconds) override;
  int detectDisplay() override { return adapter_; }
  bool utf8Locale() const override { return utf8Locale_; }
  std::tm localTime() override { return time_; }
  int random15() override;
  std::optional<std::string> environment(const std::string& name) override;
  [[noreturn]] void exitProcess(int status) override;

 private:
  struct Scripted {
    Key key;
    long long at;  // virtual time from which the key is waiting
  };
  std::deque<Scripted> script_;
  long long scriptClock_ = 0;
  long long clock_ = 0;
  int adapter_ = ADAPTER_EGA;
  bool utf8Locale_ = false;
  std::tm time_{};
  int beeps_ = 0;
  int presents_ = 0;
  size_t keysRead_ = 0;
  unsigned rng_ = 12345;
  std::vector<std::pair<std::string, std::optional<std::string>>> env_;
};

}  // namespace tavo::terminal
