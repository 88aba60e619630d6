// What a page-started download is called: the page's suggested name made
// safe as a single file name that the file system takes, the numbered series
// tried when that name is taken, and the name of the unfinished file it is
// written into first. Pure and platform-neutral; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qw::shell {

// Used when a suggested name leaves nothing usable ("", ".", "..").
inline constexpr std::string_view kFallbackDownloadName = "download";

// The suggested name comes from the page: keep only what follows its last
// '/', so it can never leave the download folder.
std::string safeDownloadName(std::string_view suggested);

// The n-th name of the series a download tries: `name` itself for 0, then
// "stem (1).ext", "stem (2).ext", ... (the extension is the part from the
// last '.', unless that dot starts the name). Fitted to `maxBytes`, the file
// system's longest name: the stem is cut on a UTF-8 character boundary, the
// number and the extension are kept whole; an extension that leaves no room
// for a character of the stem is cut with it.
std::string numberedDownloadName(std::string_view name, unsigned n, std::size_t maxBytes);

// The unfinished file's name: "name.TAG.part", the name cut on a character
// boundary so that the whole fits `maxBytes`. `tag` tells apart the
// unfinished files of saves under one name.
inline constexpr std::string_view kPartSuffix = ".part";
std::string partDownloadName(std::string_view name, std::string_view tag, std::size_t maxBytes);

}  // namespace qw::shell
