// State that binds itself: a program-wide record derives from Bound<T>; its
// constructor checks that no other instance is bound and binds itself, its
// destructor checks that it is the bound instance and unbinds it. The modules reach the record
// through instance().
#pragma once

#include <cstdio>
#include <cstdlib>

namespace tavo::base {

// Ends the process with a message: two records of one kind alive at once,
// or a record used while none is bound. Both are faults in the program, not
// in its input, so they are checked in every build.
[[noreturn]] inline void boundFault(const char* what) {
  std::fprintf(stderr, "tavo-rex: %s\n", what);
  std::abort();
}

template <class T>
class Bound {
 public:
  Bound(const Bound&) = delete;
  Bound& operator=(const Bound&) = delete;

  static T& instance() {
    if (current_ == nullptr) boundFault("a program-wide record is used while none is bound");
    return *current_;
  }
  static bool isBound() { return current_ != nullptr; }

 protected:
  Bound() {
    if (current_ != nullptr) boundFault("two program-wide records of one kind are alive at once");
    current_ = static_cast<T*>(this);
  }
  ~Bound() {
    if (current_ != static_cast<T*>(this)) {
      boundFault("a program-wide record ends that is not the bound one");
    }
    current_ = nullptr;
  }

 private:
  static inline T* current_ = nullptr;
};

}  // namespace tavo::base
