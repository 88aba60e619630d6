/*
 * Decides whether a page may run a host command. Grant matches an origin and window or web-view
 * labels, PermissionAuthority::lookup checks the denied map before the allowed map, and
 * LockedAuthority::query runs that lookup under the mutex with the app-grants flag. Every
 * comparison is exact, and the catalogue takes no part.
 */
#include "host/config/permissions/authority.h"

#include <algorithm>
#include <utility>

#include "host/config/permissions/locked_authority.h"

namespace qw {
namespace {

// Linear scan with exact equality; an empty list matches nothing.
bool contains(const std::vector<std::string>& labels, std::string_view label) {
  return std::find(labels.begin(), labels.end(), label) != labels.end();
}

}  // namespace

bool Grant::appliesTo(const CommandOrigin& origin) const {
  // A local origin depends only on the flag; remoteOrigins matters only for remote origins.
  if (origin.kind == CommandOrigin::Kind::Local) return local;
  return contains(remoteOrigins, origin.url);
}

bool Grant::names(std::string_view window, std::string_view webview) const {
  return contains(windows, window) || contains(webviews, webview);
}

PermissionAuthority::PermissionAuthority(PermissionCatalogue catalogue, GrantSet grants)
    : catalogue_(std::move(catalogue)),
      allowedCommands_(std::move(grants.allowedCommands)),
      deniedCommands_(std::move(grants.deniedCommands)),
      commandScopes_(std::move(grants.commandScopes)),
      globalScopes_(std::move(grants.globalScopes)),
      hasAppGrants_(grants.hasAppGrants) {
  // Each command with scopes gets an empty state entry.
  for (const auto& entry : commandScopes_) commandScopeStates_.try_emplace(entry.first);
}

std::optional<Grants> PermissionAuthority::lookup(std::string_view command,
                                                  std::string_view window,
                                                  std::string_view webview,
                                                  const CommandOrigin& origin) const {
  // 1. A denial that holds for the origin wins over any allowance.
  if (auto denied = deniedCommands_.find(command); denied != deniedCommands_.end()) {
    const Grants& grants = denied->second;
    // A denial is checked against the origin only, not the labels, so it blocks the command in
    // every window and web view.
    if (std::any_of(grants.begin(), grants.end(),
                    [&](const Grant& g) { return g.appliesTo(origin); })) {
      return std::nullopt;
    }
  }
  // 2. The allowances that hold for the origin and name the window or web view.
  if (auto allowed = allowedCommands_.find(command); allowed != allowedCommands_.end()) {
    Grants matching;
    for (const Grant& g : allowed->second) {
      if (g.appliesTo(origin) && g.names(window, webview)) matching.push_back(g);
    }
    // A command listed as allowed but with no grant matching here is refused as well.
    if (!matching.empty()) return matching;
    return std::nullopt;
  }
  // 3. Not granted.
  return std::nullopt;
}

LockedAuthority::Answer LockedAuthority::query(std::string_view command, std::string_view window,
                                               std::string_view webview,
                                               const CommandOrigin& origin) const {
  std::lock_guard lock(mutex_);
  // The grants are gathered inside the lock and handed back in the Answer, so the caller acts on
  // them after release.
  return Answer{authority_.lookup(command, window, webview, origin), authority_.hasAppGrants()};
}

}  // namespace qw
