// The texts of bridge messages: JSON string literals both ways, and the
// command header of the IPC scheme.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/bridge/json_string.h"

namespace qw::bridge {
namespace {

// One case: a label, the raw text and the exact JSON literal jsonQuote must produce.
struct QuoteRow {
  const char* what;
  std::string text;
  std::string quoted;
};

TEST(JsonQuote, EscapesPerRfc8259AndAlwaysGivesValidJson) {
  const QuoteRow rows[] = {
      {"empty", "", R"("")"},
      {"plain ASCII", "Command do_merge not found", R"("Command do_merge not found")"},
      {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
      {"short escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"other control bytes", std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {"an embedded NUL", std::string("a\0b", 3), R"("a\u0000b")"},
      {"DEL", "\x7f", R"("\u007f")"},
      {"slash is left alone", "</script>", R"("</script>")"},
      {"UTF-8 passes through", "合并后的文件.pdf", "\"合并后的文件.pdf\""},
      {"a four-byte sequence", "\xF0\x9F\x93\x84", "\"\xF0\x9F\x93\x84\""},
      {"line separator", "a\xE2\x80\xA8" "b", R"("a\u2028b")"},
      {"paragraph separator", "\xE2\x80\xA9", R"("\u2029")"},
      {"a lone continuation byte", "a\x80" "b", "\"a\xEF\xBF\xBD" "b\""},
      {"a truncated sequence at the end", "a\xE5\x90", "\"a\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"an overlong slash", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"a surrogate", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"above U+10FFFF", "\xF4\x90\x80\x80",
       "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"a lead byte followed by ASCII", "\xC3" "A", "\"\xEF\xBF\xBD" "A\""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(jsonQuote(row.text), row.quoted) << row.what;
  }
}

// Texts as the message channel hands them over: the JSON form of a page's
// string, in which a NUL and a lone surrogate are escapes.
TEST(JsonUnquote, ReadsTheWholeTextAndRefusesLoneSurrogates) {
  // A nullopt text means unquoteJson must refuse the literal outright instead of returning part of
  // it.
  struct UnquoteRow {
    const char* what;
    std::string literal;
    std::optional<std::string> text;
  };
  // An escaped NUL becomes a real byte, so the result can hold NULs. A high surrogate escape must
  // be followed at once by a low one, and any lone half is refused. The input must be exactly one
  // literal with nothing after it, and raw bytes inside it must be well-formed UTF-8.
  const UnquoteRow rows[] = {
      {"empty", R"("")", ""},
      {"plain", R"("greet")", "greet"},
      {"an escaped NUL and what follows", R"("abc\u0000def")", std::string("abc\0def", 7)},
      {"short escapes", R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {"raw UTF-8", "\"合并\"", "合并"},
      {"an escaped BMP character", R"("\u5408")", "合"},
      {"an escaped surrogate pair", R"("\ud83d\udcc4")", "\xF0\x9F\x93\x84"},
      {"a lone high surrogate", R"("fetch\ud800junk")", std::nullopt},
      {"a lone high surrogate at the end", R"("x\ud800")", std::nullopt},
      {"a high surrogate before another high", R"("\ud800\ud800")", std::nullopt},
      {"a lone low surrogate", R"("\udc00junk")", std::nullopt},
      {"ill-formed UTF-8", "\"a\xFF\"", std::nullopt},
      {"an encoded surrogate", "\"\xED\xA0\x80\"", std::nullopt},
      {"a bad escape", R"("\x41")", std::nullopt},
      {"a short u escape", R"("\u12")", std::nullopt},
      {"no closing quote", R"("abc)", std::nullopt},
      {"two literals", R"("a""b")", std::nullopt},
      {"not a string", "12", std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(unquoteJson(row.literal), row.text) << row.what;
  }
  // What jsonQuote writes, unquoteJson reads back.
  constexpr char kMixed[] = "a\0\"\\\x01" "合" "\xF0\x9F\x93\x84" "\xE2\x80\xA8";
  // kMixed contains a NUL, so the string is built with sizeof minus the terminator; building it
  // from the pointer would stop at that NUL.
  const std::string text(kMixed, sizeof kMixed - 1);
  EXPECT_EQ(unquoteJson(jsonQuote(text)), text);
}

// The command header of the IPC scheme: percent escapes decoded, nothing
// else changed, the result whole UTF-8 or nothing.
TEST(CommandHeader, DecodesEscapesAndRefusesWhatIsNotWholeText) {
  // A nullopt command means the header is refused as a whole.
  struct DecodeRow {
    const char* what;
    std::string value;
    std::optional<std::string> command;
  };
  // Each %XX is decoded exactly once, so "%252e" gives "%2e", not "."; every other character
  // passes as it came. A malformed escape, or a decoded result that is not well-formed UTF-8,
  // makes the whole header nullopt.
  const DecodeRow rows[] = {
      {"empty", "", ""},
      {"plain", "greet", "greet"},
      {"escaped dots stay dots", "%2E%2e", ".."},
      {"an escaped percent sign is one", "%252e", "%2e"},
      {"an escaped NUL and what follows", "abc%00def", std::string("abc\0def", 7)},
      {"the page's encoding of a plug-in command", "plugin%3Aquirewell%2Dchannel%7Cfetch",
       "plugin:quirewell-channel|fetch"},
      {"escaped UTF-8", "%E5%90%88%F0%9F%93%84", "合\xF0\x9F\x93\x84"},
      {"raw characters as they came", "a/../b?c#d e", "a/../b?c#d e"},
      {"an encoded surrogate", "greet%ED%A0%80", std::nullopt},
      {"a byte that is not UTF-8", "greet%FF", std::nullopt},
      {"a raw Latin-1 byte", "gr\xE9" "et", std::nullopt},
      {"an escape with a bad digit", "a%zz", std::nullopt},
      {"an escape cut short", "a%2", std::nullopt},
      {"a percent sign at the end", "a%", std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(decodeCommandHeader(row.value), row.command) << row.what;
  }
}

}  // namespace
}  // namespace qw::bridge
