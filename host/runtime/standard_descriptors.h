// Standard descriptors for a process started with some of 0, 1 and 2 closed,
// as some launchers and service managers do. Left closed, the next file the
// process opens takes the number, and whatever is written to "stderr" then
// lands in it (an X connection, say). Called once, before anything opens a
// file; not thread-safe.
#pragma once

#include "host/runtime/result.h"
#include "host/runtime/thread.h"

namespace qw::rt {

// Gives each closed standard descriptor /dev/null, open ones are left as
// they are; answers how many it opened. Fails only when /dev/null cannot be
// opened.
Result<int, SystemError> openClosedStandardDescriptors() noexcept;

}  // namespace qw::rt
