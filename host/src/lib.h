// The run sequence: the shell builder first, then the application context
// built on a thread of its own (8 MiB stack) while the main thread waits, then
// the shell run. Written over a seam type so tests can drive every failure
// path without a display; lib.cpp instantiates it with the product's parts.
// Runs on the main thread only.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "host/runtime/fatal.h"
#include "host/runtime/runtime.h"
#include "host/runtime/thread.h"

namespace qw {

inline constexpr const char* kContextThreadName = "generated context creation";
inline constexpr std::size_t kContextThreadStack = 8'388'608;

// Shared by run and the context thread through two atomically counted
// references; the thread fills it once, as its last act.
template <typename Context>
struct ContextSlot {
  std::optional<Context> context;
  bool failed = false;
};

// Seams provides: createBuilder() -> Result<Builder, E>; describe(E) -> string;
// assetTable(); spawn(ThreadSettings, body) -> Result<Thread, SystemError>;
// buildContext(table, where) -> Context; runShell(Builder, Context) ->
// optional<string> (the shell's error; nothing on success).
template <typename Seams>
void runSequence(Seams& seams) {
  using Context = typename Seams::Context;

  // 1. The builder exists before any thread is started.
  auto builder = seams.createBuilder();
  if (!builder) rt::panic(seams.describe(builder.error()));

  // 2. The thread's settings, the empty slot, and what the thread will own.
  const rt::ThreadSettings settings{kContextThreadName, kContextThreadStack};
  auto slot = std::make_shared<ContextSlot<Context>>();
  auto body = [&seams, slot, table = seams.assetTable()]() mutable {
    try {
      slot->context.emplace(seams.buildContext(std::move(table), rt::SourceLocation::current()));
    } catch (const rt::Panic&) {
      slot->failed = true;  // the report names this thread already
    } catch (const std::exception& e) {
      rt::writeFailureReport(e.what(), rt::SourceLocation::current());
      slot->failed = true;
    }
    slot.reset();
  };

  // 3. Start it.
  auto thread = seams.spawn(settings, std::move(body));
  if (!thread) rt::panic("unable to create thread with 8MiB stack: " + thread.error().describe());

  // 4. Wait, without a time limit; the join orders the thread's store before our read.
  if (auto joined = thread.value().join(); !joined)
    rt::panic("failed to join the context thread: " + joined.error().describe());

  // 5. Take the result; a failed build ends the process at once, nothing
  //    unwound. Only this thread runs now, so the run time's exit is safe.
  if (slot->failed || !slot->context) {
    rt::endProcess("error: the generated application context failed during its creation\n",
                   rt::kFailureExitCode, rt::Teardown::Run);
  }
  Context context = std::move(*slot->context);
  slot.reset();

  // 6. The shell run returns only with an error raised before its loop.
  if (auto error = seams.runShell(std::move(builder).value(), std::move(context)))
    rt::panic("error while running Quirewell: " + *error);
}

// The product's run: the real builder, table, thread, context and shell.
void run();

}  // namespace qw
