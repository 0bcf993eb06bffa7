// Holding the requests from outside to end the program (SIGTERM, SIGHUP)
// while an operation that must not be cut short changes a file: a block
// move, replace all, a global modify. The request takes effect when the
// outermost hold ends.
#pragma once

namespace tavo::terminal {

// Holds back terminating signals while it lives, when a host is bound.
// Holds nest: only the outermost one lets the signals go.
class SignalHold {
 public:
  SignalHold();
  ~SignalHold();
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  bool bound_;
};

}  // namespace tavo::terminal
