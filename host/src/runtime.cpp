#include "host/src/runtime.h"

#include <exception>
#include <source_location>

#include "host/src/fatal.h"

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
    writeFailureReport(e.what(), std::source_location::current());
    return kFailureExitCode;
  } catch (...) {
    writeFailureReport("unknown failure", std::source_location::current());
    return kFailureExitCode;
  }
}

}  // namespace qw::rt
