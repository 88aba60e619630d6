// Builder::createDefault: the run's bridge invoke key, 32 bytes from the
// kernel's random source as 64 lower-case hex digits. Platform-neutral.
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "host/shell/shell.h"

namespace qw::shell {
namespace {

constexpr std::size_t kKeyBytes = 32;

}  // namespace

Result<Builder, ShellError> Builder::createDefault() {
  std::array<std::uint8_t, kKeyBytes> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // Blocks until the pool is initialised; EINTR just means "try again".
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      return Err{ShellError{"failed to draw the bridge invoke key from the system's random source: " +
                            std::string(std::strerror(code)) + " (os error " +
                            std::to_string(code) + ")"}};
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  key.reserve(kKeyBytes * 2);
  for (const std::uint8_t b : bytes) {
    key.push_back(kHex[b >> 4]);
    key.push_back(kHex[b & 0x0f]);
  }
  return Builder(std::move(key));
}

}  // namespace qw::shell
