// The download folder from user-dirs.dirs, read by the file's own shell
// quoting as xdg-user-dirs writes it, and the ~/Downloads fallback.
#include "host/shell/user_dirs.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qw::shell {
namespace {

// The table drives userDirsEntry with the home "/home/u", so each expected path shows how $HOME
// expands. A nullopt row is a line the reader must reject rather than guess at, such as an
// unquoted value, a relative path, an unterminated quote or an empty value.
TEST(UserDirsEntry, ReadsTheEntryByTheFilesQuoting) {
  struct Case {
    const char* what;
    // Raw-string rows keep their backslashes literal, so the parser receives backslash-quote,
    // backslash-backslash and backslash-dollar pairs that it must unescape itself.
    std::string text;
    std::optional<std::string> expected;
  } const cases[] = {
      {"relative to $HOME", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/u/Downloads"},
      {"an absolute path", "XDG_DOWNLOAD_DIR=\"/srv/in\"\n", "/srv/in"},
      {"an escaped quote is a quote", R"(XDG_DOWNLOAD_DIR="$HOME/say \"hi\"")", "/home/u/say \"hi\""},
      {"an escaped backslash is one backslash", R"(XDG_DOWNLOAD_DIR="$HOME/a\\b")", "/home/u/a\\b"},
      {"an escaped dollar is a dollar", R"(XDG_DOWNLOAD_DIR="$HOME/\$x")", "/home/u/$x"},
      {"$HOME alone is home", "XDG_DOWNLOAD_DIR=\"$HOME\"", "/home/u"},
      {"trailing slashes dropped", "XDG_DOWNLOAD_DIR=\"$HOME/d//\"", "/home/u/d"},
      {"UTF-8 kept", "XDG_DOWNLOAD_DIR=\"$HOME/下载\"", "/home/u/下载"},
      {"the last entry wins", "XDG_DOWNLOAD_DIR=\"/a\"\nXDG_DOWNLOAD_DIR=\"/b\"\n", "/b"},
      {"among other entries and comments",
       "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  "
       "XDG_DOWNLOAD_DIR=\"$HOME/D\"\n"
       "XDG_MUSIC_DIR=\"$HOME/Music\"\n",
       "/home/u/D"},
      {"blanks around '=' as GLib takes them", "XDG_DOWNLOAD_DIR = \"/x\"", "/x"},
      {"text after the closing quote is ignored", "XDG_DOWNLOAD_DIR=\"/x\" # mine", "/x"},
      {"a malformed later line does not undo an earlier one", "XDG_DOWNLOAD_DIR=\"/a\"\nXDG_DOWNLOAD_DIR=b\n",
       "/a"},
      {"no entry", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", std::nullopt},
      {"a commented-out entry", "# XDG_DOWNLOAD_DIR=\"/x\"\n", std::nullopt},
      {"a longer key is another key", "XDG_DOWNLOAD_DIRS=\"/x\"\n", std::nullopt},
      {"unquoted", "XDG_DOWNLOAD_DIR=/x\n", std::nullopt},
      {"a relative path", "XDG_DOWNLOAD_DIR=\"Downloads\"\n", std::nullopt},
      {"$HOME not followed by a slash", "XDG_DOWNLOAD_DIR=\"$HOMEx\"\n", std::nullopt},
      {"an escaped $HOME is no variable", R"(XDG_DOWNLOAD_DIR="\$HOME/x")", std::nullopt},
      {"no closing quote", "XDG_DOWNLOAD_DIR=\"/x\n", std::nullopt},
      {"a quote escaped at the end leaves it open", R"(XDG_DOWNLOAD_DIR="/x\")", std::nullopt},
      {"empty", "XDG_DOWNLOAD_DIR=\"\"\n", std::nullopt},
  };
  // Streaming c.what into the assertion makes a failing row report its description instead of just
  // the two mismatched values.
  for (const auto& c : cases)
    EXPECT_EQ(userDirsEntry(c.text, "XDG_DOWNLOAD_DIR", "/home/u"), c.expected) << c.what;
}

// A home ending in a slash is joined without doubling it: "/home/u/" with "$HOME/d" gives
// "/home/u/d". A home of "/" with "$HOME" alone stays "/" instead of being trimmed away by the
// trailing-slash rule.
TEST(UserDirsEntry, HomeWithATrailingSlashGivesOneSlash) {
  EXPECT_EQ(userDirsEntry("XDG_DOWNLOAD_DIR=\"$HOME/d\"", "XDG_DOWNLOAD_DIR", "/home/u/"), "/home/u/d");
  EXPECT_EQ(userDirsEntry("XDG_DOWNLOAD_DIR=\"$HOME\"", "XDG_DOWNLOAD_DIR", "/"), "/");
}

// downloadFolder takes the file text as an optional. Absent text and text without the key both
// fall back to the home plus "/Downloads".
TEST(DownloadFolder, IsTheEntryElseDownloadsInHome) {
  EXPECT_EQ(downloadFolder("XDG_DOWNLOAD_DIR=\"$HOME/In\"\n", "/home/u"), "/home/u/In");
  EXPECT_EQ(downloadFolder("XDG_MUSIC_DIR=\"$HOME/Music\"\n", "/home/u"), "/home/u/Downloads");
  EXPECT_EQ(downloadFolder(std::nullopt, "/home/u"), "/home/u/Downloads");
}

}  // namespace
}  // namespace qw::shell
