// The bridge's judgement of one decoded message.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <variant>

#include "host/bridge/judge.h"

namespace qw::bridge {
namespace {

// Two different 32-character keys; the other wrong keys in the rows come from cutting or extending
// kRunKey.
constexpr const char* kRunKey = "7f3a9c2e51d04b8a96e1c0f2a4b6d8e0";
constexpr const char* kOtherKey = "0e8d6b4a2f0c1e69a8b40d15e2c9a3f7";
// An origin that is not the asset origin, for the rows that check origin rules.
constexpr const char* kRemote = "https://example.com";

// Which alternative of the Verdict variant a row expects.
enum class Kind { Drop, Ok, Error };

// Drop rows leave text empty, and most rows leave grants empty.
struct Row {
  const char* what;
  std::string command;
  std::string key;
  std::string origin;
  GrantSet grants = {};
  Kind kind;
  std::string text = {};  // error text or result JSON
};

// Grants exactly one command. The rows show that it covers a message from the asset origin and not
// one from kRemote. hasAppGrants decides whether application commands are checked against the
// grants too.
GrantSet allowLocally(std::string command, bool hasAppGrants = false) {
  GrantSet grants;
  grants.allowedCommands[std::move(command)] = {Grant{true, {}, {"main"}, {}}};
  grants.hasAppGrants = hasAppGrants;
  return grants;
}

// No command is allowed, but hasAppGrants is set, so an application command goes through the ACL
// check and is refused.
GrantSet appGrantsOnly() {
  GrantSet grants;
  grants.hasAppGrants = true;
  return grants;
}

std::string aclText(const std::string& command) {
  return "Command " + command + " not allowed by ACL";
}
std::string notFoundText(const std::string& name) { return "Command " + name + " not found"; }

// defaultPlugins plus an "echo" plug-in that handles only "say" and answers with the payload. Its
// nullopt for any other command is what judge reports as "not found", naming only the part after
// '|'.
PluginRegistry testPlugins() {
  PluginRegistry plugins = defaultPlugins();
  plugins.emplace("echo", [](std::string_view command, const BridgeMessage& m) -> std::optional<Reply> {
    if (command != "say") return std::nullopt;
    return Ok{m.payloadJson};
  });
  return plugins;
}

// The rows fix the order of checks. A key that is not exactly the run key drops, whatever the
// grants or origin. The exact channel fetch text then passes from any origin without grants. Any
// other text starting with the case-sensitive "plugin:" needs a grant and is otherwise refused
// with its whole text. An application command from the asset origin is "not found", from any other
// origin it is refused by the ACL.
TEST(BridgeJudge, JudgesEachMessageAsTheTableSays) {
  const std::string fetch(kChannelFetchCommand);
  const std::string own(kAssetOrigin);
  const Row rows[] = {
      // Invoke key.
      {"a wrong key drops an application command", "do_merge", kOtherKey, own, {}, Kind::Drop},
      {"a wrong key drops the channel fetch", fetch, kOtherKey, own, {}, Kind::Drop},
      {"a wrong key drops a plug-in command", "plugin:window|close", kOtherKey, own, {},
       Kind::Drop},
      {"a wrong key drops even a granted command", "plugin:echo|say", kOtherKey, own,
       allowLocally("plugin:echo|say"), Kind::Drop},
      {"an empty key is wrong", "do_merge", "", own, {}, Kind::Drop},
      {"a prefix of the key is wrong", "do_merge", std::string(kRunKey).substr(0, 31), own, {},
       Kind::Drop},
      {"a key with a byte more is wrong", "do_merge", std::string(kRunKey) + "0", own, {},
       Kind::Drop},
      {"a wrong key from another origin is dropped", "do_merge", kOtherKey, kRemote, {},
       Kind::Drop},
      // The channel-data fetch command.
      {"the channel fetch passes and finds no channel data", fetch, kRunKey, own, {}, Kind::Error,
       std::string(kChannelDataNotFound)},
      {"the channel fetch passes from another origin too", fetch, kRunKey, kRemote, {},
       Kind::Error, std::string(kChannelDataNotFound)},
      {"the channel fetch as a page writes it", "plugin:quirewell-channel|fetch", kRunKey, kRemote, {},
       Kind::Error, "channel data not found"},
      {"a longer text is not the fetch command", fetch + "|x", kRunKey, own, {}, Kind::Error,
       aclText(fetch + "|x")},
      {"another command of the channel plug-in", "plugin:quirewell-channel|other", kRunKey, own,
       {}, Kind::Error, aclText("plugin:quirewell-channel|other")},
      {"the fetch in another case", "plugin:quirewell-channel|Fetch", kRunKey, own, {},
       Kind::Error, aclText("plugin:quirewell-channel|Fetch")},
      // Other plug-in commands: refused with the whole text.
      {"a core plug-in command", "plugin:window|close", kRunKey, own, {}, Kind::Error,
       aclText("plugin:window|close")},
      {"a core plug-in command from another origin", "plugin:window|close", kRunKey, kRemote, {},
       Kind::Error, aclText("plugin:window|close")},
      {"a default-set command", "plugin:webview|get_all_webviews", kRunKey, own, {}, Kind::Error,
       aclText("plugin:webview|get_all_webviews")},
      {"plugin: alone", "plugin:", kRunKey, own, {}, Kind::Error, aclText("plugin:")},
      {"a plug-in name without |", "plugin:x", kRunKey, own, {}, Kind::Error, aclText("plugin:x")},
      {"an empty plug-in and command name", "plugin:|", kRunKey, own, {}, Kind::Error,
       aclText("plugin:|")},
      {"a text with a second |", "plugin:a|b|c", kRunKey, own, {}, Kind::Error,
       aclText("plugin:a|b|c")},
      // Application commands.
      {"an application command from the own origin", "do_merge", kRunKey, own, {}, Kind::Error,
       notFoundText("do_merge")},
      {"the same from another origin", "do_merge", kRunKey, kRemote, {}, Kind::Error,
       aclText("do_merge")},
      {"a catalogue command name", "get_all_webviews", kRunKey, own, {}, Kind::Error,
       notFoundText("get_all_webviews")},
      {"the empty text", "", kRunKey, own, {}, Kind::Error, notFoundText("")},
      {"shorter than seven characters", "plugin", kRunKey, own, {}, Kind::Error,
       notFoundText("plugin")},
      {"six characters of the prefix and more", "plugin|window|close", kRunKey, own, {},
       Kind::Error, notFoundText("plugin|window|close")},
      {"the prefix in another case", "Plugin:window|close", kRunKey, own, {}, Kind::Error,
       notFoundText("Plugin:window|close")},
      {"the prefix in upper case", "PLUGIN:window|close", kRunKey, own, {}, Kind::Error,
       notFoundText("PLUGIN:window|close")},
      {"a leading space", " plugin:window|close", kRunKey, own, {}, Kind::Error,
       notFoundText(" plugin:window|close")},
      {"the prefix in another case from another origin", "Plugin:window|close", kRunKey, kRemote,
       {}, Kind::Error, aclText("Plugin:window|close")},
      // Origin: only the exact asset origin is the program's own.
      {"the origin with a trailing slash", "do_merge", kRunKey, "quirewell://localhost/", {},
       Kind::Error, aclText("do_merge")},
      {"the origin in another case", "do_merge", kRunKey, "Quirewell://localhost", {},
       Kind::Error, aclText("do_merge")},
      {"an opaque origin", "do_merge", kRunKey, "null", {}, Kind::Error, aclText("do_merge")},
      {"the IPC scheme is not the asset origin", "do_merge", kRunKey, "quirewell-ipc://localhost",
       {}, Kind::Error, aclText("do_merge")},
      // With grants (none in this program), the check passes and dispatch
      // decides; the plug-in gets the piece after "|" only.
      {"a granted plug-in command runs", "plugin:echo|say", kRunKey, own,
       allowLocally("plugin:echo|say"), Kind::Ok, "{\"a\":1}"},
      {"a granted command the plug-in does not know", "plugin:echo|shout", kRunKey, own,
       allowLocally("plugin:echo|shout"), Kind::Error, notFoundText("shout")},
      {"a granted command of an unknown plug-in", "plugin:nobody|cmd|extra", kRunKey, own,
       allowLocally("plugin:nobody|cmd|extra"), Kind::Error, notFoundText("cmd")},
      {"a granted plug-in text without |", "plugin:echo", kRunKey, own,
       allowLocally("plugin:echo"), Kind::Error, notFoundText("")},
      {"a grant for the own origin does not cover another", "plugin:echo|say", kRunKey, kRemote,
       allowLocally("plugin:echo|say"), Kind::Error, aclText("plugin:echo|say")},
      {"app grants on: an ungranted app command is checked", "do_merge", kRunKey, own,
       appGrantsOnly(), Kind::Error, aclText("do_merge")},
      {"app grants on: a granted app command has no handler", "do_merge", kRunKey, own,
       allowLocally("do_merge", true), Kind::Error, notFoundText("do_merge")},
  };

  const PluginRegistry plugins = testPlugins();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A fresh authority for each row, so one row's grants cannot reach another;
    // GrantSet(row.grants) makes a copy because row is const.
    const LockedAuthority authority(
        PermissionAuthority(buildPermissionCatalogue(), GrantSet(row.grants)));
    const BridgeRun run{kRunKey, std::string(kAssetOrigin), authority, plugins};
    // The payload {"a":1} is what the echo plug-in returns, which gives the Ok row its expected
    // text.
    const BridgeMessage message{row.command, row.key, "{\"a\":1}", "main", "main", row.origin};
    const Verdict verdict = judge(message, run);
    switch (row.kind) {
      case Kind::Drop: {
        ASSERT_TRUE(std::holds_alternative<Drop>(verdict));
        // A drop's diagnostic is a single non-empty line and must hold neither the run key nor the
        // key that was sent.
        const std::string& line = std::get<Drop>(verdict).diagnostic;
        EXPECT_FALSE(line.empty());
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_EQ(line.find(kRunKey), std::string::npos);
        // find("") matches at position 0, so the check would always fail for the empty-key row and
        // is skipped there.
        if (!row.key.empty()) {
          EXPECT_EQ(line.find(row.key), std::string::npos);
        }
        break;
      }
      case Kind::Ok:
        ASSERT_TRUE(std::holds_alternative<Ok>(verdict));
        EXPECT_EQ(std::get<Ok>(verdict).json, row.text);
        break;
      case Kind::Error:
        ASSERT_TRUE(std::holds_alternative<Error>(verdict));
        EXPECT_EQ(std::get<Error>(verdict).message, row.text);
        break;
    }
  }
}

// What a transport could read, judged key first: nullopt is a member that
// was missing, of another type, or not whole Unicode text.
TEST(BridgeJudge, ChecksTheKeyBeforeTheShape) {
  using Text = std::optional<std::string>;
  // Each member is the value a transport read, or nullopt when it could not read one.
  struct ReadRow {
    const char* what;
    Text command;
    Text key;
    Text payload;
    Kind kind;
    std::string text = {};
  };
  const std::string key(kRunKey);
  const std::string unreadable(kUnreadableMessage);
  // The key is checked before anything else: any key other than exactly kRunKey drops, including
  // one equal to it up to a NUL, so the whole length is compared. Only with the right key does a
  // missing command or payload give the unreadable-message error. A NUL is kept inside the
  // command, so fetch plus NUL is no longer the fetch command and is refused.
  const ReadRow rows[] = {
      {"nothing readable at all", {}, {}, {}, Kind::Drop},
      {"no key, a command", "greet", {}, "{}", Kind::Drop},
      {"a wrong key and no command", {}, kOtherKey, "{}", Kind::Drop},
      {"a wrong key and no payload", "greet", kOtherKey, {}, Kind::Drop},
      {"the key with a NUL and more", "greet", key + std::string("\0garbage", 8), "{}", Kind::Drop},
      {"the key cut short at a NUL", "greet", key.substr(0, 16) + std::string(1, '\0') + key.substr(17), "{}",
       Kind::Drop},
      {"the key, no command", {}, key, "{}", Kind::Error, unreadable},
      {"the key, no payload", "greet", key, {}, Kind::Error, unreadable},
      {"the key and a whole command", "greet", key, "{}", Kind::Error, notFoundText("greet")},
      {"a NUL inside the command is kept", std::string("abc\0def", 7), key, "{}", Kind::Error,
       notFoundText(std::string("abc\0def", 7))},
      {"a NUL after the fetch command makes another command",
       std::string(kChannelFetchCommand) + std::string("\0junk", 5), key, "{}", Kind::Error,
       aclText(std::string(kChannelFetchCommand) + std::string("\0junk", 5))},
  };
  const PluginRegistry plugins = defaultPlugins();
  // No grants, so no row can reach a plug-in.
  const LockedAuthority authority(PermissionAuthority(buildPermissionCatalogue(), GrantSet{}));
  const BridgeRun run{kRunKey, std::string(kAssetOrigin), authority, plugins};
  for (const ReadRow& row : rows) {
    SCOPED_TRACE(row.what);
    const Verdict verdict =
        judgeRead(ReadMessage{row.command, row.key, row.payload, "main", "main", std::string(kAssetOrigin)}, run);
    switch (row.kind) {
      case Kind::Drop:
        EXPECT_TRUE(std::holds_alternative<Drop>(verdict));
        break;
      case Kind::Error:
        ASSERT_TRUE(std::holds_alternative<Error>(verdict));
        EXPECT_EQ(std::get<Error>(verdict).message, row.text);
        break;
      case Kind::Ok:
        // Kind::Ok is listed so the switch covers every value.
        FAIL() << "no row expects Ok";
    }
  }
}

// note returns a line for each of the first kListed drops. After that it returns one only when the
// count reaches 10, 100, 1000 and 10000, each with the running total. 20000 calls therefore give
// kListed + 4 lines.
TEST(DropLog, ListsTheFirstFewDropsThenOnlyCounts) {
  DropLog log;
  std::vector<std::string> lines;
  for (int i = 0; i < 20000; ++i) {
    if (std::optional<std::string> line = log.note("dropped")) lines.push_back(*line);
  }
  ASSERT_EQ(lines.size(), DropLog::kListed + 4);  // at 10, 100, 1000 and 10000
  for (std::size_t i = 0; i < DropLog::kListed; ++i) EXPECT_EQ(lines[i], "dropped");
  EXPECT_EQ(lines[DropLog::kListed], "dropped (10 so far; only counts are written now)");
  EXPECT_EQ(lines.back(), "dropped (10000 so far; only counts are written now)");
}

// Reports, from another thread, whether the authority's lock is free at the
// moment it is called. (try_lock by the owning thread would be undefined.)
bool lockIsFree(std::mutex& mutex) {
  bool free = false;
  std::thread probe([&] {
    if (mutex.try_lock()) {
      free = true;
      mutex.unlock();
    }
  });
  // The probe has released the lock before join returns, so the lock is free again when the caller
  // resumes.
  probe.join();
  return free;
}

// The probe plug-in checks from its own thread whether the authority mutex is free while it runs;
// if judge held the lock through dispatch, the probe would record false.
TEST(BridgeJudge, ReleasesTheAuthorityLockBeforeDispatch) {
  const LockedAuthority authority(
      PermissionAuthority(buildPermissionCatalogue(), allowLocally("plugin:probe|check")));
  std::atomic<int> calls{0};
  std::atomic<bool> freeDuringDispatch{false};
  PluginRegistry plugins;
  plugins.emplace("probe", [&](std::string_view, const BridgeMessage&) -> std::optional<Reply> {
    ++calls;
    freeDuringDispatch = lockIsFree(authority.mutex());
    return Ok{"null"};
  });

  // The probe can see a held lock.
  {
    // A control case: while this thread holds the mutex, the probe must report it taken, which
    // shows that lockIsFree can see a held lock.
    std::lock_guard held(authority.mutex());
    ASSERT_FALSE(lockIsFree(authority.mutex()));
  }

  const BridgeRun run{kRunKey, std::string(kAssetOrigin), authority, plugins};
  const Verdict verdict =
      judge(BridgeMessage{"plugin:probe|check", kRunKey, "{}", "main", "main",
                          std::string(kAssetOrigin)},
            run);
  ASSERT_TRUE(std::holds_alternative<Ok>(verdict));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(freeDuringDispatch);
}

// With no grants, "plugin:window|close" is refused before dispatch, so the registered "window"
// handler is never called even though it exists.
TEST(BridgeJudge, RefusedPluginIsNeverReached) {
  const LockedAuthority authority(PermissionAuthority(buildPermissionCatalogue(), GrantSet{}));
  int calls = 0;
  PluginRegistry plugins;
  plugins.emplace("window", [&](std::string_view, const BridgeMessage&) -> std::optional<Reply> {
    ++calls;
    return Ok{"null"};
  });
  const BridgeRun run{kRunKey, std::string(kAssetOrigin), authority, plugins};
  const Verdict verdict = judge(
      BridgeMessage{"plugin:window|close", kRunKey, "{}", "main", "main", std::string(kAssetOrigin)},
      run);
  ASSERT_TRUE(std::holds_alternative<Error>(verdict));
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace qw::bridge
