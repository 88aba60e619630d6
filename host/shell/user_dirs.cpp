/*
 * Parses user-dirs.dirs text one line at a time. userDirsEntry splits the text on newlines and
 * hands each line to lineValue, keeping the last value it accepts. downloadFolder falls back to
 * home/Downloads when there is no text or no entry.
 */
#include "host/shell/user_dirs.h"

namespace qw::shell {
namespace {

constexpr std::string_view kHomeVariable = "$HOME";

std::string_view skipBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// One line's value for `key`, or nothing if the line is not a well-formed
// entry for it.
std::optional<std::string> lineValue(std::string_view line, std::string_view key, std::string_view home) {
  line = skipBlanks(line);
  if (!line.starts_with(key)) return std::nullopt;
  line = skipBlanks(line.substr(key.size()));
  if (!line.starts_with('=')) return std::nullopt;
  line = skipBlanks(line.substr(1));
  if (!line.starts_with('"')) return std::nullopt;
  line.remove_prefix(1);

  // The quoted text, backslash escapes undone. "$HOME" counts only when it
  // stands unescaped at the start.
  std::string value;
  bool relative = false;
  if (line.starts_with(kHomeVariable)) {
    const std::string_view after = line.substr(kHomeVariable.size());
    // "$HOME" must be followed by a slash or the closing quote, so "$HOMEdir/x" is rejected, while
    // "$HOME" alone gives the home folder.
    if (!after.starts_with('/') && !after.starts_with('"')) return std::nullopt;
    relative = true;
    line = after;
  }
  bool closed = false;
  while (!line.empty()) {
    char c = line.front();
    line.remove_prefix(1);
    if (c == '"') {
      closed = true;
      break;
    }
    // A backslash with nothing after it is kept as itself. The loop then ends without a closing
    // quote, so the line is rejected.
    if (c == '\\' && !line.empty()) {
      c = line.front();
      line.remove_prefix(1);
    }
    value.push_back(c);
  }
  if (!closed) return std::nullopt;
  if (!relative && !value.starts_with('/')) return std::nullopt;

  if (relative) {
    while (home.ends_with('/')) home.remove_suffix(1);
    value.insert(0, home);
  }
  while (value.size() > 1 && value.back() == '/') value.pop_back();
  // This is reached only for a "$HOME" value when home is empty or all slashes, and it yields "/".
  if (value.empty()) value.push_back('/');
  return value;
}

}  // namespace

std::optional<std::string> userDirsEntry(std::string_view text, std::string_view key, std::string_view home) {
  std::optional<std::string> found;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // A last line without a newline is still read, and a trailing newline ends the loop without an
    // extra empty line.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (auto value = lineValue(line, key, home)) found = std::move(value);
  }
  return found;
}

std::filesystem::path downloadFolder(std::optional<std::string_view> userDirsText, std::string_view home) {
  if (userDirsText) {
    if (auto entry = userDirsEntry(*userDirsText, "XDG_DOWNLOAD_DIR", home)) return *std::move(entry);
  }
  return std::filesystem::path(home) / "Downloads";
}

}  // namespace qw::shell
