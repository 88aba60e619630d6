/*
 * Helpers for the asset tests. They turn text into bytes, read front-end files under the
 * QW_FRONTEND_DIR_PATH directory, list the six table keys, compress with Brotli, and serve bytes
 * from a map through a provider that records every key it is asked for.
 */
#include "tests/host/assets/test_support.h"

#include <brotli/encode.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qw::assets::testing {

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes frontendFile(std::string_view key) {
  const std::string path = std::string(QW_FRONTEND_DIR_PATH) + std::string(key);
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file throws, so a wrong directory path fails the test loudly instead
  // of comparing against an empty body.
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const std::vector<std::string>& frontendKeys() {
  static const std::vector<std::string> keys = {
      "/index.html",         "/style.css",
      "/app.js",             "/vendor/pdf.min.js",
      "/vendor/pdf.worker.min.js", "/vendor/pdf-lib.min.js",
  };
  return keys;
}

Bytes brotliCompress(const Bytes& bytes) {
  // The buffer starts at Brotli's worst-case size for this input and is cut to the real size once
  // compression succeeds.
  Bytes out(BrotliEncoderMaxCompressedSize(bytes.size()));
  std::size_t size = out.size();
  // Quality 5 with a window of 2^22 bytes; on success size is updated in place to the number of
  // bytes written.
  if (!BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, bytes.size(), bytes.data(), &size, out.data())) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::optional<Bytes> FakeProvider::get(std::string_view key) const {
  {
    // Only the record of asked keys is locked; files_ is never changed after construction, so
    // concurrent gets can read it without the lock.
    std::lock_guard lock(mutex_);
    asked_.emplace_back(key);
  }
  const auto it = files_.find(std::string(key));
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

// Returns a copy taken under the lock, so the caller can inspect it while other threads keep
// asking.
std::vector<std::string> FakeProvider::askedFor() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

}  // namespace qw::assets::testing
