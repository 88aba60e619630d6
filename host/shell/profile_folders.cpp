/*
 * Turns the environment's values into a profile plan without reading anything itself. It picks an
 * absolute home first, then takes each XDG folder as given when it is absolute, or builds it under
 * that home. It checks the runtime folder against the socket-path limit before joining the
 * identifier onto the data and cache folders.
 */
#include "host/shell/profile_folders.h"

namespace qw::shell {
namespace {

bool isAbsolute(const std::optional<std::string>& value) {
  return value && !value->empty() && value->front() == '/';
}

// Without trailing separators, "/" itself kept.
std::string trimmed(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// `base` and `name` with one '/' between them; GLib collapses the same way.
std::string join(const std::string& base, std::string_view name) {
  // For example, join("/home/u//", "x") gives "/home/u/x", and join("/", "x") gives "/x", not
  // "//x".
  return (base == "/" ? std::string() : trimmed(base)).append("/").append(name);
}

}  // namespace

Result<ProfilePlan, std::string> chooseProfileFolders(const ProfileEnvironment& env,
                                                      std::string_view identifier) {
  std::optional<std::string> home;
  if (isAbsolute(env.home))
    home = env.home;
  else if (isAbsolute(env.accountHome))
    home = env.accountHome;

  const auto base = [&](const std::optional<std::string>& value,
                        std::string_view below) -> std::optional<std::string> {
    if (isAbsolute(value)) return trimmed(*value);
    if (home) return join(*home, below);
    return std::nullopt;
  };
  const std::optional<std::string> dataHome = base(env.dataHome, ".local/share");
  const std::optional<std::string> cacheHome = base(env.cacheHome, ".cache");
  // The data folder is tested first, so when both are missing the error names XDG_DATA_HOME.
  if (!dataHome || !cacheHome)
    return Err{
        std::string(!dataHome ? "XDG_DATA_HOME" : "XDG_CACHE_HOME") +
        " and HOME are not absolute paths and the user's account names no home, so it has no folder for "
        "its profile"};

  const std::string runtime =
      env.runtimeDir && !env.runtimeDir->empty() ? trimmed(*env.runtimeDir) : *cacheHome;
  // The tail is 28 bytes, so the limit is 108 - 1 - 28 = 79. A 79-byte folder passes and an
  // 80-byte one fails.
  if (runtime.size() > kLongestRuntimeFolder)
    return Err{"its runtime folder " + runtime + " is " + std::to_string(runtime.size()) +
               " bytes long, too long for WebKit's sockets (at most " +
               std::to_string(kLongestRuntimeFolder) + ")"};

  return ProfilePlan{*dataHome, *cacheHome, join(*dataHome, identifier), join(*cacheHome, identifier)};
}

}  // namespace qw::shell
