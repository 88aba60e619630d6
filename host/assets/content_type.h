// The content-type finder for served assets: names ending ".svg" by extension,
// everything else by leading bytes first (a fixed-order table of file
// signatures, first match wins), then by extension. Pure; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qw::assets {

std::string_view findContentType(std::span<const std::uint8_t> body, std::string_view name) noexcept;

// The two halves, for tests and for callers that have only one of the inputs.
// sniffContentType gives "" when no signature matches.
std::string_view sniffContentType(std::span<const std::uint8_t> body) noexcept;
std::string_view contentTypeByExtension(std::string_view name) noexcept;

// The number of signatures in the table.
std::size_t fileSignatureCount() noexcept;

}  // namespace qw::assets
