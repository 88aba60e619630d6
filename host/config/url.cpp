#include "host/config/url.h"

#include <uriparser/Uri.h>

#include <algorithm>
#include <memory>

namespace qw {
namespace {

std::string range(const UriTextRangeA& r) {
  if (r.first == nullptr || r.afterLast == nullptr) return {};
  return std::string(r.first, r.afterLast);
}

struct UriDeleter {
  void operator()(UriUriA* uri) const {
    uriFreeUriMembersA(uri);
    delete uri;
  }
};
using UriHandle = std::unique_ptr<UriUriA, UriDeleter>;

}  // namespace

Result<Url, std::string> parseAbsoluteUrl(std::string_view text) {
  std::string input(text);
  UriHandle uri(new UriUriA{});
  const char* errorPos = nullptr;
  if (uriParseSingleUriA(uri.get(), input.c_str(), &errorPos) != URI_SUCCESS) {
    auto offset = errorPos ? errorPos - input.c_str() : 0;
    return Err{"invalid URL '" + input + "' at offset " + std::to_string(offset)};
  }
  Url url;
  url.scheme = range(uri->scheme);
  if (url.scheme.empty()) return Err{"relative URL without a base: '" + input + "'"};
  std::transform(url.scheme.begin(), url.scheme.end(), url.scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (uriNormalizeSyntaxA(uri.get()) != URI_SUCCESS) return Err{"cannot normalise URL '" + input + "'"};
  url.host = range(uri->hostText);
  url.port = range(uri->portText);
  for (auto* seg = uri->pathHead; seg != nullptr; seg = seg->next) url.path += "/" + range(seg->text);
  if (url.path.empty() && !url.host.empty()) url.path = "/";
  int chars = 0;
  if (uriToStringCharsRequiredA(uri.get(), &chars) != URI_SUCCESS) return Err{"cannot recompose URL '" + input + "'"};
  url.text.resize(static_cast<std::size_t>(chars) + 1);
  if (uriToStringA(url.text.data(), uri.get(), chars + 1, nullptr) != URI_SUCCESS)
    return Err{"cannot recompose URL '" + input + "'"};
  url.text.resize(static_cast<std::size_t>(chars));
  return url;
}

}  // namespace qw
