// Closed standard descriptors get /dev/null, open ones are kept. Each case
// runs in a child process of its own, which closes what the case says.
#include "host/runtime/standard_descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <initializer_list>
#include <string>

namespace {

struct DescriptorCase {
  const char* what;
  std::initializer_list<int> closed;
};

// What the child found; 0 when every check held.
enum Finding : int {
  kAsExpected = 0,
  kSetupFailed,
  kCallFailed,
  kWrongCount,
  kNotDevNull,
  kNotReadWrite,
  kCloseOnExec,
  kOpenOneReplaced,
};

bool isClosed(const DescriptorCase& c, int fd) {
  for (int closed : c.closed)
    if (closed == fd) return true;
  return false;
}

// In the child: every standard descriptor that stays open is a pipe end, so
// a replaced one can be told from a kept one.
int runCase(const DescriptorCase& c) {
  struct stat devNull {};
  int pipeEnds[2];
  if (::stat("/dev/null", &devNull) != 0 || ::pipe(pipeEnds) != 0) return kSetupFailed;
  struct stat pipeStat {};
  ::fstat(pipeEnds[0], &pipeStat);
  for (int fd = 0; fd <= 2; ++fd) {
    if (isClosed(c, fd))
      ::close(fd);
    else if (::dup2(pipeEnds[0], fd) != fd)
      return kSetupFailed;
  }
  // Keeps the lowest free descriptors at the standard numbers only.
  if (pipeEnds[0] > 2) ::close(pipeEnds[0]);
  if (pipeEnds[1] > 2) ::close(pipeEnds[1]);

  auto opened = qw::rt::openClosedStandardDescriptors();
  if (!opened) return kCallFailed;
  if (opened.value() != static_cast<int>(c.closed.size())) return kWrongCount;
  for (int fd = 0; fd <= 2; ++fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return kNotDevNull;
    if (isClosed(c, fd)) {
      if (!S_ISCHR(st.st_mode) || st.st_rdev != devNull.st_rdev) return kNotDevNull;
      if ((::fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDWR) return kNotReadWrite;
      if (::fcntl(fd, F_GETFD) & FD_CLOEXEC) return kCloseOnExec;
    } else if (st.st_ino != pipeStat.st_ino) {
      return kOpenOneReplaced;
    }
  }
  return kAsExpected;
}

TEST(StandardDescriptors, EachClosedOneGetsDevNullAndOpenOnesAreKept) {
  const DescriptorCase cases[] = {
      {"all open: nothing opened", {}},
      {"stdin closed", {0}},
      {"stdout closed", {1}},
      {"stderr closed", {2}},
      {"stdin and stdout closed", {0, 1}},
      {"stdin and stderr closed", {0, 2}},
      {"stdout and stderr closed", {1, 2}},
      {"all three closed, as some launchers start a program", {0, 1, 2}},
  };
  for (const auto& c : cases) {
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) ::_exit(runCase(c));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << c.what;
    EXPECT_EQ(WEXITSTATUS(status), kAsExpected) << c.what;
  }
}

}  // namespace
