// The seed of a randomised kill or crash test: TAVO_KILL_SEED when it is
// set to a number, so that a failing run can be repeated exactly, else the
// test's own. The test traces the seed, so that a failure names it.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <string>

namespace tavo::test {

inline unsigned killSeed(unsigned otherwise) {
  const char* v = std::getenv("TAVO_KILL_SEED");
  if (v == nullptr || *v == '\0') return otherwise;
  char* end = nullptr;
  errno = 0;
  const unsigned long n = std::strtoul(v, &end, 10);
  if (errno != 0 || *end != '\0') return otherwise;
  return static_cast<unsigned>(n);
}

// "seed 42 (TAVO_KILL_SEED=42 repeats the run)", for SCOPED_TRACE.
inline std::string killSeedTrace(unsigned seed) {
  const std::string n = std::to_string(seed);
  return "seed " + n + " (TAVO_KILL_SEED=" + n + " repeats the run)";
}

}  // namespace tavo::test
