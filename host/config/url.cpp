#include "host/config/url.h"

#include <uriparser/Uri.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "host/runtime/fatal.h"

namespace qw {
namespace {

std::string range(const UriTextRangeA& r) {
  if (r.first == nullptr || r.afterLast == nullptr) return {};
  return std::string(r.first, r.afterLast);
}

// uriparser answers a refused allocation with URI_ERROR_MALLOC alone; this
// manager sits in front of the real one (or the C library's) and keeps the
// size that was refused, for the memory report.
struct Recorder {
  UriMemoryManager* backend = nullptr;  // null: the C library
  std::size_t refused = 0;
};

Recorder& recorder(UriMemoryManager* memory) { return *static_cast<Recorder*>(memory->userData); }

std::size_t product(std::size_t count, std::size_t size) {
  std::size_t bytes = 0;
  return __builtin_mul_overflow(count, size, &bytes) ? std::numeric_limits<std::size_t>::max() : bytes;
}

void* noted(Recorder& r, void* block, std::size_t bytes) {
  if (block == nullptr && bytes != 0) r.refused = bytes;
  return block;
}

void* recordMalloc(UriMemoryManager* memory, std::size_t size) {
  Recorder& r = recorder(memory);
  return noted(r, r.backend ? r.backend->malloc(r.backend, size) : std::malloc(size), size);
}

void* recordCalloc(UriMemoryManager* memory, std::size_t count, std::size_t size) {
  Recorder& r = recorder(memory);
  return noted(r, r.backend ? r.backend->calloc(r.backend, count, size) : std::calloc(count, size),
               product(count, size));
}

void* recordRealloc(UriMemoryManager* memory, void* block, std::size_t size) {
  Recorder& r = recorder(memory);
  return noted(r, r.backend ? r.backend->realloc(r.backend, block, size) : std::realloc(block, size), size);
}

void* recordReallocarray(UriMemoryManager* memory, void* block, std::size_t count, std::size_t size) {
  Recorder& r = recorder(memory);
  return noted(r,
               r.backend ? r.backend->reallocarray(r.backend, block, count, size)
                         : ::reallocarray(block, count, size),
               product(count, size));
}

void recordFree(UriMemoryManager* memory, void* block) {
  Recorder& r = recorder(memory);
  if (r.backend) {
    r.backend->free(r.backend, block);
  } else {
    std::free(block);
  }
}

// The parsed URI's members, released through the manager that made them.
struct UriMembers {
  UriUriA uri{};
  UriMemoryManager* memory;

  explicit UriMembers(UriMemoryManager* m) : memory(m) {}
  UriMembers(const UriMembers&) = delete;
  UriMembers& operator=(const UriMembers&) = delete;
  ~UriMembers() { uriFreeUriMembersMmA(&uri, memory); }
};

constexpr unsigned int kNormaliseEverything = ~0u;

Result<Url, std::string> parse(std::string_view text, UriMemoryManager* backend) {
  Recorder recording{backend};
  UriMemoryManager memory{recordMalloc, recordCalloc, recordRealloc, recordReallocarray, recordFree, &recording};
  // Memory the parser cannot get is not a syntax error: it ends the process
  // as any other failed allocation does.
  auto check = [&](int status) {
    if (status == URI_ERROR_MALLOC) rt::allocationFailed(recording.refused);
    return status == URI_SUCCESS;
  };

  std::string input(text);
  UriMembers parsed(&memory);
  UriUriA* uri = &parsed.uri;
  const char* errorPos = nullptr;
  if (!check(uriParseSingleUriExMmA(uri, input.data(), input.data() + input.size(), &errorPos, &memory))) {
    auto offset = errorPos ? errorPos - input.c_str() : 0;
    return Err{"invalid URL '" + input + "' at offset " + std::to_string(offset)};
  }
  Url url;
  url.scheme = range(uri->scheme);
  if (url.scheme.empty()) return Err{"relative URL without a base: '" + input + "'"};
  std::transform(url.scheme.begin(), url.scheme.end(), url.scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (!check(uriNormalizeSyntaxExMmA(uri, kNormaliseEverything, &memory)))
    return Err{"cannot normalise URL '" + input + "'"};
  url.host = range(uri->hostText);
  url.port = range(uri->portText);
  // Characters appended rather than "/" + ... or = "/": GCC 12's -Wrestrict
  // misfires on both (GCC bugs 105329, 105651); keep this form while the
  // Debian compiler is GCC 12.
  for (auto* seg = uri->pathHead; seg != nullptr; seg = seg->next) {
    url.path += '/';
    url.path += range(seg->text);
  }
  if (url.path.empty() && !url.host.empty()) url.path += '/';
  int chars = 0;
  if (uriToStringCharsRequiredA(uri, &chars) != URI_SUCCESS) return Err{"cannot recompose URL '" + input + "'"};
  url.text.resize(static_cast<std::size_t>(chars) + 1);
  if (uriToStringA(url.text.data(), uri, chars + 1, nullptr) != URI_SUCCESS)
    return Err{"cannot recompose URL '" + input + "'"};
  url.text.resize(static_cast<std::size_t>(chars));
  return url;
}

}  // namespace

Result<Url, std::string> parseAbsoluteUrl(std::string_view text) { return parse(text, nullptr); }

Result<Url, std::string> parseAbsoluteUrl(std::string_view text, UriMemoryManagerStruct& memory) {
  return parse(text, &memory);
}

}  // namespace qw
