// From request address to asset name, and from name to key.
#include <gtest/gtest.h>

#include <string>

#include "host/assets/request_path.h"

namespace qw::assets {
namespace {

// The prefix that assetNameFromAddress strips; the last two cases show that an address not
// starting with it gets the start page.
constexpr std::string_view kOrigin = "quirewell://localhost";

// A bare origin or a lone "/" becomes index.html. "//" gives an empty name, so the start page is
// chosen only from those two forms and not from a name that turns empty later. The address is cut
// at the first '?' or '#', whichever comes first. At most one trailing slash goes, before escapes
// are decoded, which is why "/a%2F" keeps its decoded slash. Escapes that are not '%' plus two hex
// digits stay as text.
TEST(AssetName, FromRequestAddress) {
  const struct {
    const char* why;
    std::string address;
    std::string name;
  } cases[] = {
      {"the bare origin is the start page", std::string(kOrigin), "index.html"},
      {"the root is the start page", std::string(kOrigin) + "/", "index.html"},
      {"a plain path loses its leading slash", std::string(kOrigin) + "/app.js", "app.js"},
      {"query and fragment are cut", std::string(kOrigin) + "/app.js?v=2#top", "app.js"},
      {"a fragment first cuts there", std::string(kOrigin) + "/app.js#a?b", "app.js"},
      {"one trailing slash goes", std::string(kOrigin) + "/vendor/pdf.min.js/", "vendor/pdf.min.js"},
      {"only one trailing slash goes", std::string(kOrigin) + "/vendor//", "vendor/"},
      {"two slashes leave an empty name", std::string(kOrigin) + "//", ""},
      {"percent escapes decode", std::string(kOrigin) + "/vendor%5Cpdf.min.js", "vendor\\pdf.min.js"},
      {"escapes decode in either case", std::string(kOrigin) + "/%2e%2E/app.js", "../app.js"},
      {"an escaped slash is decoded after the trailing-slash step", std::string(kOrigin) + "/a%2F", "a/"},
      {"'%' without two hex digits stays", std::string(kOrigin) + "/%zz%4", "%zz%4"},
      {"'%' at the very end stays", std::string(kOrigin) + "/a%", "a%"},
      {"invalid UTF-8 becomes U+FFFD", std::string(kOrigin) + "/%FF.js", "\xEF\xBF\xBD.js"},
      {"valid UTF-8 passes", std::string(kOrigin) + "/%E5%90%88.pdf", "\xE5\x90\x88.pdf"},
      {"an address on another origin is the start page", "http://elsewhere/app.js", "index.html"},
      {"a path without the origin is the start page", "/app.js", "index.html"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(assetNameFromAddress(kOrigin, c.address), c.name) << c.why;
  }
}

// The name is split on both '/' and '\\' and rebuilt with '/'. Empty and "." parts are dropped and
// ".." stays as text. A Windows prefix (drive, share, device or verbatim) is kept whole as the
// first part. For example, "c:app.js" splits into the prefix "c:" and "app.js", giving
// "/c:/app.js". "//server" has no share name after the server, so it is read as plain separators.
TEST(AssetKey, FromNameReadAsWindowsPath) {
  const struct {
    const char* why;
    std::string name;
    std::string key;
  } cases[] = {
      {"a file", "app.js", "/app.js"},
      {"a nested file", "vendor/pdf.min.js", "/vendor/pdf.min.js"},
      {"backslash separates", "vendor\\pdf.min.js", "/vendor/pdf.min.js"},
      {"empty components go", "vendor//pdf.min.js", "/vendor/pdf.min.js"},
      {"a leading separator goes", "/app.js", "/app.js"},
      {"dot components go", "./vendor/./pdf.min.js", "/vendor/pdf.min.js"},
      {"dot-dot stays unresolved", "../app.js", "/../app.js"},
      {"dot-dot inside stays", "vendor/../app.js", "/vendor/../app.js"},
      {"nothing is the root", "", "/"},
      {"only separators are the root", "/\\/", "/"},
      {"letter case stays", "APP.JS", "/APP.JS"},
      {"a drive prefix stays as text", "C:/app.js", "/C:/app.js"},
      {"a drive-relative name keeps its prefix", "c:app.js", "/c:/app.js"},
      {"a share prefix stays as text", "\\\\server\\share\\app.js", "/\\\\server\\share/app.js"},
      {"a share prefix with slashes", "//server/share/app.js", "///server/share/app.js"},
      {"a device prefix stays as text", "\\\\.\\app.js", "/\\\\.\\app.js"},
      {"a device prefix with slashes", "//./app.js", "///./app.js"},
      {"a verbatim prefix stays as text", "\\\\?\\app.js", "/\\\\?\\app.js"},
      {"a verbatim drive", "\\\\?\\C:\\app.js", "/\\\\?\\C:/app.js"},
      {"a verbatim share", "\\\\?\\UNC\\srv\\sh\\app.js", "/\\\\?\\UNC\\srv\\sh/app.js"},
      {"two separators without a share are no prefix", "//server", "/server"},
      {"a colon after more than a letter is no prefix", "ab:c/d:e", "/ab:c/d:e"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(assetKeyFromName(c.name), c.key) << c.why;
  }
}

}  // namespace
}  // namespace qw::assets
