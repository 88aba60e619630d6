// The permission authority behind the shell's lock. The shell moves the
// context's authority in once; any thread may then query it. A query holds
// the lock only for the lookup and the flag read, so callers never run a
// command while holding it.
#pragma once

#include <mutex>
#include <optional>
#include <string_view>

#include "host/config/permissions/authority.h"

namespace qw {

class LockedAuthority {
 public:
  explicit LockedAuthority(PermissionAuthority authority) : authority_(std::move(authority)) {}
  LockedAuthority(const LockedAuthority&) = delete;
  LockedAuthority& operator=(const LockedAuthority&) = delete;

  struct Answer {
    std::optional<Grants> grants;
    bool hasAppGrants = false;
  };

  // Lookup plus flag query, under the lock; released on return.
  Answer query(std::string_view command, std::string_view window, std::string_view webview,
               const CommandOrigin& origin) const;

  // Exposed so a test can check that nothing is dispatched under the lock.
  std::mutex& mutex() const noexcept { return mutex_; }

 private:
  mutable std::mutex mutex_;
  PermissionAuthority authority_;
};

}  // namespace qw
