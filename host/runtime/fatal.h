// Failure reports and fatal ends. A failure report names the thread and the
// source location, then the message, on standard error. A failure ends the
// program one of three ways: panic() unwinds to where the thread ends (the
// start routine answers 101 for the main thread); endProcess() ends the
// process at once with a status; a failed allocation aborts. Thread-safe;
// never allocates on the allocation-failure path.
#pragma once

#include <cstddef>
#include <exception>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif
#include <string>
#include <string_view>

namespace qw::rt {

// Where a report was raised: std::source_location where the library has it,
// else the builtins clang 14 offers (its libstdc++ 12 lacks the former).
struct SourceLocation {
  const char* file = "";
  unsigned line = 0;
  unsigned column = 0;

#if defined(__cpp_lib_source_location)
  static constexpr SourceLocation current(std::source_location at = std::source_location::current()) noexcept {
    return {at.file_name(), at.line(), at.column()};
  }
#else
  static constexpr SourceLocation current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
                                          unsigned column = __builtin_COLUMN()) noexcept {
    return {file, line, column};
  }
#endif
};

// The name this thread carries in failure reports ("main" on the main thread).
void setThreadName(std::string name);
const std::string& threadName() noexcept;

// "thread 'NAME' panicked at FILE:LINE:COLUMN:" then the message, on stderr.
void writeFailureReport(std::string_view message, const SourceLocation& where) noexcept;

// Thrown by panic() after its report is written, so that unwinding releases
// whatever was built so far. Caught only where a thread ends.
class Panic : public std::exception {
 public:
  explicit Panic(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

[[noreturn]] void panic(std::string message,
                        const SourceLocation& where = SourceLocation::current());

// How endProcess() leaves.
enum class Teardown {
  // Through exit(): atexit handlers and static destructors run, and every
  // stream is flushed. Where this thread is the only one running.
  Run,
  // Through _Exit() once stdout and stderr are flushed: nothing else runs,
  // since other threads (a toolkit's) may still use what the destructors
  // would free.
  Skip,
};

// Writes `report` to stderr as it is (no location, nothing added), then ends
// the process with `status`; nothing is unwound.
[[noreturn]] void endProcess(std::string_view report, int status, Teardown teardown) noexcept;

// "memory allocation of N bytes failed" plus a hint, then abort(): nothing is
// cleaned up and no other failure handling runs.
[[noreturn]] void allocationFailed(std::size_t bytes) noexcept;

}  // namespace qw::rt
