// Where the web view keeps its profile: a folder named after the application
// identifier in the user's data folder and one in the user's cache folder,
// chosen from the environment's values by the XDG Base Directory rules. Pure
// and platform-neutral: reads nothing itself; safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "host/runtime/result.h"

namespace qw::shell {

// The values the choice is made from; nullopt where a variable is unset.
struct ProfileEnvironment {
  std::optional<std::string> home;         // HOME
  std::optional<std::string> dataHome;     // XDG_DATA_HOME
  std::optional<std::string> cacheHome;    // XDG_CACHE_HOME
  std::optional<std::string> runtimeDir;   // XDG_RUNTIME_DIR
  std::optional<std::string> accountHome;  // the home the password database gives the user
};

struct ProfilePlan {
  std::string dataHome;   // the user's data folder, absolute
  std::string cacheHome;  // the user's cache folder, absolute
  std::string data;       // dataHome/identifier
  std::string cache;      // cacheHome/identifier
};

// WebKit's sandbox binds its bus proxy sockets at
// "<runtime folder>/webkitgtk/a11y-proxy-XXXXXX" (the longer of the two
// names); a socket's path, its ending NUL included, must fit sockaddr_un's
// 108 bytes, or the sandbox cannot start and the process dies of SIGTRAP.
inline constexpr std::size_t kSocketPathBytes = 108;
inline constexpr std::string_view kProxySocketTail = "/webkitgtk/a11y-proxy-XXXXXX";
inline constexpr std::size_t kLongestRuntimeFolder = kSocketPathBytes - 1 - kProxySocketTail.size();

// The rules: a variable that is unset, empty or not an absolute path is
// ignored. Ignored XDG_DATA_HOME / XDG_CACHE_HOME give HOME's .local/share
// and .cache; an ignored HOME gives the account's home, as GLib does when HOME
// is unset. The runtime folder is XDG_RUNTIME_DIR when set, else (GLib's
// fallback) the cache folder. The error says which rule left no usable
// folder, for the shell's report.
Result<ProfilePlan, std::string> chooseProfileFolders(const ProfileEnvironment& env,
                                                      std::string_view identifier);

}  // namespace qw::shell
