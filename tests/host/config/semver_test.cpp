// The strict semantic-version parser.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/config/semver.h"

namespace {

struct SemVerCase {
  const char* text;
  bool ok;
};

// Only ok() is checked for these cases. The last is 2^64, one more than the largest std::uint64_t,
// so each numeric part must fit in 64 bits.
const SemVerCase kSemVerCases[] = {
    {"1.0.0", true},       {"0.0.0", true},        {"1.2.3-alpha.1", true}, {"1.2.3-0.3.7", true},
    {"1.0.0+build.5", true}, {"1.0.0-rc.1+sha.e1", true}, {"1.0", false},          {"1.0.0.0", false},
    {"v1.0.0", false},     {"01.0.0", false},      {"1.0.0-", false},       {"1.0.0-01", false},
    {"1.0.0-a..b", false}, {"1.0.0+", false},      {"1.0.0 ", false},       {"1.0.0-a_b", false},
    {"18446744073709551616.0.0", false},
};

TEST(SemVer, ParsesStrictly) {
  for (const auto& c : kSemVerCases) EXPECT_EQ(qw::parseSemVer(c.text).ok(), c.ok) << c.text;
  auto v = qw::parseSemVer("1.2.3-rc.10+exp.sha");
  ASSERT_TRUE(v.ok());
  // Pre-release parts keep their kind: "rc" stays a string and "10" becomes the number 10. Build
  // metadata stays as strings.
  EXPECT_EQ(v.value(), (qw::SemVer{1, 2, 3, {std::string("rc"), std::uint64_t{10}}, {"exp", "sha"}}));
}

}  // namespace
