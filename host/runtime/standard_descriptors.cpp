#include "host/runtime/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qw::rt {

Result<int, SystemError> openClosedStandardDescriptors() noexcept {
  int opened = 0;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower ones are open by now, so open() takes exactly this number.
    // Read and write, and inherited: it stands in for a real stdin/stdout/stderr.
    const int got = ::open("/dev/null", O_RDWR);
    if (got == -1) return Err{SystemError{errno}};
    if (got != fd) {
      ::close(got);
      return Err{SystemError{EBADF}};
    }
    ++opened;
  }
  return opened;
}

}  // namespace qw::rt
