// Where a page-started download is written: the page's suggested name made
// safe as a single file name that the file system takes, and a name no
// existing file has. Pure and platform-neutral; safe from any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace qw::shell {

// Used when a suggested name leaves nothing usable ("", ".", "..").
inline constexpr std::string_view kFallbackDownloadName = "download";

// The suggested name comes from the page: keep only what follows its last
// '/', so it can never leave the download folder.
std::string safeDownloadName(std::string_view suggested);

// `folder / name` if nothing exists there, else the first free of
// "stem (1).ext", "stem (2).ext", ... (the extension is the part from the
// last '.', unless that dot starts the name). Each name is fitted to
// `maxBytes`, the file system's longest name: the stem is cut on a UTF-8
// character boundary, the number and the extension are kept whole; an
// extension that leaves no room for a character of the stem is cut with it.
std::filesystem::path freeDownloadPath(const std::filesystem::path& folder, std::string_view name,
                                       std::size_t maxBytes,
                                       const std::function<bool(const std::filesystem::path&)>& exists);

}  // namespace qw::shell
