/*
 * Creates a download's unfinished file exclusively under a random-tagged name, keeps both the
 * folder and the file open, and later gives the file its final name or removes it. The folder
 * descriptor anchors every *at call, and the file descriptor identifies the file by device and
 * inode, so stillOurs() can tell whether the unfinished name still holds it. Calls go create, then
 * claim or discard; both close the descriptors, after which claimBy and writeError answer EBADF
 * and discard does nothing. writeError probes the disk by appending zeros at the file's end.
 */
#include "host/shell/download_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "host/shell/download_name.h"

namespace qw::shell {
namespace {

constexpr std::size_t kTagLength = 6;
constexpr int kCreateTries = 100;
constexpr std::uint64_t kProbeLimit = 1 << 20;

// Six letters or digits from the kernel's random source; "" if it fails.
std::string randomTag() {
  static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::array<unsigned char, kTagLength> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    filled += static_cast<std::size_t>(got);
  }
  std::string tag;
  // Each byte picks a character by its remainder: byte 40 gives 40 % 36 = 4, the letter 'e'.
  for (const unsigned char b : bytes) tag.push_back(kAlphabet[b % kAlphabet.size()]);
  return tag;
}

}  // namespace

Result<PartFile, int> PartFile::create(const std::filesystem::path& folder, std::string_view name,
                                       std::size_t maxBytes) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return Err{errno};
  // Only a name clash (EEXIST) draws a new tag; after 100 clashes the error is EEXIST.
  for (int attempt = 0; attempt < kCreateTries; ++attempt) {
    const std::string tag = randomTag();
    if (tag.empty()) {
      const int code = errno;
      ::close(dir);
      return Err{code};
    }
    std::string part = partDownloadName(name, tag, maxBytes);
    const int fd = ::openat(dir, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return PartFile(dir, fd, folder, std::string(name), std::move(part), maxBytes);
    if (errno != EEXIST) {
      const int code = errno;
      ::close(dir);
      return Err{code};
    }
  }
  ::close(dir);
  return Err{EEXIST};
}

PartFile::PartFile(int dir, int fd, std::filesystem::path folder, std::string name, std::string part,
                   std::size_t maxBytes)
    : dir_(dir),
      fd_(fd),
      folder_(std::move(folder)),
      name_(std::move(name)),
      part_(std::move(part)),
      maxBytes_(maxBytes) {}

// The moved-from object keeps -1 in both descriptors, so its destructor's discard() touches
// nothing.
PartFile::PartFile(PartFile&& other) noexcept
    : dir_(std::exchange(other.dir_, -1)),
      fd_(std::exchange(other.fd_, -1)),
      folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      part_(std::move(other.part_)),
      maxBytes_(other.maxBytes_) {}

PartFile::~PartFile() { discard(); }

bool PartFile::stillOurs() const {
  struct stat ours;
  struct stat there;
  if (fd_ < 0 || ::fstat(fd_, &ours) != 0) return false;
  // Without following links, a symlink or other file put at the name has its own inode and does
  // not match.
  if (::fstatat(dir_, part_.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return ours.st_dev == there.st_dev && ours.st_ino == there.st_ino;
}

void PartFile::close() {
  if (fd_ >= 0) ::close(fd_);
  if (dir_ >= 0) ::close(dir_);
  fd_ = dir_ = -1;
}

Result<std::filesystem::path, int> PartFile::claim() {
  auto taken = claimBy(Take::Rename);
  // EINVAL: the file system takes no rename flags (some network and FUSE ones).
  if (!taken && (taken.error() == EINVAL || taken.error() == ENOSYS)) return claimBy(Take::Link);
  return taken;
}

Result<std::filesystem::path, int> PartFile::claimBy(Take how) {
  if (fd_ < 0) return Err{EBADF};
  // Only the file we made and someone else wrote (WebKit) may take the name.
  if (!stillOurs()) return Err{kPartReplaced};
  // The loop ends only on success or on an error other than EEXIST: with "a.txt" taken, n = 1
  // tries "a (1).txt".
  for (unsigned n = 0;; ++n) {
    const std::string candidate = numberedDownloadName(name_, n, maxBytes_);
    const int done = how == Take::Rename
                         ? ::renameat2(dir_, part_.c_str(), dir_, candidate.c_str(), RENAME_NOREPLACE)
                         : ::linkat(dir_, part_.c_str(), dir_, candidate.c_str(), 0);
    if (done != 0) {
      if (errno == EEXIST) continue;  // taken, perhaps a moment ago: the next number
      return Err{errno};
    }
    // The link left the file under both names; removing the unfinished one leaves only the final
    // name.
    if (how == Take::Link) ::unlinkat(dir_, part_.c_str(), 0);
    std::filesystem::path final = folder_ / candidate;
    // Closing marks the object done, so the destructor's discard() removes nothing.
    close();
    return final;
  }
}

void PartFile::discard() {
  if (fd_ < 0) return;
  if (stillOurs()) ::unlinkat(dir_, part_.c_str(), 0);
  close();
}

int PartFile::writeError(std::uint64_t missing) {
  if (fd_ < 0) return EBADF;
  struct stat st;
  if (::fstat(fd_, &st) != 0) return errno;
  // A missing of 0 still writes 1 byte, and 5 MiB is cut to 1 MiB. The buffer is at most 64 KiB,
  // so 1 MiB goes in 16 writes.
  std::uint64_t left = std::min(std::max<std::uint64_t>(missing, 1), kProbeLimit);
  std::vector<char> zeros(static_cast<std::size_t>(std::min<std::uint64_t>(left, 64 * 1024)));
  off_t at = st.st_size;
  while (left > 0) {
    const ssize_t put = ::pwrite(fd_, zeros.data(),
                                 static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size())), at);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    if (put == 0) return ENOSPC;  // nothing more goes in
    left -= static_cast<std::uint64_t>(put);
    at += put;
  }
  // A full disk can also show only when the data is written out.
  if (::fsync(fd_) != 0) return errno;
  return 0;
}

}  // namespace qw::shell
