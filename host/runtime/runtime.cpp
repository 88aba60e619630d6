#include "host/runtime/runtime.h"

#include <exception>

#include "host/runtime/fatal.h"

namespace qw::rt {
namespace {

// Short failure traces stop at this frame.
[[gnu::noinline]] void mainCallFrame(void (*programMain)()) { programMain(); }

}  // namespace

int start(void (*programMain)()) noexcept {
  setThreadName("main");
  try {
    mainCallFrame(programMain);
    return 0;
  } catch (const Panic&) {
    return kFailureExitCode;  // reported where it was raised
  } catch (const std::exception& e) {
    writeFailureReport(e.what(), SourceLocation::current());
    return kFailureExitCode;
  } catch (...) {
    writeFailureReport("unknown failure", SourceLocation::current());
    return kFailureExitCode;
  }
}

}  // namespace qw::rt
