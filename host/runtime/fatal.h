// Failure reports and fatal ends. A failure report names the thread and the
// source location, then the message, on standard error; a failed allocation
// ends the process at once through abort(). Thread-safe; never allocates on
// the allocation-failure path.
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

// "memory allocation of N bytes failed" plus a hint, then abort(): nothing is
// cleaned up and no other failure handling runs.
[[noreturn]] void allocationFailed(std::size_t bytes) noexcept;

}  // namespace qw::rt
