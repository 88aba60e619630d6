// The start routine: a failure that leaves the program main is reported and
// turned into the failure exit code.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "host/runtime/runtime.h"

namespace {

TEST(StartRoutine, AFailureLeavingMainIsReportedAndGives101) {
  testing::internal::CaptureStderr();
  int code = qw::rt::start([] { throw std::runtime_error("unexpected"); });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 101);
  EXPECT_NE(err.find("thread 'main' panicked at host/runtime/runtime.cpp:"), std::string::npos) << err;
  EXPECT_NE(err.find("\nunexpected\n"), std::string::npos) << err;
}

}  // namespace
