#include "host/runtime/runtime.h"

#include <exception>

#include "host/runtime/fatal.h"
#include "host/runtime/standard_descriptors.h"

namespace qw::rt {
namespace {

// Short failure traces stop at this frame.
[[gnu::noinline]] void mainCallFrame(void (*programMain)()) { programMain(); }

}  // namespace

int start(void (*programMain)()) noexcept {
  setThreadName("main");
  // Before anything opens a file: a closed 0, 1 or 2 would be taken by it.
  if (auto filled = openClosedStandardDescriptors(); !filled) {
    writeFailureReport("cannot open /dev/null for a closed standard descriptor: " + filled.error().describe(),
                       SourceLocation::current());
    return kFailureExitCode;
  }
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
