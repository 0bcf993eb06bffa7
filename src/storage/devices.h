// The outputs a listing goes to: the printer ports LPT1-LPT3 and the serial
// ports COM1-COM4 (each overridable from the environment by a path or a
// "|command"), and plain disk files. Opens and writes go through the fault
// seam, and the device-error handler applies. No write blocks: an output
// that takes nothing is waited for in short slices, and a wait callback
// between them says whether to go on.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

#include "base/results.h"
#include "storage/files.h"

namespace tavo::storage {

inline constexpr int PORT_COUNT = 7;
// What Output::close returns when a command ended with a failure; the
// detail says how.
inline constexpr int OUTPUT_COMMAND_FAILED = base::RESULT_OUTPUTS - 1;
// What Output::write and Output::close return when the wait callback said
// to stop while the output took nothing (or a command had not ended).
inline constexpr int OUTPUT_STOPPED = base::RESULT_OUTPUTS - 2;
// What Output::open returns for a port whose device this system does not
// have (no /dev/lp0, or a path in a directory that does not exist): no
// printer that might become ready, so the device-error handler is not
// asked.
inline constexpr int OUTPUT_NO_DEVICE = base::RESULT_OUTPUTS - 3;
inline constexpr int OUTPUT_RESULT_LAST = OUTPUT_NO_DEVICE;
// How long one wait for an output lasts before the wait callback is asked
// again.
inline constexpr int OUTPUT_WAIT_SLICE_MS = 50;
// How long a command that was told to end (SIGTERM) has before it is
// killed.
inline constexpr int OUTPUT_END_GRACE_MS = 1000;
// The same when the program ends with commands still running, shorter so
// that a SIGTERM or SIGHUP ends the program within a second.
inline constexpr int OUTPUT_EXIT_GRACE_MS = 500;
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

// Called while an output takes nothing (or a command has not ended yet),
// once every wait slice and after a signal; returns whether to go on
// waiting.
using OutputWait = std::function<bool()>;

class Output {
 public:
  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output();

  // Opens the target: a disk file new (truncated) or for appending, a port
  // for writing at its end, a command started. Returns 0, the error
  // number, or OUTPUT_NO_DEVICE for a port whose device does not exist; a
  // port that is not ready asks the device-error handler first.
  int open(const OutputTarget& target, bool append);
  bool isOpen() const { return file_.isOpen(); }
  // The callback asked between the waits of write and close; with none
  // they wait until the output takes the bytes or the command ends.
  void setWait(OutputWait wait) { wait_ = std::move(wait); }
  // Writes all bytes; returns 0, the error number, OUTPUT_COMMAND_FAILED
  // for a command that ended before it read them (with detail() set), or
  // OUTPUT_STOPPED when the wait callback said to stop.
  int write(const void* buf, int64_t n);
  // The bytes of the running (or last) write the output has taken so far,
  // for a wait callback that shows how far a long write has come.
  int64_t taken() const { return taken_; }
  // Closes the output; for a command, waits for it to end. Returns 0, the
  // error number, OUTPUT_COMMAND_FAILED with detail() set, or
  // OUTPUT_STOPPED when the wait callback said to stop (the command is
  // then ended, as by stop()).
  int close();
  // Closes the output at once, without a result: a terminal device drops
  // the output it holds, a command still running is ended (SIGTERM to its
  // process group, SIGKILL after the grace time).
  // An Output that goes while open does this.
  void stop();
  // The process group of the running command, or -1.
  pid_t commandGroup() const { return child_; }
  // How a command failed: its exit status or signal, and the first line it
  // wrote to its error output.
  const std::string& detail() const { return detail_; }
  const OutputTarget& target() const { return target_; }

 private:
  int startCommand();
  // Waits while the descriptor takes nothing: 0 when it may take bytes
  // again, OUTPUT_STOPPED, or the error number of the wait.
  int waitWritable();
  // Waits for the command; 0 when it ended with status 0, OUTPUT_STOPPED
  // when the wait callback said to stop (the command is then ended).
  int reapCommand();
  // Ends the running command's process group and collects it.
  void endCommand();
  // The command's status into detail_ (and its error output's first
  // line); 0 when it ended with status 0.
  int commandResult(bool known, int status);

  OutputTarget target_;
  File file_;
  pid_t child_ = -1;
  int errorFd_ = -1;  // the command's error output, an unlinked file
  std::string detail_;
  OutputWait wait_;
  int64_t taken_ = 0;
  bool pipeIgnored_ = false;
  void (*previousPipe_)(int) = nullptr;
};

}  // namespace tavo::storage
