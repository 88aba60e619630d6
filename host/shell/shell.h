// The desktop shell's public face: a builder with defaults and a run that
// takes builder and context. No toolkit type appears here; the GTK/WebKit
// backend lives behind it in host/shell/.
#pragma once

#include <memory>
#include <string>

#include "host/config/app_context.h"
#include "host/runtime/result.h"

namespace qw::shell {

struct ShellError {
  std::string description;
};

// The builder: no plug-ins, no commands, no set-up hook, no managed state.
// Creating it draws the run's bridge invoke key from the system's random
// source, which is its only way to fail.
class Builder {
 public:
  static Result<Builder, ShellError> createDefault();
  const std::string& invokeKey() const noexcept { return invokeKey_; }

 private:
  explicit Builder(std::string key) : invokeKey_(std::move(key)) {}
  std::string invokeKey_;
};

// Builds the application and runs the event loop on the calling thread.
// Returns only with an error raised before the loop starts. Once the loop runs
// it never returns: closing the last window exits with 0, a window or web view
// that cannot be created exits with 101 after the shell's report.
ShellError run(Builder builder, AppContext context);

}  // namespace qw::shell
