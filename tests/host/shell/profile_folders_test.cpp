// The profile folders chosen from the environment: a value that is unset,
// empty or relative is ignored as the XDG Base Directory rules say, never
// taken to mean the working directory; a runtime folder too long for WebKit's
// sockets is refused before WebKit meets it.
#include "host/shell/profile_folders.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qw::shell {
namespace {

// The application id appended below each chosen base folder.
constexpr const char* kId = "com.quirewell.desktop";
// Shorthand so the table rows read as environment values.
const std::nullopt_t unset = std::nullopt;

// env holds, in the order the case names show, HOME, XDG_DATA_HOME, XDG_CACHE_HOME, the runtime
// folder and the account's home. data and cache are the full expected profile folders.
struct ChoiceCase {
  const char* what;
  ProfileEnvironment env;
  std::string data;
  std::string cache;
};

// An absolute XDG value is used with the id appended. An unset, empty, relative or `~/` value
// falls back to HOME plus `.local/share` or `.cache`. A HOME that is not absolute gives way to the
// account's home. Each variable is judged alone, so one can fall back while the other is kept.
TEST(ChooseProfileFolders, FollowsTheXdgRulesAndNeverTheWorkingDirectory) {
  const ChoiceCase cases[] = {
      {"absolute XDG folders are used as they are",
       {"/home/u", "/d/data", "/d/cache", "/run/user/1", "/acct"},
       "/d/data/com.quirewell.desktop",
       "/d/cache/com.quirewell.desktop"},
      {"unset XDG folders fall back below HOME",
       {"/home/u", unset, unset, unset, "/acct"},
       "/home/u/.local/share/com.quirewell.desktop",
       "/home/u/.cache/com.quirewell.desktop"},
      {"empty XDG folders fall back below HOME",
       {"/home/u", "", "", "", "/acct"},
       "/home/u/.local/share/com.quirewell.desktop",
       "/home/u/.cache/com.quirewell.desktop"},
      {"relative XDG folders are ignored",
       {"/home/u", "rel/data", "./cache", unset, "/acct"},
       "/home/u/.local/share/com.quirewell.desktop",
       "/home/u/.cache/com.quirewell.desktop"},
      {"a home-relative spelling is relative too",
       {"/home/u", "~/data", "~/cache", unset, "/acct"},
       "/home/u/.local/share/com.quirewell.desktop",
       "/home/u/.cache/com.quirewell.desktop"},
      {"one XDG folder ignored, the other kept",
       {"/home/u", "data", "/d/cache", unset, "/acct"},
       "/home/u/.local/share/com.quirewell.desktop",
       "/d/cache/com.quirewell.desktop"},
      {"a relative HOME gives the account's home",
       {"relhome", unset, unset, unset, "/acct"},
       "/acct/.local/share/com.quirewell.desktop",
       "/acct/.cache/com.quirewell.desktop"},
      {"an empty HOME gives the account's home",
       {"", "", "", unset, "/acct"},
       "/acct/.local/share/com.quirewell.desktop",
       "/acct/.cache/com.quirewell.desktop"},
      {"an unset HOME gives the account's home",
       {unset, unset, unset, unset, "/acct"},
       "/acct/.local/share/com.quirewell.desktop",
       "/acct/.cache/com.quirewell.desktop"},
      {"absolute XDG folders need no home at all",
       {"rel", "/d/data", "/d/cache", unset, unset},
       "/d/data/com.quirewell.desktop",
       "/d/cache/com.quirewell.desktop"},
      {"trailing slashes give one separator",
       {"/home/u/", "/d/data//", unset, unset, unset},
       "/d/data/com.quirewell.desktop",
       "/home/u/.cache/com.quirewell.desktop"},
      {"a home of / still gives absolute folders",
       {"/", unset, unset, unset, unset},
       "/.local/share/com.quirewell.desktop",
       "/.cache/com.quirewell.desktop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto plan = chooseProfileFolders(c.env, kId);
    ASSERT_TRUE(plan.ok()) << plan.error();
    EXPECT_EQ(plan.value().data, c.data);
    EXPECT_EQ(plan.value().cache, c.cache);
    // dataHome and cacheHome are the bases the id is joined to. A slash is added only when the
    // base is not `/`, and trailing slashes are gone from the base, so `/d/data//` still gives
    // `/d/data/` plus the id.
    EXPECT_EQ(plan.value().data, plan.value().dataHome + (plan.value().dataHome == "/" ? "" : "/") + kId);
    EXPECT_EQ(plan.value().cache, plan.value().cacheHome + (plan.value().cacheHome == "/" ? "" : "/") + kId);
  }
}

struct RefusalCase {
  const char* what;
  ProfileEnvironment env;
  std::string error;
};

// A path of `bytes` bytes: "/" and then x's.
std::string pathOf(std::size_t bytes) {
  // The length counts the leading slash: pathOf(80) is 80 bytes in all.
  std::string path(bytes, 'x');
  path.front() = '/';
  return path;
}

TEST(ChooseProfileFolders, RefusesWhatWouldLeaveNoUsableFolder) {
  // Shared tail of the message, with the row prefixing the variable that found no folder. When
  // both variables lack one, XDG_DATA_HOME is named.
  const std::string noHome =
      " and HOME are not absolute paths and the user's account names no home, so it has no folder for its "
      "profile";
  // With the runtime folder unset or empty, the cache base is measured against the 79-byte limit.
  // pathOf(73) plus `/.cache` is 73 + 7 = 80 bytes, one over. A set runtime folder is measured
  // instead, whatever the cache length.
  const RefusalCase cases[] = {
      {"no absolute home anywhere, XDG unset", {"rel", unset, unset, unset, unset}, "XDG_DATA_HOME" + noHome},
      {"the account's home relative as well", {"", "", "", unset, "acct"}, "XDG_DATA_HOME" + noHome},
      {"only the cache folder lacks a place",
       {unset, "/d/data", "cache", unset, ""},
       "XDG_CACHE_HOME" + noHome},
      {"cache folder of 80 bytes with no runtime folder set",
       {"/home/u", unset, pathOf(80), unset, unset},
       "its runtime folder " + pathOf(80) + " is 80 bytes long, too long for WebKit's sockets (at most 79)"},
      {"an empty runtime folder counts as unset",
       {"/home/u", unset, pathOf(81), "", unset},
       "its runtime folder " + pathOf(81) + " is 81 bytes long, too long for WebKit's sockets (at most 79)"},
      {"a long HOME makes the fallback cache folder too long",
       {pathOf(73), unset, unset, unset, unset},
       "its runtime folder " + pathOf(73) +
           "/.cache is 80 bytes long, too long for WebKit's sockets (at most 79)"},
      {"a runtime folder of 80 bytes, whatever the cache folder",
       {"/home/u", unset, "/c", pathOf(80), unset},
       "its runtime folder " + pathOf(80) + " is 80 bytes long, too long for WebKit's sockets (at most 79)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto plan = chooseProfileFolders(c.env, kId);
    // plan.value() is streamed only when the plan unexpectedly succeeded.
    ASSERT_FALSE(plan.ok()) << plan.value().cache;
    EXPECT_EQ(plan.error(), c.error);
  }
}

// 79 bytes is the largest runtime folder accepted, whether it comes from the cache base or is set
// directly.
TEST(ChooseProfileFolders, TakesARuntimeFolderOf79Bytes) {
  const std::string cache = pathOf(79);
  const auto viaCache = chooseProfileFolders({"/home/u", unset, cache, unset, unset}, kId);
  ASSERT_TRUE(viaCache.ok()) << viaCache.error();
  EXPECT_EQ(viaCache.value().cache, cache + "/" + kId);
  // A long cache folder is no matter where the runtime folder is set.
  const auto viaRuntime = chooseProfileFolders({"/home/u", unset, pathOf(200), pathOf(79), unset}, kId);
  ASSERT_TRUE(viaRuntime.ok()) << viaRuntime.error();
}

}  // namespace
}  // namespace qw::shell
