// The grant set and the permission authority: which host commands a page may
// run, from which origin, window and web view. Built once on the context
// thread from the catalogue and the (here empty) grant set, both consumed;
// afterwards read-only. The shell guards it with LockedAuthority.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/config/permissions/catalogue.h"

namespace qw {

// Where a message comes from: the program's own asset origin, or another one
// (then `url` is its serialised origin).
struct CommandOrigin {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  std::string url;
};

// One grant: the origin it holds for and the windows / web views (exact
// labels) it names. This program stores none.
struct Grant {
  bool local = true;                       // holds for the program's own origin
  std::vector<std::string> remoteOrigins;  // exact origins it also holds for
  std::vector<std::string> windows;
  std::vector<std::string> webviews;

  bool appliesTo(const CommandOrigin& origin) const;
  bool names(std::string_view window, std::string_view webview) const;
};

using Grants = std::vector<Grant>;

// Keys of the command maps are command texts exactly as a page sends them
// ("plugin:" prefix included).
struct GrantSet {
  OrderedMap<Grants> allowedCommands;
  OrderedMap<Grants> deniedCommands;
  OrderedMap<std::vector<JsonText>> commandScopes;
  OrderedMap<JsonText> globalScopes;
  bool hasAppGrants = false;
};

// Resolved scope values; empty in this program.
struct ScopeStateStore {
  std::vector<JsonText> states;
};

class PermissionAuthority {
 public:
  PermissionAuthority(PermissionCatalogue catalogue, GrantSet grants);

  // The grants that let `command` run from `origin` in this window or web
  // view; nothing when a denial applies or no grant does. Only the grant set
  // decides: the catalogue takes no part.
  std::optional<Grants> lookup(std::string_view command, std::string_view window,
                               std::string_view webview, const CommandOrigin& origin) const;
  bool hasAppGrants() const noexcept { return hasAppGrants_; }

  const PermissionCatalogue& catalogue() const noexcept { return catalogue_; }
  const OrderedMap<Grants>& allowedCommands() const noexcept { return allowedCommands_; }
  const OrderedMap<Grants>& deniedCommands() const noexcept { return deniedCommands_; }
  const OrderedMap<std::vector<JsonText>>& commandScopes() const noexcept { return commandScopes_; }
  const OrderedMap<JsonText>& globalScopes() const noexcept { return globalScopes_; }
  const OrderedMap<ScopeStateStore>& commandScopeStates() const noexcept { return commandScopeStates_; }
  const ScopeStateStore& globalScopeStates() const noexcept { return globalScopeStates_; }

 private:
  PermissionCatalogue catalogue_;
  OrderedMap<Grants> allowedCommands_;
  OrderedMap<Grants> deniedCommands_;
  OrderedMap<std::vector<JsonText>> commandScopes_;
  OrderedMap<JsonText> globalScopes_;
  OrderedMap<ScopeStateStore> commandScopeStates_;
  ScopeStateStore globalScopeStates_;
  bool hasAppGrants_ = false;
};

}  // namespace qw
