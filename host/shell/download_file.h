// The file a download is written into: made exclusively in the download
// folder under a name that says it is unfinished, and given its final name
// only once complete, by a rename that never replaces anything. POSIX only,
// no toolkit. One owner on one thread; the destructor removes an unfinished
// file that was neither claimed nor discarded.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/runtime/result.h"

namespace qw::shell {

// claim()'s error when the unfinished name no longer holds the file that
// create() made (someone replaced it): an errno value is never negative.
inline constexpr int kPartReplaced = -1;

class PartFile {
 public:
  // Makes "name.TAG.part" in `folder` with O_CREAT|O_EXCL|O_NOFOLLOW: never
  // an existing file, never through a link. `name` is the final name wanted,
  // already fitted to `maxBytes`. Fails with errno.
  static Result<PartFile, int> create(const std::filesystem::path& folder, std::string_view name,
                                      std::size_t maxBytes);

  PartFile(PartFile&& other) noexcept;
  PartFile& operator=(PartFile&&) = delete;
  ~PartFile();

  std::filesystem::path path() const { return folder_ / part_; }
  // The name that claim() tries first.
  std::filesystem::path wanted() const { return folder_ / name_; }

  // The complete file takes the first free name of the series (name, then
  // "stem (1).ext", ...), by renameat2 with RENAME_NOREPLACE, or link then
  // unlink where the file system lacks that. Fails with errno, or with
  // kPartReplaced when the unfinished name holds another file than ours.
  Result<std::filesystem::path, int> claim();

  // The two ways claim() takes a name; claim() uses Rename and falls back to
  // Link. Public so that each can be tested on its own.
  enum class Take { Rename, Link };
  Result<std::filesystem::path, int> claimBy(Take how);

  // Removes the unfinished file if its name still holds ours. Idempotent.
  void discard();

  // After another writer failed on this file: the errno that writing the
  // `missing` bytes (at most 1 MiB of them) at its end gets now, 0 if the
  // write goes through. Whatever was written is discarded with the file.
  int writeError(std::uint64_t missing);

 private:
  PartFile(int dir, int fd, std::filesystem::path folder, std::string name, std::string part,
           std::size_t maxBytes);
  bool stillOurs() const;
  void close();

  int dir_ = -1;  // the folder, for the *at calls
  int fd_ = -1;   // the file we made, kept open to know it by its inode
  std::filesystem::path folder_;
  std::string name_;
  std::string part_;
  std::size_t maxBytes_ = 0;
};

}  // namespace qw::shell
