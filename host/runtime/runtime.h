// The start routine between the process entry and the program main: names
// the main thread, gives closed standard descriptors /dev/null, and turns any
// failure that leaves the program main into exit code 101 after its report.
#pragma once

namespace qw::rt {

inline constexpr int kFailureExitCode = 101;

// Runs `programMain` inside its own call frame; 0 when it returns, 101 when a
// failure leaves it (its report is on stderr by then).
int start(void (*programMain)()) noexcept;

}  // namespace qw::rt
