// The run sequence's paths, driven through its seam: each failure is a death
// test that checks the exit code and what reaches stderr.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "host/assets/asset_table.h"
#include "host/config/app_context.h"
#include "host/runtime/fatal.h"
#include "host/runtime/runtime.h"
#include "host/src/lib.h"

namespace {

struct FakeBuilder {
  // runShell prints this 7, so the shell-error death case confirms that the builder from
  // createBuilder is the one handed to the shell.
  int id = 7;
};

// Filled in from inside buildContext, so the name and stack size describe whichever thread builds
// the context; the success test expects the spawned thread.
struct ThreadFacts {
  std::string name;
  std::size_t stackSize = 0;
};

// Each member can be switched to fail; by default everything succeeds.
struct TestSeams {
  using Context = int;

  bool failBuilder = false;
  // An errno value. When nonzero, spawn fails with that SystemError before any thread starts;
  // EAGAIN yields "Resource temporarily unavailable (os error 11)".
  int spawnError = 0;
  bool failContext = false;
  std::optional<std::string> shellError;
  // Optional out-pointers, left null by tests that do not inspect them.
  ThreadFacts* facts = nullptr;
  bool* shellRan = nullptr;

  qw::Result<FakeBuilder, std::string> createBuilder() {
    if (failBuilder) return qw::Err{std::string("no random source: Function not implemented")};
    return FakeBuilder{};
  }
  std::string describe(const std::string& e) { return e; }
  // buildContext adds one to this 41, so a context of 42 in the shell's output proves the table
  // reached the context and the context reached the shell.
  int assetTable() { return 41; }
  template <typename Body>
  qw::Result<qw::rt::Thread, qw::rt::SystemError> spawn(const qw::rt::ThreadSettings& settings, Body body) {
    if (spawnError != 0) return qw::Err{qw::rt::SystemError{spawnError}};
    return qw::rt::Thread::spawn(settings, std::move(body));
  }
  // pthread_getattr_np reports the calling thread's attributes, so this records the stack of the
  // thread running buildContext rather than main's.
  int buildContext(int table, const qw::rt::SourceLocation& where) {
    if (facts) {
      facts->name = qw::rt::threadName();
      pthread_attr_t attr;
      pthread_getattr_np(pthread_self(), &attr);
      pthread_attr_getstacksize(&attr, &facts->stackSize);
      pthread_attr_destroy(&attr);
    }
    // panic is given the caller's location, so the report names the run sequence's call site in
    // host/src/lib.h, as the death patterns require.
    if (failContext) qw::rt::panic("context exploded", where);
    return table + 1;
  }
  std::optional<std::string> runShell(FakeBuilder builder, int context) {
    if (shellRan) *shellRan = true;
    // Writing to stderr lets the shell-error death case see that the shell ran before the panic,
    // and with which builder and context.
    std::fprintf(stderr, "shell ran with builder %d and context %d\n", builder.id, context);
    return shellError;
  }
};

// What a test body does inside the start routine, as the process entry would.
template <typename F>
int startWith(F f) {
  // The lambda passed to start captures nothing and reaches the body through this static, which
  // points at f while start runs; each distinct F gets its own static.
  static F* body;
  body = &f;
  return qw::rt::start([] { (*body)(); });
}

TEST(RunSequence, ReturnsAfterTheShellRunSucceedsWithTheContextBuiltOnItsOwnThread) {
  ThreadFacts facts;
  bool shellRan = false;
  TestSeams seams;
  seams.facts = &facts;
  seams.shellRan = &shellRan;
  // start returns the code the process would exit with; 0 here means the run ended normally after
  // runShell returned nullopt.
  EXPECT_EQ(startWith([&] { qw::runSequence(seams); }), 0);
  EXPECT_TRUE(shellRan);
  EXPECT_EQ(facts.name, "generated context creation");
  // 8'388'608 is 8 × 1024 × 1024, the same 8MiB named in the spawn-failure message.
  EXPECT_EQ(facts.stackSize, 8'388'608u);
}

// Each case starts from default seams and flips one switch through arrange. The child must then
// exit with exitCode while its stderr matches stderrPattern, which is anchored at both ends so no
// extra output is allowed.
struct DeathCase {
  const char* name;
  void (*arrange)(TestSeams&);
  int exitCode;
  const char* stderrPattern;
};

// All four paths end with 101. The context case shows the panic on the named thread followed by
// one summary line, and the shell case shows the shell's own line before the panic.
const DeathCase kDeathCases[] = {
    {"BuilderFailureIsReportedOnMain", [](TestSeams& s) { s.failBuilder = true; }, 101,
     "^thread 'main' panicked at host/src/lib.h:[0-9]+:[0-9]+:\nno random source: Function not implemented\n$"},
    {"ThreadThatCannotStartNamesTheStack", [](TestSeams& s) { s.spawnError = EAGAIN; }, 101,
     "^thread 'main' panicked at host/src/lib.h:[0-9]+:[0-9]+:\nunable to create thread with 8MiB stack: "
     "Resource temporarily unavailable \\(os error 11\\)\n$"},
    {"ContextFailureReportsTheThreadThenOneLineAndNeverRunsTheShell", [](TestSeams& s) { s.failContext = true; },
     101,
     "^thread 'generated context creation' panicked at host/src/lib.h:[0-9]+:[0-9]+:\ncontext exploded\n"
     "error: the generated application context failed during its creation\n$"},
    {"ShellErrorBeforeTheLoopIsFatal", [](TestSeams& s) { s.shellError = "no window system"; }, 101,
     "^shell ran with builder 7 and context 42\nthread 'main' panicked at host/src/lib.h:[0-9]+:[0-9]+:\n"
     "error while running Quirewell: no window system\n$"},
};

class RunSequenceDeath : public testing::TestWithParam<DeathCase> {};

TEST_P(RunSequenceDeath, EndsWithItsCodeAndReport) {
  // The "threadsafe" style re-executes the test binary for the child instead of forking it, which
  // matters because the code under test spawns threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const DeathCase& c = GetParam();
  // std::exit with start's result turns a returned code into the child's exit status, so returning
  // paths are checked the same way as panicking ones.
  EXPECT_EXIT(
      {
        TestSeams seams;
        c.arrange(seams);
        std::exit(startWith([&] { qw::runSequence(seams); }));
      },
      testing::ExitedWithCode(c.exitCode), c.stderrPattern);
}

// The fourth argument names each instance after its case, so a failing case is reported by that
// name.
INSTANTIATE_TEST_SUITE_P(Paths, RunSequenceDeath, testing::ValuesIn(kDeathCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The real context construction with a development address that does not
// parse: the report names the parse error and the call site in the run sequence.
struct ParseFailureSeams : TestSeams {
  using Context = qw::AppContext;
  // This inherits the succeeding builder and spawn from TestSeams but uses the real asset table
  // and buildAppContextFrom; Context is redefined so the sequence carries an AppContext.
  qw::assets::EmbeddedAssetTable assetTable() { return qw::assets::embeddedAssetTable(); }
  qw::AppContext buildContext(qw::assets::EmbeddedAssetTable table, const qw::rt::SourceLocation& where) {
    // The address "not a url" makes construction panic at where, which is the run sequence's call
    // site, hence lib.h in the expected report.
    return qw::buildAppContextFrom(table, {.version = "1.0.0", .devServerUrl = "not a url"}, where);
  }
  // The anchored pattern below has no "shell ran" line, so the test also proves this is not called
  // once context creation fails.
  std::optional<std::string> runShell(FakeBuilder, qw::AppContext) {
    std::fputs("shell ran\n", stderr);
    return std::nullopt;
  }
};

TEST(RunSequenceDeathContext, AConstantThatFailsToParseEndsTheRunWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ParseFailureSeams seams;
        std::exit(startWith([&] { qw::runSequence(seams); }));
      },
      testing::ExitedWithCode(101),
      "^thread 'generated context creation' panicked at host/src/lib.h:[0-9]+:[0-9]+:\n"
      "failed to parse the development server address: invalid URL 'not a url' at offset 3\n"
      "error: the generated application context failed during its creation\n$");
}

}  // namespace
