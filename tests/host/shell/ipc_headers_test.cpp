// What the IPC scheme reads off a request's headers: each header whole, a
// repeated one as HTTP reads it, so nothing beside or after the key can let
// a wrong key pass.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/shell/backend.h"

namespace qw::shell {
namespace {

// A fixed key that the tests only compare as text.
constexpr const char* kKey = "7f3a9c2e51d04b8a96e1c0f2a4b6d8e07f3a9c2e51d04b8a96e1c0f2a4b6d8e0";

// invokeKey and command are nullopt when their header is absent, and origin defaults to empty.
struct HeadersRow {
  const char* what;
  std::vector<std::pair<std::string, std::string>> lines;
  std::optional<std::string> invokeKey;
  std::optional<std::string> command = std::nullopt;
  std::string origin = {};
};

// Header names match in any case. A value comes back exactly as sent: no trimming, no
// percent-decoding and no cut at a space or odd byte. Repeated headers are joined with `, ` in the
// order sent. So a correct key with anything after it, or beside a second key header, never reads
// as the bare key and cannot compare equal to it.
TEST(IpcHeaders, ReadsEachHeaderWholeAndARepeatedOneAsHttpDoes) {
  const std::string key(kKey);
  const HeadersRow rows[] = {
      {"no headers at all", {}, std::nullopt},
      {"the key alone", {{"Quirewell-Invoke-Key", key}}, key},
      {"the name in another case", {{"quirewell-invoke-key", key}}, key},
      {"the key, a space and more", {{"Quirewell-Invoke-Key", key + " garbage"}}, key + " garbage"},
      {"the key and a Latin-1 byte", {{"Quirewell-Invoke-Key", key + "\xE9"}}, key + "\xE9"},
      {"the key and an escaped NUL, not decoded", {{"Quirewell-Invoke-Key", key + "%00"}}, key + "%00"},
      {"an empty key header", {{"Quirewell-Invoke-Key", ""}}, ""},
      {"the key, then a wrong one", {{"Quirewell-Invoke-Key", key}, {"Quirewell-Invoke-Key", "wrong"}},
       key + ", wrong"},
      {"a wrong key, then the key", {{"Quirewell-Invoke-Key", "wrong"}, {"Quirewell-Invoke-Key", key}},
       "wrong, " + key},
      {"the key twice", {{"Quirewell-Invoke-Key", key}, {"Quirewell-Invoke-Key", key}}, key + ", " + key},
      {"command and origin beside the key",
       {{"Quirewell-Invoke-Key", key}, {"Quirewell-Command", "plugin%3Aa%7Cb"}, {"Origin", "quirewell://localhost"}},
       key, "plugin%3Aa%7Cb", "quirewell://localhost"},
      {"a command sent twice is one text", {{"Quirewell-Command", "a"}, {"Quirewell-Command", "b"}}, std::nullopt,
       "a, b"},
  };
  for (const auto& row : rows) {
    SoupHeadersPtr headers(soup_message_headers_new(SOUP_MESSAGE_HEADERS_REQUEST));
    // Appending keeps earlier values, so a repeated name stays repeated.
    for (const auto& [name, value] : row.lines) soup_message_headers_append(headers.get(), name.c_str(), value.c_str());
    const IpcHeaders read = readIpcHeaders(headers.get());
    EXPECT_EQ(read.invokeKey, row.invokeKey) << row.what;
    EXPECT_EQ(read.command, row.command) << row.what;
    EXPECT_EQ(read.origin, row.origin) << row.what;
  }
}

TEST(IpcHeaders, ARequestWithoutHeadersCarriesNothing) {
  // Null headers give the same empty result as a request without these headers.
  const IpcHeaders read = readIpcHeaders(nullptr);
  EXPECT_EQ(read.invokeKey, std::nullopt);
  EXPECT_EQ(read.command, std::nullopt);
  EXPECT_EQ(read.origin, "");
}

}  // namespace
}  // namespace qw::shell
