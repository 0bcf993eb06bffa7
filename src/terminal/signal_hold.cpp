#include "terminal/signal_hold.h"

#include "terminal/host.h"

namespace tavo::terminal {

namespace {
// Nested holds (a journaled operation around its engine) release the
// signals only when the outermost one ends.
thread_local int holdDepth = 0;
}  // namespace

SignalHold::SignalHold() : bound_(HostBinding::isBound()) {
  if (bound_ && holdDepth++ == 0) host().setDeferSignals(true);
}

SignalHold::~SignalHold() {
  if (bound_ && --holdDepth == 0) host().setDeferSignals(false);
}

}  // namespace tavo::terminal
