// Failure reports and fatal ends. A failure report names the thread and the
// source location, then the message, on standard error; a failed allocation
// ends the process at once through abort(). Thread-safe; never allocates on
// the allocation-failure path.
#pragma once

#include <cstddef>
#include <exception>
#include <source_location>
#include <string>
#include <string_view>

namespace qw::rt {

// The name this thread carries in failure reports ("main" on the main thread).
void setThreadName(std::string name);
const std::string& threadName() noexcept;

// "thread 'NAME' panicked at FILE:LINE:COLUMN:" then the message, on stderr.
void writeFailureReport(std::string_view message, const std::source_location& where) noexcept;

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
                        const std::source_location& where = std::source_location::current());

// "memory allocation of N bytes failed" plus a hint, then abort(): nothing is
// cleaned up and no other failure handling runs.
[[noreturn]] void allocationFailed(std::size_t bytes) noexcept;

}  // namespace qw::rt
