// The unfinished file a download is written into and the rename that gives
// it its final name: whatever stands at a name (a file, a link, a dangling
// link, a folder) is never replaced or written through, by either way of
// taking the name.
#include "host/shell/download_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <string>

#include "host/shell/download_name.h"

namespace qw::shell {
namespace {

namespace fs = std::filesystem;

// A new empty folder under the system temporary directory, made by mkdtemp filling in the XXXXXX
// of the template. It is removed with everything in it at scope end, so each test starts with
// nothing beside its own files.
struct ScratchFolder {
  fs::path path;
  ScratchFolder() {
    std::string tmpl = (fs::temp_directory_path() / "qw-part-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~ScratchFolder() { fs::remove_all(path); }
};

void writeFile(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

std::string readFile(const fs::path& p) {
  std::ifstream in(p);
  // Reads the whole file as bytes; a file that cannot be opened reads as the empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Names in `folder` that mark an unfinished file.
int partFiles(const fs::path& folder) {
  int count = 0;
  // Counts direct entries only, by name suffix, so a fresh unfinished file and a leftover one are
  // both counted.
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().ends_with(kPartSuffix)) ++count;
  return count;
}

PartFile makePart(const fs::path& folder, const std::string& name) {
  // 255 is the byte limit for the unfinished file's name. A failure throws with the error number,
  // which ends the calling test there.
  auto part = PartFile::create(folder, name, 255);
  if (!part) throw std::runtime_error("create failed: " + std::to_string(part.error()));
  return std::move(part).value();
}

TEST(PartDownloadName, SaysUnfinishedAndFitsTheFileSystem) {
  struct Case {
    const char* what;
    std::string name;
    std::size_t maxBytes;
    std::string expected;
  } const cases[] = {
      {"the final name, the tag, then .part", "合并后的文件.pdf", 255, "合并后的文件.pdf.abc123.part"},
      {"a long name is cut to make room", "abcdefghij.pdf", 20, "abcdefgh.abc123.part"},
      {"never inside a 3-byte character", "合并后的文件.pdf", 20, "合并.abc123.part"},
      {"no room for the name at all", "abcdefghij.pdf", 12, ".abc123.part"},
  };
  // Worked numbers: with 20 bytes the tag and suffix `.abc123.part` take 12, leaving 8 for the
  // name. So `abcdefghij.pdf` keeps `abcdefgh`, and the Chinese name keeps two 3-byte characters
  // (6 bytes), since a third would need 9. With 12 bytes nothing is left for the name. Unlike the
  // final name, no extension is kept whole here.
  for (const auto& c : cases) {
    const std::string got = partDownloadName(c.name, "abc123", c.maxBytes);
    EXPECT_EQ(got, c.expected) << c.what;
    EXPECT_LE(got.size(), c.maxBytes) << c.what;
  }
}

// Two creates for one final name must give distinct paths side by side, each a real empty file and
// not a link, while wanted() gives the final name both aim at.
TEST(PartFile, IsMadeAnewInTheFolderForEachSaveOfOneName) {
  const ScratchFolder folder;
  PartFile first = makePart(folder.path, "a.pdf");
  PartFile second = makePart(folder.path, "a.pdf");
  EXPECT_NE(first.path(), second.path());
  for (const PartFile* part : {&first, &second}) {
    EXPECT_EQ(part->path().parent_path(), folder.path);
    EXPECT_TRUE(part->path().filename().string().starts_with("a.pdf."));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(part->path())));
    EXPECT_EQ(fs::file_size(part->path()), 0u);
  }
  EXPECT_EQ(first.wanted(), folder.path / "a.pdf");
  EXPECT_EQ(partFiles(folder.path), 2);
}

TEST(PartFile, CannotBeMadeInAFolderThatIsNone) {
  const ScratchFolder folder;
  writeFile(folder.path / "file", "x");
  // The folder argument names a regular file, so creation fails with ENOTDIR and that file keeps
  // its text.
  auto part = PartFile::create(folder.path / "file", "a.pdf", 255);
  ASSERT_FALSE(part.ok());
  EXPECT_EQ(part.error(), ENOTDIR);
  EXPECT_EQ(readFile(folder.path / "file"), "x");
}

// What may stand at the final name; each is left as it was.
struct Occupant {
  const char* what;
  std::function<void(const fs::path& at, const fs::path& outside)> make;
  std::function<void(const fs::path& at, const fs::path& outside)> check;
};

// Links point at `outside` in a second scratch folder, so writing through a link would show up
// there. For the dangling link, `outside` must still not exist afterwards, which shows nothing
// created the link's target.
std::vector<Occupant> occupants() {
  return {
      {"a file", [](const fs::path& at, const fs::path&) { writeFile(at, "kept"); },
       [](const fs::path& at, const fs::path&) { EXPECT_EQ(readFile(at), "kept"); }},
      {"a link to a file outside the folder",
       [](const fs::path& at, const fs::path& outside) {
         writeFile(outside, "outside");
         fs::create_symlink(outside, at);
       },
       [](const fs::path& at, const fs::path& outside) {
         EXPECT_TRUE(fs::is_symlink(at));
         EXPECT_EQ(readFile(outside), "outside");
       }},
      {"a dangling link",
       [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside, at); },
       [](const fs::path& at, const fs::path& outside) {
         EXPECT_TRUE(fs::is_symlink(at));
         EXPECT_FALSE(fs::exists(fs::symlink_status(outside)));
       }},
      {"a folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); },
       [](const fs::path& at, const fs::path&) { EXPECT_TRUE(fs::is_empty(at)); }},
  };
}

TEST(PartFile, TakesTheNextFreeNameAndLeavesWhateverStandsAtTheName) {
  // Each way of claiming meets each occupant in fresh folders. Each must move on to `a (1).pdf`
  // holding the written text, leave the occupant as its check expects, and leave no unfinished
  // file.
  for (const auto take : {PartFile::Take::Rename, PartFile::Take::Link}) {
    const char* how = take == PartFile::Take::Rename ? "rename" : "link";
    for (const auto& occupant : occupants()) {
      const ScratchFolder folder;
      const ScratchFolder elsewhere;
      const fs::path outside = elsewhere.path / "target";
      PartFile part = makePart(folder.path, "a.pdf");
      writeFile(part.path(), "merged");
      // Appears after the unfinished file was made, as another program's save would.
      occupant.make(folder.path / "a.pdf", outside);
      auto saved = part.claimBy(take);
      ASSERT_TRUE(saved.ok()) << how << ", " << occupant.what << ": " << saved.error();
      EXPECT_EQ(saved.value(), folder.path / "a (1).pdf") << how << ", " << occupant.what;
      EXPECT_EQ(readFile(saved.value()), "merged") << how << ", " << occupant.what;
      occupant.check(folder.path / "a.pdf", outside);
      EXPECT_EQ(partFiles(folder.path), 0) << how << ", " << occupant.what;
    }
  }
}

TEST(PartFile, RefusesTheNameToAFileThatIsNotTheOneItMade) {
  const ScratchFolder folder;
  PartFile part = makePart(folder.path, "a.pdf");
  // The unfinished file is swapped for another at the same path, so the name matches but the file
  // is not the one PartFile made. claim must refuse with kPartReplaced and take no final name, and
  // discard must not delete the other file.
  fs::remove(part.path());
  writeFile(part.path(), "someone else's");
  auto saved = part.claim();
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), kPartReplaced);
  EXPECT_FALSE(fs::exists(folder.path / "a.pdf"));
  part.discard();
  EXPECT_EQ(readFile(part.path()), "someone else's");
}

TEST(PartFile, DiscardedOrDroppedLeavesNothingBehind) {
  const ScratchFolder folder;
  {
    PartFile part = makePart(folder.path, "a.pdf");
    writeFile(part.path(), "half");
    // Discarding twice must be harmless, and a discarded part can no longer be claimed.
    part.discard();
    part.discard();
    EXPECT_FALSE(part.claim().ok());
  }
  { PartFile dropped = makePart(folder.path, "b.pdf"); }
  EXPECT_TRUE(fs::is_empty(folder.path));
}

TEST(PartFile, NamesTheErrorThatWritingTheRestGets) {
  const ScratchFolder folder;
  PartFile part = makePart(folder.path, "a.pdf");
  writeFile(part.path(), "0123456789");
  // With no size limit in the way, writeError gives 0.
  EXPECT_EQ(part.writeError(100), 0);

  // A file size limit stands in for a full disk: the kernel refuses the
  // write past it with EFBIG once SIGXFSZ is ignored.
  struct rlimit before;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // SIGXFSZ is ignored because its default action ends the process instead of letting the write
  // fail.
  auto* oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  small.rlim_cur = 200;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const int code = part.writeError(1000);
  ::setrlimit(RLIMIT_FSIZE, &before);
  ::signal(SIGXFSZ, oldHandler);
  // The code is kept and the old limit and handler are restored before it is checked, so later
  // tests run without the limit whatever the result.
  EXPECT_EQ(code, EFBIG);
  part.discard();
  // Discard after the failed write still leaves the folder empty.
  EXPECT_TRUE(fs::is_empty(folder.path));
}

}  // namespace
}  // namespace qw::shell
