// Download destinations: the page's suggested name is untrusted, and an
// existing file is never overwritten.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/shell/download_name.h"

namespace qw::shell {
namespace {

// One row of the table: a label printed when the row fails, the name a page suggests, and the bare
// file name safeDownloadName must return for it.
struct NameCase {
  const char* what;
  std::string suggested;
  std::string expected;
};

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
  // The label is streamed into the failure message, so a failing row names itself, and EXPECT_EQ
  // does not stop the loop, so the rows after it still run.
  for (const auto& c : cases) EXPECT_EQ(safeDownloadName(c.suggested), c.expected) << c.what;
}

// Like NameCase, plus the names already present in the folder, given as bare file names without
// the folder.
struct FreeCase {
  const char* what;
  std::string name;
  std::set<std::string> existing;
  std::string expected;
};

TEST(FreeDownloadPath, NumbersTheNameUntilNothingIsThere) {
  const FreeCase cases[] = {
      {"free name used as is", "合并后的文件.pdf", {}, "合并后的文件.pdf"},
      {"taken name gets (1) before the extension", "合并后的文件.pdf", {"合并后的文件.pdf"}, "合并后的文件 (1).pdf"},
      {"numbers count up past taken ones",
       "合并后的文件.pdf",
       {"合并后的文件.pdf", "合并后的文件 (1).pdf", "合并后的文件 (2).pdf"},
       "合并后的文件 (3).pdf"},
      {"a gap is filled first", "a.pdf", {"a.pdf", "a (2).pdf"}, "a (1).pdf"},
      {"no extension: number at the end", "README", {"README"}, "README (1)"},
      {"leading dot is not an extension", ".profile", {".profile"}, ".profile (1)"},
      {"only the last extension moves", "x.tar.gz", {"x.tar.gz"}, "x.tar (1).gz"},
  };
  const std::filesystem::path folder = "/downloads";
  for (const auto& c : cases) {
    // freeDownloadPath asks this callback whether a candidate path is taken; it also checks that
    // every candidate sits directly in the folder, and answers from the row's set by file name
    // alone.
    const auto exists = [&](const std::filesystem::path& p) {
      EXPECT_EQ(p.parent_path(), folder) << c.what;
      return c.existing.count(p.filename().string()) > 0;
    };
    // The result must be the folder joined with the expected name: with "a.pdf" and "a (2).pdf"
    // taken, "a.pdf" must come back as /downloads/a (1).pdf.
    EXPECT_EQ(freeDownloadPath(folder, c.name, exists), folder / c.expected) << c.what;
  }
}

}  // namespace
}  // namespace qw::shell
