// The compiled-in permission catalogue: counts, lookups, orders, default sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/config/permissions/catalogue.h"

namespace qw {
namespace {

// A function-local static, so the catalogue is built once on first use and every later call
// returns the same object. Pointers from manifest() and permission() stay valid for the whole run,
// and the identity checks in SameIdentifierInTwoManifestsIsTwoPermissions depend on this.
const PermissionCatalogue& catalogue() {
  static const PermissionCatalogue built = buildPermissionCatalogue();
  return built;
}

// Throws instead of returning a null pointer. GoogleTest reports an exception escaping a test body
// as a failure that carries this message, so an unknown manifest name fails one test and no
// pointer is dereferenced.
const PermissionManifest& manifestOf(std::string_view name) {
  const PermissionManifest* m = catalogue().manifest(name);
  if (m == nullptr) throw std::runtime_error("no manifest " + std::string(name));
  return *m;
}

// The command a permission names, whichever list it stands in.
std::string commandOf(const Permission& p) {
  // Callers must pass a permission whose allow or deny list holds at least one command. A
  // permission in the deny list alone (allow empty) gives the deny command, so an allow-/deny-
  // pair gives the same name.
  return p.commands.allow.empty() ? p.commands.deny.front() : p.commands.allow.front();
}

// Keys come out in the map's walk order, so index i is the (i+1)-th permission walked. The
// position and extremes tests depend on this order.
std::vector<std::string> identifiersOf(const PermissionManifest& m) {
  std::vector<std::string> ids;
  for (const auto& [key, permission] : m.permissions) ids.push_back(key);
  return ids;
}

TEST(OrderedMap, OrdersKeysByBytesWithAPrefixFirst) {
  // Fixes unsigned byte comparison: 0x80 sorts after 'z' (0x7a). With signed chars it would be
  // negative and come first. "allow-emit" is a prefix of "allow-emit-to", so it comes first.
  OrderedMap<int> map{{"allow-emit-to", 1}, {"allow-emit", 2}, {"z", 3}, {"\x80", 4}, {"-", 5}};
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  // "-" below letters; a byte above 0x7f after every ASCII letter.
  EXPECT_EQ(keys, (std::vector<std::string>{"-", "allow-emit", "allow-emit-to", "z", "\x80"}));
}

TEST(PermissionCatalogue, HoldsTheTenManifestsInByteOrder) {
  std::vector<std::string> names;
  for (const auto& [name, manifest] : catalogue().manifests()) names.push_back(name);
  // Every name but the first starts with "core:", and "core" is a prefix of all of them, so it
  // leads. The others follow in plain byte order of their suffixes.
  EXPECT_EQ(names, (std::vector<std::string>{"core", "core:app", "core:event", "core:image",
                                             "core:menu", "core:path", "core:resources",
                                             "core:tray", "core:webview", "core:window"}));
}

// A manifest as the lists file writes it: commands and default set, in order.
struct ListedManifest {
  std::string name;
  // Command names exactly as written, underscores kept, in file order. describe(ListedManifest)
  // turns each one into an allow- and a deny- identifier.
  std::vector<std::string> commands;
  // Default-set entries in file order. Duplicates are kept, so the comparison would show them.
  std::vector<std::string> defaults;
};

// The file's path comes from the test's environment. Lines are "manifest NAME",
// "command NAME" and "default ENTRY"; blank lines and "#" lines are skipped.
std::vector<ListedManifest> readCatalogueLists() {
  // When the variable is unset, the test fails with this message and does not fall back to any
  // path.
  const char* path = std::getenv("QW_CATALOGUE_LISTS");
  if (path == nullptr) throw std::runtime_error("QW_CATALOGUE_LISTS is not set");
  std::ifstream in(path);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  std::vector<ListedManifest> manifests;
  std::string line;
  // number counts every line read, skipped ones included, so the error message points at the real
  // line in the file.
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line.starts_with('#')) continue;
    const std::size_t space = line.find(' ');
    const std::string kind = line.substr(0, space);
    // A line with no space gives an empty value. wellFormed then rejects it, as it does "manifest"
    // with nothing after it.
    const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    // The value must be one token. A trailing '\r' from a CRLF file is rejected, so it never ends
    // up inside a name.
    const bool wellFormed = !value.empty() && value.find_first_of(" \t\r") == std::string::npos;
    const bool known = kind == "manifest" || kind == "command" || kind == "default";
    if (!wellFormed || !known || (kind != "manifest" && manifests.empty())) {
      throw std::runtime_error(std::string(path) + ":" + std::to_string(number) + ": " + line);
    }
    if (kind == "manifest") {
      // Each "manifest" line starts a new entry. A repeated name is not merged, so it shows up as
      // an extra name in the comparison.
      manifests.push_back({value, {}, {}});
    } else if (kind == "command") {
      manifests.back().commands.push_back(value);
    } else {
      manifests.back().defaults.push_back(value);
    }
  }
  return manifests;
}

// Brackets the names with single spaces between them. {"close", "hide"} prints "[close hide]" and
// an empty list prints "[]", so an empty list stays visible.
void writeNames(std::ostream& out, const std::vector<std::string>& names) {
  out << '[';
  for (std::size_t i = 0; i < names.size(); ++i) out << (i == 0 ? "" : " ") << names[i];
  out << ']';
}

// One line per permission with all it holds, so a mismatch shows as a line diff.
void writePermission(std::ostream& out, std::string_view key, const Permission& p) {
  // Optional fields print only as presence flags. A description or scope on either side then shows
  // as a differing line, even though its value is not shown.
  out << "permission " << key << ": identifier " << p.identifier << ", allow ";
  writeNames(out, p.commands.allow);
  out << ", deny ";
  writeNames(out, p.commands.deny);
  if (p.description) out << ", description";
  if (p.scope) out << ", scope";
  if (p.platforms) out << ", platforms";
  if (p.version) out << ", version";
  out << '\n';
}

std::string describe(const PermissionManifest& m) {
  std::ostringstream out;
  // A missing default set prints its own line. The listed side always expects one, so the absence
  // shows in the diff.
  if (m.defaultSet) {
    out << "default set \"" << m.defaultSet->identifier << "\", description \""
        << m.defaultSet->description << "\"\n";
    for (const std::string& entry : m.defaultSet->permissions) out << "default " << entry << '\n';
  } else {
    out << "no default set\n";
  }
  for (const auto& [key, p] : m.permissions) writePermission(out, key, p);
  out << "further sets " << m.permissionSets.size() << '\n';
  // Printed only when present. The listed side never prints it, so any global scope schema makes
  // the two texts differ.
  if (m.globalScopeSchema) out << "global scope schema\n";
  return out.str();
}

// What the built manifest must hold: its default set, then the allow- block
// and the deny- block, each in command order.
std::string describe(const ListedManifest& listed) {
  std::ostringstream out;
  // Every listed manifest is expected to have a default set with identifier "default" and an empty
  // description.
  out << "default set \"default\", description \"\"\n";
  for (const std::string& entry : listed.defaults) out << "default " << entry << '\n';
  // Allow first, then deny, so every allow- line comes before every deny- line, as in the map's
  // walk order. Within a block the order is file order, so the file must list commands in the
  // order the map walks them.
  for (const bool allow : {true, false}) {
    for (const std::string& command : listed.commands) {
      std::string id = command;
      // Only underscores change: "set_icon" becomes "allow-set-icon" and "deny-set-icon".
      std::replace(id.begin(), id.end(), '_', '-');
      id.insert(0, allow ? "allow-" : "deny-");
      // A default-constructed Permission has every optional empty and the other command list
      // empty, so its line shows no flags.
      Permission p;
      p.identifier = id;
      (allow ? p.commands.allow : p.commands.deny).push_back(command);
      writePermission(out, id, p);
    }
  }
  // The listed side always expects zero further sets and no global scope schema line.
  out << "further sets 0\n";
  return out.str();
}

TEST(PermissionCatalogue, EqualsTheListsFileWhole) {
  const std::vector<ListedManifest> listed = readCatalogueLists();
  std::vector<std::string> listedNames, builtNames;
  for (const ListedManifest& m : listed) listedNames.push_back(m.name);
  for (const auto& [name, m] : catalogue().manifests()) builtNames.push_back(name);
  // The names are compared as whole ordered lists first. This catches both missing and extra
  // manifests, and in this run that is the only check on the catalogue's extra ones.
  EXPECT_EQ(builtNames, listedNames);
  for (const ListedManifest& m : listed) {
    const PermissionManifest* built = catalogue().manifest(m.name);
    if (built == nullptr) continue;  // already shown by the names
    // Whole texts are compared so that a failure shows line by line, with the manifest name
    // attached.
    EXPECT_EQ(describe(*built), describe(m)) << m.name;
  }
}

// Per manifest: distinct commands, permissions (expected to be twice the commands) and default-set
// entries.
struct CountRow {
  const char* manifest;
  std::size_t commands;
  std::size_t permissions;
  std::size_t defaults;
};

// GoogleTest calls this to print the parameter in failure output, so the row shows as its manifest
// name and not as raw bytes.
void PrintTo(const CountRow& row, std::ostream* os) { *os << row.manifest; }

class ManifestCounts : public testing::TestWithParam<CountRow> {};

TEST_P(ManifestCounts, MatchCommandsPermissionsAndDefaults) {
  const CountRow& row = GetParam();
  const PermissionManifest& m = manifestOf(row.manifest);
  std::size_t allows = 0, denies = 0;
  std::set<std::string> allowed, denied;
  // A key with neither prefix is counted in neither tally. It still counts in permissions.size(),
  // so the check on row.permissions catches it.
  for (const auto& [key, p] : m.permissions) {
    if (key.starts_with("allow-")) {
      ++allows;
      allowed.insert(commandOf(p));
    } else if (key.starts_with("deny-")) {
      ++denies;
      denied.insert(commandOf(p));
    }
  }
  EXPECT_EQ(m.permissions.size(), row.permissions);
  EXPECT_EQ(allows, row.commands);
  EXPECT_EQ(denies, row.commands);
  // Every command has exactly its one allow- and its one deny- permission.
  EXPECT_EQ(allowed.size(), row.commands);
  // allowed and denied are sets, so a command listed twice in one block shrinks allowed below
  // row.commands.
  EXPECT_EQ(allowed, denied);
  // ASSERT stops the test here, so defaultSet is never dereferenced when it is absent.
  ASSERT_TRUE(m.defaultSet.has_value());
  EXPECT_EQ(m.defaultSet->permissions.size(), row.defaults);
  EXPECT_TRUE(m.permissionSets.empty());
}

// core has no permissions but nine default entries, which are references to other sets. Summing
// the rows gives the totals checked in TotalsOverAllManifests.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, ManifestCounts,
    testing::Values(CountRow{"core", 0, 0, 9}, CountRow{"core:app", 15, 30, 8},
                    CountRow{"core:event", 4, 8, 4}, CountRow{"core:image", 5, 10, 5},
                    CountRow{"core:menu", 22, 44, 22}, CountRow{"core:path", 8, 16, 8},
                    CountRow{"core:resources", 1, 2, 1}, CountRow{"core:tray", 12, 24, 12},
                    CountRow{"core:webview", 18, 36, 4}, CountRow{"core:window", 78, 156, 28}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so "core:app" becomes
      // "core_app".
      std::string name = info.param.manifest;
      std::replace(name.begin(), name.end(), ':', '_');
      return name;
    });

// The expected totals are the sums of the ManifestCounts rows. Commands: 0+15+4+5+22+8+1+12+18+78
// = 163, with twice that in permissions. Defaults: 9+8+4+5+22+8+1+12+4+28 = 101.
TEST(PermissionCatalogue, TotalsOverAllManifests) {
  std::size_t commands = 0, permissions = 0, defaults = 0;
  std::set<std::string> distinctNames;
  for (const auto& [name, m] : catalogue().manifests()) {
    permissions += m.permissions.size();
    // core's nine set references count toward the default total even though core holds no
    // permissions.
    defaults += m.defaultSet ? m.defaultSet->permissions.size() : 0;
    for (const auto& [key, p] : m.permissions) {
      if (!p.commands.allow.empty()) {
        // Only allow- permissions are counted, so each command is counted once per manifest that
        // has it.
        ++commands;
        distinctNames.insert(p.commands.allow.front());
      }
    }
  }
  EXPECT_EQ(catalogue().manifests().size(), 10u);
  EXPECT_EQ(commands, 163u);
  EXPECT_EQ(permissions, 326u);
  EXPECT_EQ(defaults, 101u);
  // 163 − 155 = 8 extra occurrences of commands that appear in more than one manifest.
  EXPECT_EQ(distinctNames.size(), 155u);  // close, new, set_icon, ... recur
}

struct ManifestLookupRow {
  const char* what;
  const char* name;
  bool found;
};

// Lookup is exact and case-sensitive. There is no prefix match, no case folding and no resolving
// of "name:default" references. The empty name finds nothing.
TEST(PermissionCatalogue, ManifestLookupIsExact) {
  const ManifestLookupRow rows[] = {
      {"a stored name", "core:app", true},
      {"the name-less core manifest", "core", true},
      {"the last manifest", "core:window", true},
      {"a name that is not one of the ten", "core:fs", false},
      {"a letter in another case", "core:App", false},
      {"the prefix in another case", "Core:app", false},
      {"a set reference", "core:app:default", false},
      {"a longer name", "core:apps", false},
      {"a shorter name", "core:ap", false},
      {"the bare group name", "app", false},
      {"the empty name", "", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(catalogue().manifest(row.name) != nullptr, row.found) << row.what;
  }
  // After the lookups, checks that the manifest reached holds the expected content.
  const PermissionManifest& app = manifestOf("core:app");
  EXPECT_EQ(app.permissions.size(), 30u);
  // The default set is not checked for presence here; DefaultSetsKeepTheirOrder asserts it for
  // core:app.
  EXPECT_EQ(app.defaultSet->permissions.size(), 8u);
}

struct PermissionLookupRow {
  const char* what;
  const char* manifest;
  const char* identifier;
  std::vector<std::string> allow;  // both empty: not found
  std::vector<std::string> deny;
};

// Each identifier is looked up only in its named manifest. Identifiers that keep an underscore,
// bare command names and other case all miss, and the same identifier in another manifest does not
// leak across.
TEST(PermissionCatalogue, PermissionLookupIsExactWithinOneManifest) {
  const PermissionLookupRow rows[] = {
      {"resources allow-close", "core:resources", "allow-close", {"close"}, {}},
      {"resources deny-close", "core:resources", "deny-close", {}, {"close"}},
      {"core has no permissions", "core", "allow-close", {}, {}},
      {"window allow-close is the window command", "core:window", "allow-close", {"close"}, {}},
      {"menu allow-set-icon", "core:menu", "allow-set-icon", {"set_icon"}, {}},
      {"menu deny-set-icon", "core:menu", "deny-set-icon", {}, {"set_icon"}},
      {"menu identifier keeping an underscore", "core:menu", "allow-remove_at", {}, {}},
      {"menu bare command name", "core:menu", "remove_at", {}, {}},
      {"tray allow-set-icon", "core:tray", "allow-set-icon", {"set_icon"}, {}},
      {"webview allow-set-webview-zoom", "core:webview", "allow-set-webview-zoom",
       {"set_webview_zoom"}, {}},
      {"webview deny-set-webview-zoom", "core:webview", "deny-set-webview-zoom", {},
       {"set_webview_zoom"}},
      {"webview identifier keeping underscores", "core:webview", "allow-webview_close", {}, {}},
      {"webview bare command name", "core:webview", "webview_close", {}, {}},
      {"webview create-webview", "core:webview", "allow-create-webview", {"create_webview"}, {}},
      {"webview create-webview-window", "core:webview", "allow-create-webview-window",
       {"create_webview_window"}, {}},
      {"window allow-set-title", "core:window", "allow-set-title", {"set_title"}, {}},
      {"window deny-set-title", "core:window", "deny-set-title", {}, {"set_title"}},
      {"window identifier keeping an underscore", "core:window", "allow-set_title", {}, {}},
      {"window bare command name", "core:window", "set_title", {}, {}},
      {"app shell-version", "core:app", "allow-shell-version", {"shell_version"}, {}},
      {"an identifier in another case", "core:app", "Allow-version", {}, {}},
      {"a default-set reference is no permission", "core", "core:app:default", {}, {}},
      {"a permission of another manifest", "core:event", "allow-close", {}, {}},
  };
  for (const auto& row : rows) {
    // Every row names an existing manifest, so manifestOf does not throw here. Only the permission
    // lookup is under test.
    const Permission* p = manifestOf(row.manifest).permission(row.identifier);
    // A row with both lists empty means the lookup must return null.
    if (row.allow.empty() && row.deny.empty()) {
      EXPECT_EQ(p, nullptr) << row.what;
      continue;
    }
    // ASSERT ends the test at the first missing permission, so p is never dereferenced when it is
    // null.
    ASSERT_NE(p, nullptr) << row.what;
    EXPECT_EQ(p->identifier, row.identifier) << row.what;
    EXPECT_EQ(p->commands.allow, row.allow) << row.what;
    EXPECT_EQ(p->commands.deny, row.deny) << row.what;
  }
}

// Each lookup gives a permission that lives in its own manifest's map and in
// no other, and that names the command of that manifest.
TEST(PermissionCatalogue, SameIdentifierInTwoManifestsIsTwoPermissions) {
  struct Row {
    const char* identifier;
    const char* command;
    bool allow;
    // Every manifest that holds the identifier. Each one is checked on its own.
    std::vector<std::string> manifests;
  };
  const Row rows[] = {
      {"allow-close", "close", true, {"core:resources", "core:window"}},
      {"deny-close", "close", false, {"core:resources", "core:window"}},
      {"allow-new", "new", true, {"core:image", "core:menu", "core:tray"}},
      {"allow-set-icon", "set_icon", true, {"core:menu", "core:tray", "core:window"}},
      {"deny-set-icon", "set_icon", false, {"core:menu", "core:tray", "core:window"}},
      {"allow-is-enabled", "is_enabled", true, {"core:menu", "core:window"}},
      {"allow-set-enabled", "set_enabled", true, {"core:menu", "core:window"}},
      {"allow-set-title", "set_title", true, {"core:tray", "core:window"}},
  };
  // Compares addresses, not contents. Permissions with equal contents in two manifests are told
  // apart only by identity. This relies on catalogue() returning one object, so that addresses
  // stay stable between calls.
  const auto holds = [](const PermissionManifest& m, const Permission* p) {
    return std::any_of(m.permissions.begin(), m.permissions.end(),
                       [p](const auto& entry) { return &entry.second == p; });
  };
  for (const Row& row : rows) {
    for (const std::string& name : row.manifests) {
      SCOPED_TRACE(name + " " + row.identifier);
      const Permission* p = manifestOf(name).permission(row.identifier);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->identifier, row.identifier);
      const std::vector<std::string> named{row.command}, none;
      EXPECT_EQ(p->commands.allow, row.allow ? named : none);
      EXPECT_EQ(p->commands.deny, row.allow ? none : named);
      // Across all manifests, the object looked up must be held by exactly the one it came from.
      for (const auto& [other, m] : catalogue().manifests()) {
        EXPECT_EQ(holds(m, p), other == name) << "held by " << other;
      }
    }
  }
}

TEST(PermissionCatalogue, NoManifestHasFurtherPermissionSets) {
  for (const auto& [name, m] : catalogue().manifests()) {
    // The default set lives in defaultSet and not in permissionSets, so looking up "default" by
    // name finds nothing. Neither does a permission identifier used as a set name.
    EXPECT_EQ(m.permissionSet("default"), nullptr) << name;
    EXPECT_EQ(m.permissionSet("allow-close"), nullptr) << name;
    EXPECT_FALSE(m.globalScopeSchema.has_value()) << name;
  }
}

TEST(PermissionCatalogue, EveryPermissionFollowsTheNamingRuleWithOptionalsAbsent) {
  for (const auto& [name, m] : catalogue().manifests()) {
    for (const auto& [key, p] : m.permissions) {
      SCOPED_TRACE(name + " " + key);
      // The map key and the stored identifier must agree, since lookups go by key.
      EXPECT_EQ(key, p.identifier);
      EXPECT_FALSE(p.description.has_value());
      EXPECT_FALSE(p.scope.has_value());
      EXPECT_FALSE(p.platforms.has_value());
      EXPECT_FALSE(p.version.has_value());
      const bool allow = key.starts_with("allow-");
      // ASSERT stops at a key with neither prefix, so named below is never chosen from a wrong
      // guess.
      ASSERT_TRUE(allow || key.starts_with("deny-"));
      const auto& named = allow ? p.commands.allow : p.commands.deny;
      const auto& other = allow ? p.commands.deny : p.commands.allow;
      ASSERT_EQ(named.size(), 1u);
      EXPECT_TRUE(other.empty());
      std::string expected = named.front();
      std::replace(expected.begin(), expected.end(), '_', '-');
      EXPECT_EQ(key, (allow ? "allow-" : "deny-") + expected);
      // Command names hold no '-', so the '_'-to-'-' mapping can be reversed without ambiguity.
      // "set_icon" gives "set-icon", and no other command name can give the same identifier.
      EXPECT_EQ(named.front().find('-'), std::string::npos);
    }
  }
}

// Walking a manifest gives every allow- permission, then every deny- one, each
// block in the ascending byte order of the command names, paired one to one.
TEST(PermissionCatalogue, WalkGivesAllowBlockThenDenyBlockInCommandOrder) {
  for (const auto& [name, m] : catalogue().manifests()) {
    SCOPED_TRACE(name);
    std::vector<std::string> allowCommands, denyCommands;
    // This works because "allow-" sorts before "deny-" ('a' < 'd'). Once the first deny- key is
    // seen, any later allow- key fails the check below.
    bool inDenyBlock = false;
    for (const auto& [key, p] : m.permissions) {
      if (key.starts_with("deny-")) inDenyBlock = true;
      EXPECT_EQ(key.starts_with("deny-"), inDenyBlock) << key;
      (inDenyBlock ? denyCommands : allowCommands).push_back(commandOf(p));
    }
    // Equal lists pair each allow- permission with the deny- permission at the same offset in its
    // block.
    EXPECT_EQ(allowCommands, denyCommands);
    // Commands are checked in their own byte order. Where '_' and '-' could rank differently, this
    // fails unless it agrees with the key order. For example, "set_icon" comes before
    // "set_icon_as_template" in both.
    EXPECT_TRUE(std::is_sorted(allowCommands.begin(), allowCommands.end()));
  }
}

struct PositionRow {
  const char* manifest;
  // 1-based, so position n is ids[n-1]. With c commands, position c is the last allow- and c+1 the
  // first deny-. For core:window, 78 and 79.
  std::size_t position;  // 1-based
  const char* identifier;
};

TEST(PermissionCatalogue, WalkPlacesFirstBoundaryAndLastIdentifiers) {
  const PositionRow rows[] = {
      {"core:app", 1, "allow-app-hide"},
      {"core:app", 12, "allow-set-dock-visibility"},
      {"core:app", 13, "allow-shell-version"},
      {"core:app", 14, "allow-supports-multiple-windows"},
      {"core:app", 30, "deny-version"},
      {"core:event", 1, "allow-emit"},
      {"core:event", 2, "allow-emit-to"},
      {"core:event", 8, "deny-unlisten"},
      {"core:image", 1, "allow-from-bytes"},
      {"core:image", 10, "deny-size"},
      {"core:menu", 1, "allow-append"},
      {"core:menu", 11, "allow-remove"},
      {"core:menu", 12, "allow-remove-at"},
      {"core:menu", 16, "allow-set-as-window-menu"},
      {"core:menu", 17, "allow-set-as-windows-menu-for-nsapp"},
      {"core:menu", 22, "allow-text"},
      {"core:menu", 23, "deny-append"},
      {"core:menu", 44, "deny-text"},
      {"core:path", 1, "allow-basename"},
      {"core:path", 16, "deny-resolve-directory"},
      {"core:resources", 1, "allow-close"},
      {"core:resources", 2, "deny-close"},
      {"core:tray", 1, "allow-get-by-id"},
      {"core:tray", 4, "allow-set-icon"},
      {"core:tray", 5, "allow-set-icon-as-template"},
      {"core:tray", 6, "allow-set-icon-with-as-template"},
      {"core:tray", 7, "allow-set-menu"},
      {"core:tray", 12, "allow-set-visible"},
      {"core:tray", 13, "deny-get-by-id"},
      {"core:tray", 24, "deny-set-visible"},
      {"core:webview", 1, "allow-clear-all-browsing-data"},
      {"core:webview", 2, "allow-create-webview"},
      {"core:webview", 3, "allow-create-webview-window"},
      {"core:webview", 18, "allow-webview-size"},
      {"core:webview", 19, "deny-clear-all-browsing-data"},
      {"core:webview", 36, "deny-webview-size"},
      {"core:window", 1, "allow-activity-name"},
      {"core:window", 78, "allow-unminimize"},
      {"core:window", 79, "deny-activity-name"},
      {"core:window", 156, "deny-unminimize"},
  };
  for (const auto& row : rows) {
    const std::vector<std::string> ids = identifiersOf(manifestOf(row.manifest));
    // Guards the index below, so a too-short manifest fails here and does not read past the end.
    ASSERT_LE(row.position, ids.size()) << row.manifest;
    // Examples: core:menu 11 "allow-remove" comes before 12 "allow-remove-at" because a prefix
    // sorts first. core:app 30 "deny-version" is the last of its 2×15 entries.
    EXPECT_EQ(ids[row.position - 1], row.identifier) << row.manifest << " #" << row.position;
  }
}

struct DefaultSetRow {
  const char* manifest;
  std::size_t count;
  const char* first;
  const char* second;
  const char* last;
};

// core is left out because its entries are set references. core:resources is left out because one
// entry is trivially sorted, so it gets its own check at the end.
TEST(PermissionCatalogue, DefaultSetsKeepTheirOrderAndResolveToOwnAllowPermissions) {
  const DefaultSetRow rows[] = {
      {"core:app", 8, "allow-version", "allow-name", "allow-supports-multiple-windows"},
      {"core:event", 4, "allow-listen", "allow-unlisten", "allow-emit-to"},
      {"core:image", 5, "allow-new", "allow-from-bytes", "allow-size"},
      {"core:menu", 22, "allow-new", "allow-append", "allow-set-icon"},
      {"core:path", 8, "allow-resolve-directory", "allow-resolve", "allow-is-absolute"},
      {"core:tray", 12, "allow-new", "allow-get-by-id", "allow-set-show-menu-on-left-click"},
      {"core:webview", 4, "allow-get-all-webviews", "allow-webview-position",
       "allow-internal-toggle-devtools"},
      {"core:window", 28, "allow-get-all-windows", "allow-scale-factor",
       "allow-internal-toggle-maximize"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.manifest);
    const PermissionManifest& m = manifestOf(row.manifest);
    ASSERT_TRUE(m.defaultSet.has_value());
    const std::vector<std::string>& entries = m.defaultSet->permissions;
    ASSERT_EQ(entries.size(), row.count);
    EXPECT_EQ(entries.front(), row.first);
    EXPECT_EQ(entries[1], row.second);
    EXPECT_EQ(entries.back(), row.last);
    // Every row has at least four entries and none of them is sorted, so a default set that had
    // been re-sorted into map order would fail here.
    EXPECT_FALSE(std::is_sorted(entries.begin(), entries.end()));  // its own order
    // Putting the entries into a set removes duplicates. Equal sizes mean no entry repeats.
    EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()).size(), entries.size());
    for (const std::string& entry : entries) {
      EXPECT_TRUE(entry.starts_with("allow-")) << entry;
      // Each entry must resolve inside the same manifest to a permission naming one allowed
      // command.
      const Permission* p = m.permission(entry);
      ASSERT_NE(p, nullptr) << entry;
      EXPECT_EQ(p->commands.allow.size(), 1u) << entry;
    }
  }
  // One entry, so only an exact comparison of the list is meaningful.
  EXPECT_EQ(manifestOf("core:resources").defaultSet->permissions,
            std::vector<std::string>{"allow-close"});
}

TEST(PermissionCatalogue, SomeAllowPermissionsStayOutOfTheDefaultSets) {
  struct Row {
    const char* manifest;
    const char* identifier;
    bool inDefault;
  };
  const Row rows[] = {
      {"core:window", "allow-internal-toggle-maximize", true},
      {"core:window", "allow-toggle-maximize", false},
      {"core:window", "allow-maximize", false},
      {"core:window", "allow-unmaximize", false},
      {"core:webview", "allow-internal-toggle-devtools", true},
      {"core:webview", "allow-create-webview", false},
      {"core:webview", "allow-print", false},
      {"core:app", "allow-app-hide", false},
  };
  for (const auto& row : rows) {
    const PermissionManifest& m = manifestOf(row.manifest);
    // Checks first that the permission exists, so an inDefault of false can't pass just because
    // the identifier is absent.
    ASSERT_NE(m.permission(row.identifier), nullptr) << row.identifier;
    // Assumes a default set is present; EveryDefaultSetIsNamedDefault asserts this for every
    // manifest.
    const auto& entries = m.defaultSet->permissions;
    EXPECT_EQ(std::find(entries.begin(), entries.end(), row.identifier) != entries.end(),
              row.inDefault)
        << row.manifest << " " << row.identifier;
  }
}

TEST(PermissionCatalogue, CoreDefaultSetNamesTheNineOtherSetsInOrder) {
  const PermissionManifest& core = manifestOf("core");
  EXPECT_TRUE(core.permissions.empty());
  ASSERT_TRUE(core.defaultSet.has_value());
  const std::vector<std::string> expected{
      "core:path:default",    "core:event:default", "core:window:default",
      "core:webview:default", "core:app:default",   "core:image:default",
      "core:resources:default", "core:menu:default", "core:tray:default"};
  // The order here is the set's own order, not the byte order of the names.
  EXPECT_EQ(core.defaultSet->permissions, expected);
  for (const std::string& reference : expected) {
    // Strips the 8-character ":default": "core:path:default" becomes "core:path".
    const std::string manifest = reference.substr(0, reference.size() - std::string(":default").size());
    EXPECT_NE(catalogue().manifest(manifest), nullptr) << reference;
    // The references resolve to manifests, never to permissions of core.
    EXPECT_EQ(core.permission(reference), nullptr) << reference;
  }
}

TEST(PermissionCatalogue, EveryDefaultSetIsNamedDefaultWithAnEmptyDescription) {
  for (const auto& [name, m] : catalogue().manifests()) {
    ASSERT_TRUE(m.defaultSet.has_value()) << name;
    EXPECT_EQ(m.defaultSet->identifier, "default") << name;
    EXPECT_EQ(m.defaultSet->description, "") << name;
  }
}

struct ExtremesRow {
  const char* manifest;
  // Every identifier at the maximum length, in walk order, so ties are listed in the order the map
  // walks them.
  std::vector<std::string> longest;
  std::size_t longestLength;
  std::vector<std::string> shortest;
  std::size_t shortestLength;
};

TEST(PermissionCatalogue, LongestAndShortestIdentifiersAreHeldWhole) {
  const ExtremesRow rows[] = {
      {"core:menu", {"allow-set-as-windows-menu-for-nsapp"}, 35, {"deny-get", "deny-new"}, 8},
      {"core:tray", {"allow-set-show-menu-on-left-click"}, 33, {"deny-new"}, 8},
      {"core:webview", {"allow-set-webview-background-color"}, 34, {"deny-print"}, 10},
      {"core:window", {"allow-set-visible-on-all-workspaces"}, 35, {"deny-hide", "deny-show"}, 9},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.manifest);
    const std::vector<std::string> ids = identifiersOf(manifestOf(row.manifest));
    // Starting at SIZE_MAX lets the first identifier set the minimum. An empty manifest would
    // leave it at SIZE_MAX and fail the length check.
    std::size_t longest = 0, shortest = SIZE_MAX;
    for (const auto& id : ids) {
      longest = std::max(longest, id.size());
      shortest = std::min(shortest, id.size());
    }
    // A second pass collects ties. For core:menu, "deny-get" and "deny-new" are both 8 bytes and
    // appear in walk order.
    std::vector<std::string> atLongest, atShortest;
    for (const auto& id : ids) {
      if (id.size() == longest) atLongest.push_back(id);
      if (id.size() == shortest) atShortest.push_back(id);
    }
    EXPECT_EQ(longest, row.longestLength);
    EXPECT_EQ(atLongest, row.longest);
    EXPECT_EQ(shortest, row.shortestLength);
    EXPECT_EQ(atShortest, row.shortest);
  }
}

}  // namespace
}  // namespace qw
