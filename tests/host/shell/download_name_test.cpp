// Download destinations: the page's suggested name is untrusted, a name the
// file system cannot take is shortened, and an existing file is never
// overwritten: the complete file takes the first free name of the series in
// a real folder.
#include "host/shell/download_name.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>

#include "host/shell/download_file.h"

namespace qw::shell {
namespace {

// The usual byte limit on one file name, used where a case is not about fitting.
constexpr std::size_t kNameMax = 255;

// A fresh folder, removed with everything in it.
struct ScratchFolder {
  std::filesystem::path path;
  // mkdtemp replaces the XXXXXX to make a new empty folder, so cases never see each other's files.
  ScratchFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qw-names-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~ScratchFolder() { std::filesystem::remove_all(path); }
};

void writeFile(const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; }

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Saves `text` as `name` into `folder` the way a download does: written into
// the unfinished file, then claimed.
std::filesystem::path save(const std::filesystem::path& folder, const std::string& name, std::size_t maxBytes,
                           const std::string& text = "saved") {
  // Number 0 gives the plain fitted name. Moving to a numbered name when that one is taken is left
  // to claim, not to this call.
  auto part = PartFile::create(folder, numberedDownloadName(name, 0, maxBytes), maxBytes);
  // error() is read only when the result failed; on success 0 is printed.
  EXPECT_TRUE(part.ok()) << (part.ok() ? 0 : part.error());
  // An empty path never equals an expected path, so the case fails instead of going on.
  if (!part) return {};
  writeFile(part.value().path(), text);
  auto saved = part.value().claim();
  EXPECT_TRUE(saved.ok()) << (saved.ok() ? 0 : saved.error());
  return saved ? saved.value() : std::filesystem::path();
}

std::string repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out.append(text);
  return out;
}

struct NameCase {
  const char* what;
  std::string suggested;
  std::string expected;
};

// Only the last component of the suggested name is kept. When that component is empty, `.` or
// `..`, the name becomes `download`. A backslash is no separator, so `a\b.pdf` stays one name.
TEST(SafeDownloadName, KeepsOnlyASingleFileNameInsideTheFolder) {
  const NameCase cases[] = {
      {"plain name kept, UTF-8 intact", "合并后的文件.pdf", "合并后的文件.pdf"},
      {"directory part removed", "a/b/merged.pdf", "merged.pdf"},
      {"absolute path reduced to its name", "/etc/passwd", "passwd"},
      {"climbing out reduced to its name", "../../.bashrc", ".bashrc"},
      {"dot-dot alone becomes the fallback", "..", "download"},
      {"dot alone becomes the fallback", ".", "download"},
      {"empty becomes the fallback", "", "download"},
      {"trailing slash leaves nothing: fallback", "dir/", "download"},
      {"dot-dot after a slash: fallback", "x/..", "download"},
      {"a backslash is an ordinary character here", "a\\b.pdf", "a\\b.pdf"},
      {"dots inside a name are kept", "..hidden..pdf", "..hidden..pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(safeDownloadName(c.suggested), c.expected) << c.what;
}

struct FreeCase {
  const char* what;
  std::string name;
  std::set<std::string> existing;
  std::string expected;
};

// With `a.pdf` and `a (2).pdf` taken, the save lands on `a (1).pdf`. So numbers are tried upward
// from 1 and the first free one wins, not the one after the highest. Only a dot past the first
// character starts an extension, and only the last one.
TEST(DownloadSeries, NumbersTheNameUntilNothingIsThere) {
  const FreeCase cases[] = {
      {"free name used as is", "合并后的文件.pdf", {}, "合并后的文件.pdf"},
      {"taken name gets (1) before the extension",
       "合并后的文件.pdf",
       {"合并后的文件.pdf"},
       "合并后的文件 (1).pdf"},
      {"numbers count up past taken ones",
       "合并后的文件.pdf",
       {"合并后的文件.pdf", "合并后的文件 (1).pdf", "合并后的文件 (2).pdf"},
       "合并后的文件 (3).pdf"},
      {"a gap is filled first", "a.pdf", {"a.pdf", "a (2).pdf"}, "a (1).pdf"},
      {"no extension: number at the end", "README", {"README"}, "README (1)"},
      {"leading dot is not an extension", ".profile", {".profile"}, ".profile (1)"},
      {"only the last extension moves", "x.tar.gz", {"x.tar.gz"}, "x.tar (1).gz"},
  };
  for (const auto& c : cases) {
    const ScratchFolder folder;
    // Each existing file holds text naming it, so any overwrite shows as changed text below.
    for (const auto& name : c.existing) writeFile(folder.path / name, "existing " + name);
    EXPECT_EQ(save(folder.path, c.name, kNameMax), folder.path / c.expected) << c.what;
    for (const auto& name : c.existing) EXPECT_EQ(readFile(folder.path / name), "existing " + name) << c.what;
    EXPECT_EQ(readFile(folder.path / c.expected), "saved") << c.what;
  }
}

// Byte lengths below count UTF-8: 合 and 文 are 3 bytes, 𝄞 is 4.
struct FitCase {
  const char* what;
  std::string name;
  std::size_t maxBytes;
  std::string expected;
};

// Worked numbers at 12 bytes: `.pdf` takes 4 and leaves 8 for the stem, so `abcdefghijklmn`
// becomes `abcdefgh`. `合并` is 6 bytes and a third character would need 9. At 11 bytes, `ab𝄞` is 6
// and a second 𝄞 would need 10. An 18-byte extension cannot fit, so the whole name is cut at 12.
// At 255 bytes, 83 characters of 文 make 249, and an 84th would pass 251.
TEST(DownloadSeries, CutsALongStemOnACharacterBoundaryAndKeepsTheExtension) {
  const FitCase cases[] = {
      {"a name that fits is kept", "abcdefgh.pdf", 12, "abcdefgh.pdf"},
      {"the stem is cut, the extension kept", "abcdefghijklmn.pdf", 12, "abcdefgh.pdf"},
      {"no cut inside a 3-byte character", "合并后的文件.pdf", 12, "合并.pdf"},
      {"no cut inside a 4-byte character", "ab𝄞𝄞.pdf", 11, "ab𝄞.pdf"},
      {"no extension: the end is cut", "abcdefghijklmn", 12, "abcdefghijkl"},
      {"a leading dot is no extension", ".abcdefghijklmn", 12, ".abcdefghijk"},
      {"an extension that leaves the stem nothing is cut as part of the name", "a.verylongextension", 12,
       "a.verylongex"},
      {"only the last extension is kept whole", "abcdefghij.tar.gz", 12, "abcdefghi.gz"},
      {"the file system's limit, 255 bytes", std::string(100 * 3, 'x') + ".pdf", 255,
       std::string(251, 'x') + ".pdf"},
      {"255 bytes of Chinese", repeat("文", 100) + ".pdf", 255, repeat("文", 83) + ".pdf"},
  };
  for (const auto& c : cases) {
    const std::string fitted = numberedDownloadName(c.name, 0, c.maxBytes);
    EXPECT_EQ(fitted, c.expected) << c.what;
    EXPECT_LE(fitted.size(), c.maxBytes) << c.what;
  }
}

// At 12 bytes, ` (1)` takes 4 and `.pdf` 4, leaving 4 for the stem, while ` (10)` takes 5 and
// leaves 3. The Chinese stem keeps one 3-byte character. Without room for the extension, the name
// is cut to 8 bytes and the number goes at the end. The existing files hold the fitted names, so
// the plain fitted name is always taken and claim must number it.
TEST(DownloadSeries, NumberedNamesFitTooAndStayDistinct) {
  const FreeCase cases[] = {
      {"the number takes its room from the stem", "abcdefghijklmn.pdf", {"abcdefgh.pdf"}, "abcd (1).pdf"},
      {"a two-digit number takes more",
       "abcdefghijklmn.pdf",
       {"abcdefgh.pdf", "abcd (1).pdf", "abcd (2).pdf", "abcd (3).pdf", "abcd (4).pdf", "abcd (5).pdf",
        "abcd (6).pdf", "abcd (7).pdf", "abcd (8).pdf", "abcd (9).pdf"},
       "abc (10).pdf"},
      {"Chinese stem cut on a boundary before the number", "合并后的文件.pdf", {"合并.pdf"}, "合 (1).pdf"},
      {"no room for the extension: the name is cut before the number",
       "a.verylongextension",
       {"a.verylongex"},
       "a.verylo (1)"},
  };
  for (const auto& c : cases) {
    const ScratchFolder folder;
    for (const auto& name : c.existing) writeFile(folder.path / name, "existing");
    // Saved under a 12-byte limit; the claimed name must stay within it too.
    const std::filesystem::path got = save(folder.path, c.name, 12);
    EXPECT_EQ(got, folder.path / c.expected) << c.what;
    EXPECT_LE(got.filename().string().size(), 12u) << c.what;
  }
}

}  // namespace
}  // namespace qw::shell
