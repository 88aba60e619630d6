// The grant set and the permission authority: state after building and the
// three-step lookup.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "host/config/permissions/authority.h"

namespace qw {
namespace {

// The application context holds the authority by value and is moved around.
static_assert(std::is_move_constructible_v<PermissionAuthority>);
static_assert(std::is_move_assignable_v<PermissionAuthority>);

// Local origins carry no URL; the remote one is the URL that the remote grants below name.
const CommandOrigin kLocal{CommandOrigin::Kind::Local, {}};
const CommandOrigin kRemote{CommandOrigin::Kind::Remote, "https://example.com"};

// The catalogue with an empty grant set, used by every test here except the last.
PermissionAuthority builtAuthority() {
  return PermissionAuthority(buildPermissionCatalogue(), GrantSet{});
}

TEST(PermissionAuthority, RightAfterBuildingHoldsTheCatalogueAndNoGrants) {
  const PermissionAuthority authority = builtAuthority();
  EXPECT_TRUE(authority.allowedCommands().empty());
  EXPECT_TRUE(authority.deniedCommands().empty());
  EXPECT_TRUE(authority.commandScopes().empty());
  EXPECT_TRUE(authority.globalScopes().empty());
  EXPECT_TRUE(authority.commandScopeStates().empty());
  EXPECT_TRUE(authority.globalScopeStates().states.empty());
  EXPECT_FALSE(authority.hasAppGrants());
  std::size_t permissions = 0;
  for (const auto& [name, m] : authority.catalogue().manifests()) permissions += m.permissions.size();
  EXPECT_EQ(authority.catalogue().manifests().size(), 10u);
  // Ten manifests holding 326 permissions between them.
  EXPECT_EQ(permissions, 326u);
}

TEST(PermissionAuthority, MovedIntoAContextKeepsItsCatalogue) {
  PermissionAuthority first = builtAuthority();
  // Only the moved-to object is read afterwards; the catalogue must survive the move.
  PermissionAuthority second = std::move(first);
  ASSERT_NE(second.catalogue().manifest("core:window"), nullptr);
  EXPECT_EQ(second.catalogue().manifest("core:window")->permissions.size(), 156u);
}

TEST(PermissionAuthority, GrantsNothingForAnyCatalogueCommandFromAnywhere) {
  const PermissionAuthority authority = builtAuthority();
  const CommandOrigin origins[] = {kLocal, kRemote};
  std::size_t asked = 0;
  for (const auto& [name, m] : authority.catalogue().manifests()) {
    // "core:window" is reached as the plug-in "window".
    const std::string plugin = name.substr(name.find(':') + 1);
    for (const auto& [key, p] : m.permissions) {
      // Only permissions that allow some command are asked, each with its first allowed command.
      if (p.commands.allow.empty()) continue;
      const std::string& command = p.commands.allow.front();
      for (const std::string& text : {command, "plugin:" + plugin + "|" + command}) {
        for (const auto& origin : origins) {
          EXPECT_FALSE(authority.lookup(text, "main", "main", origin).has_value()) << text;
          ++asked;
        }
      }
    }
  }
  // 163 such permissions, two command texts each and two origins each: 652 lookups.
  EXPECT_EQ(asked, 163u * 2 * 2);
  // A command whose allow- permission stands in a default set is no exception.
  EXPECT_FALSE(authority.lookup("plugin:webview|get_all_webviews", "main", "main", kLocal));
  EXPECT_FALSE(authority.lookup("get_all_webviews", "main", "main", kLocal));
  // Empty command, window and web view labels are refused too.
  EXPECT_FALSE(authority.lookup("", "", "", kLocal));
}

Grant grant(bool local, std::vector<std::string> remotes, std::vector<std::string> windows,
            std::vector<std::string> webviews = {}) {
  return Grant{local, std::move(remotes), std::move(windows), std::move(webviews)};
}

// The lookup's three steps over a grant set that does hold grants, so that
// the order of the steps shows.
TEST(PermissionAuthority, LookupAppliesDenialsFirstThenMatchingAllowances) {
  GrantSet grants;
  grants.allowedCommands["plugin:window|close"] = {grant(true, {}, {"main"})};
  grants.allowedCommands["plugin:window|hide"] = {grant(true, {}, {"main"}),
                                                  grant(false, {"https://example.com"}, {"main"})};
  // The denial names only the remote origin and no window, yet by the rows below it still refuses
  // the call from window main.
  grants.deniedCommands["plugin:window|hide"] = {grant(false, {"https://example.com"}, {})};
  // Granted to a web view label rather than a window, so it matches through the webview argument.
  grants.allowedCommands["plugin:webview|print"] = {grant(true, {}, {}, {"viewer"})};
  grants.allowedCommands["denied-everywhere"] = {grant(true, {}, {"main"})};
  // The denial covers local calls and the remote URL alike.
  grants.deniedCommands["denied-everywhere"] = {grant(true, {"https://example.com"}, {})};
  // Inserted before its allowance; the denial names another URL, so local calls still pass.
  grants.deniedCommands["plugin:window|show"] = {grant(false, {"https://other.test"}, {})};
  grants.allowedCommands["plugin:window|show"] = {grant(true, {}, {"main"})};
  // One empty command scope gives one entry in commandScopeStates.
  grants.commandScopes["scope-1"] = {};
  const PermissionAuthority authority(buildPermissionCatalogue(), std::move(grants));
  EXPECT_EQ(authority.commandScopeStates().size(), 1u);

  struct Row {
    const char* what;
    const char* command;
    const char* window;
    const char* webview;
    CommandOrigin origin;
    // Count of grants lookup returns; no result and an empty list both count as 0.
    std::size_t grants;  // 0: nothing
  };
  // For plugin:window|hide from the local origin two allowances exist but only the local one
  // applies, so one grant comes back; "plugin:window|Close" shows the command text is matched
  // case-sensitively.
  const Row rows[] = {
      {"allowed for its window", "plugin:window|close", "main", "main", kLocal, 1},
      {"another window", "plugin:window|close", "other", "other", kLocal, 0},
      {"another origin", "plugin:window|close", "main", "main", kRemote, 0},
      {"only the grants that apply are returned", "plugin:window|hide", "main", "main", kLocal, 1},
      {"a denial for the origin wins", "plugin:window|hide", "main", "main", kRemote, 0},
      {"named by web view label", "plugin:webview|print", "main", "viewer", kLocal, 1},
      {"denied for both origins", "denied-everywhere", "main", "main", kLocal, 0},
      {"a denial for another origin does not apply", "plugin:window|show", "main", "main",
       kLocal, 1},
      {"exact command text", "plugin:window|Close", "main", "main", kLocal, 0},
      {"not in the grant set", "plugin:window|center", "main", "main", kLocal, 0},
  };
  for (const auto& row : rows) {
    const auto found = authority.lookup(row.command, row.window, row.webview, row.origin);
    EXPECT_EQ(found ? found->size() : 0u, row.grants) << row.what;
  }
}

}  // namespace
}  // namespace qw
