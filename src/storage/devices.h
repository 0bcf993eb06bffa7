// The outputs a listing goes to: the printer ports LPT1-LPT3 and the serial
// ports COM1-COM4 (each overridable from the environment by a path or a
// "|command"), and plain disk files. Opens and writes go through File, so
// the fault seam and the device-error handler apply.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "base/results.h"
#include "storage/files.h"

namespace tavo::storage {

inline constexpr int PORT_COUNT = 7;
// What Output::close returns when a command ended with a failure; the
// detail says how.
inline constexpr int OUTPUT_COMMAND_FAILED = base::RESULT_OUTPUTS - 1;
inline constexpr int OUTPUT_RESULT_LAST = OUTPUT_COMMAND_FAILED;
// The text of the codes above.
std::string outputResultText(int code);

// Where an output writes.
struct OutputTarget {
  std::string path;      // a file or device path, or the command after "|"
  bool command = false;  // run by /bin/sh -c with the output as its input
  bool isDisk = true;    // false: a port, whose failures name the printer
  bool mayCreate = true;
  // Where a relative path is taken from and a command runs; empty: the
  // current directory.
  std::string baseDirectory;
};

// The name of port n (0-6): "LPT1" ... "COM4"; "" for other numbers.
const char* portName(int port);
// The variable that replaces port n: "TAVO_LPT1" ... "TAVO_COM4".
std::string portVariable(int port);
// Port n's target: `value` (the port's variable) when it is not empty (a
// path, or "|command"), else /dev/lp0-2 or /dev/ttyS0-3, which are never
// created.
OutputTarget portTarget(int port, const std::string& value);
// A disk file by path.
OutputTarget diskTarget(const std::string& path);
// The target as the user is told about it: the path, or "|command".
std::string targetText(const OutputTarget& target);

class Output {
 public:
  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output();

  // Opens the target: a disk file new (truncated) or for appending, a port
  // for writing at its end, a command started. Returns 0 or the error
  // number; a port that is not ready asks the device-error handler first.
  int open(const OutputTarget& target, bool append);
  bool isOpen() const { return file_.isOpen(); }
  // Writes all bytes; returns 0 or the error number. A command that has
  // ended (a broken pipe) counts as a device that is not ready: on Retry
  // it is started again and the write repeated.
  int write(const void* buf, int64_t n);
  // Closes the output; for a command, waits for it. Returns 0, the error
  // number, or OUTPUT_COMMAND_FAILED with detail() set.
  int close();
  // How a command failed: its exit status or signal, and the first line it
  // wrote to its error output.
  const std::string& detail() const { return detail_; }
  const OutputTarget& target() const { return target_; }

 private:
  int startCommand();
  // Waits for the command; 0 when it ended with status 0.
  int reapCommand();

  OutputTarget target_;
  File file_;
  pid_t child_ = -1;
  int errorFd_ = -1;  // the command's error output, an unlinked file
  std::string detail_;
  bool pipeIgnored_ = false;
  void (*previousPipe_)(int) = nullptr;
};

}  // namespace tavo::storage
