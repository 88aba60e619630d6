// The user's download folder: the XDG_DOWNLOAD_DIR entry of user-dirs.dirs
// ($XDG_CONFIG_HOME/user-dirs.dirs), read as xdg-user-dirs writes it, else
// ~/Downloads. Pure and platform-neutral; safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qw::shell {

// The value of `key` in the text of a user-dirs.dirs file. The file is shell:
// lines `KEY="$HOME/yyy"` or `KEY="/yyy"`, a backslash inside the quotes
// keeping the next character literally ("\"" is a quote, "\\" a backslash).
// "$HOME" stands for `home` only at the start. The last well-formed line for
// the key wins; others (comments, an unquoted or relative value, a missing
// closing quote) are skipped. Trailing slashes are dropped.
std::optional<std::string> userDirsEntry(std::string_view text, std::string_view key, std::string_view home);

// Where downloads go: the XDG_DOWNLOAD_DIR entry of `userDirsText` (absent
// when there is no such file), else `home`/Downloads.
std::filesystem::path downloadFolder(std::optional<std::string_view> userDirsText, std::string_view home);

}  // namespace qw::shell
