// The one UTF-8 check and its lossy repair.
#include <gtest/gtest.h>

#include <string>

#include "host/common/utf8.h"

namespace qw {
namespace {

// The expected outputs show the replacement rule: an overlong, surrogate or out-of-range form
// gives one replacement per byte, while a lead byte cut short by a valid following byte, or by the
// end, gives a single one.
TEST(Utf8, InvalidSequencesBecomeOneReplacementPerMaximalSubpart) {
  const std::string fffd(kReplacementCharacter);
  const struct {
    const char* why;
    std::string in;
    std::string out;
  } cases[] = {
      {"ASCII passes", "index", "index"},
      {"two-, three- and four-byte forms pass", "\xC3\xA9\xE5\x90\x88\xF0\x9F\x93\x84", "\xC3\xA9\xE5\x90\x88\xF0\x9F\x93\x84"},
      {"a lone continuation byte", "a\x80z", "a" + fffd + "z"},
      {"a byte that never occurs", "\xFF", fffd},
      {"an overlong two-byte form", "\xC0\xAF", fffd + fffd},
      {"an overlong three-byte form", "\xE0\x80\x80", fffd + fffd + fffd},
      {"a surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
      {"above U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"a truncated three-byte form is one replacement", "\xE5\x90z", fffd + "z"},
      {"a truncated four-byte form at the end", "\xF0\x9F\x93", fffd},
      {"a NUL passes", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toValidUtf8(c.in), c.out) << c.why;
    // Validity must agree exactly with repair: a string counts as valid only when toValidUtf8
    // returns it unchanged.
    EXPECT_EQ(isValidUtf8(c.in), c.in == c.out) << c.why;
  }
}

TEST(Utf8, WellFormedMeansRfc3629WithNulAllowed) {
  EXPECT_TRUE(isValidUtf8(""));
  // Built with an explicit length of 3 so the embedded NUL stays in the string instead of ending
  // the literal.
  EXPECT_TRUE(isValidUtf8(std::string("a\0b", 3)));
  EXPECT_TRUE(isValidUtf8("合并\xF0\x9F\x93\x84"));
  EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_FALSE(isValidUtf8("\xC0\xAF"));      // overlong
  EXPECT_FALSE(isValidUtf8("a\xE5\x90"));     // cut short
  EXPECT_FALSE(isValidUtf8("\xFF"));
}

}  // namespace
}  // namespace qw
