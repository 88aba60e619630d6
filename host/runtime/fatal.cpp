/*
 * Writes failure reports to stderr with raw write() calls and stack-buffer number formatting, then
 * ends the program by throwing Panic, by exit or _Exit, or by abort. Output stops silently at the
 * first failed or empty write. The thread name is kept per thread, while allocationFailed shares
 * one process-wide flag across all threads.
 */
#include "host/runtime/fatal.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qw::rt {
namespace {

// Each thread has its own copy, so a thread that was never named reports as "<unnamed>".
thread_local std::string tlsThreadName = "<unnamed>";

// Writes all of [data, data + size) to stderr, ignoring failures: a windowed
// program may have no stderr at all.
void writeAll(const char* data, std::size_t size) noexcept {
  while (size > 0) {
    ssize_t n = ::write(STDERR_FILENO, data, size);
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void writeText(std::string_view text) noexcept { writeAll(text.data(), text.size()); }

// Formats a decimal without allocating.
std::string_view decimal(std::size_t value, char (&buffer)[24]) noexcept {
  char* end = buffer + sizeof buffer;
  char* p = end;
  // Digits fill the buffer from its end backwards: 407 writes 7, 0, 4 and the view starts at the
  // 4. The do-while makes 0 give "0", and 24 bytes hold the 20 digits of the largest 64-bit value.
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return {p, static_cast<std::size_t>(end - p)};
}

std::atomic<bool> reportingAllocationFailure{false};

}  // namespace

void setThreadName(std::string name) { tlsThreadName = std::move(name); }

const std::string& threadName() noexcept { return tlsThreadName; }

void writeFailureReport(std::string_view message, const SourceLocation& where) noexcept {
  char line[24];
  char column[24];
  writeText("thread '");
  writeText(tlsThreadName);
  writeText("' panicked at ");
  writeText(where.file);
  writeText(":");
  writeText(decimal(where.line, line));
  writeText(":");
  writeText(decimal(where.column, column));
  writeText(":\n");
  writeText(message);
  writeText("\n");
}

void panic(std::string message, const SourceLocation& where) {
  writeFailureReport(message, where);
  throw Panic(std::move(message));
}

void endProcess(std::string_view report, int status, Teardown teardown) noexcept {
  std::fwrite(report.data(), 1, report.size(), stderr);
  if (teardown == Teardown::Run) std::exit(status);
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

void allocationFailed(std::size_t bytes) noexcept {
  char digits[24];
  writeText("memory allocation of ");
  writeText(decimal(bytes, digits));
  writeText(" bytes failed\n");
  // exchange hands back the old value, so only the first caller ever sees false. The flag is never
  // reset, so every later failure, from any thread, gets the other note.
  if (reportingAllocationFailure.exchange(true)) {
    writeText("note: a second failure while reporting; back-trace printing skipped\n");
  } else {
    writeText("note: run the program under a debugger (gdb) to get a back-trace\n");
  }
  std::abort();
}

}  // namespace qw::rt
