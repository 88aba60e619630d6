// JSON string quoting of answers and the injected bridge script's text.
#include <gtest/gtest.h>

#include <string>

#include "host/bridge/judge.h"

namespace qw::bridge {
namespace {

// One table row: jsonQuote applied to `text` must give exactly `quoted`, and `what` names the row
// when it fails.
struct QuoteRow {
  const char* what;
  std::string text;
  std::string quoted;
};

// The invalid UTF-8 rows pin that each rejected byte becomes its own copy of one three-byte
// replacement. So a two-byte overlong form gives two copies and a four-byte sequence past the
// range gives four, while an ASCII byte after a bad lead byte is kept. The line and paragraph
// separators are escaped even though JSON allows them raw, which keeps the output usable as a
// JavaScript string literal.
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

TEST(BridgeScript, EmbedsTheKeyAsAStringLiteralAndNamesTheTransports) {
  const std::string key = "7f3a9c2e51d04b8a96e1c0f2a4b6d8e0";
  const std::string script = bridgeScript(key);
  // The key must appear in exactly its jsonQuote form inside the assignment, so the escaping rules
  // in the table above are what carry the key into the script.
  EXPECT_NE(script.find("var KEY = " + jsonQuote(key) + ";"), std::string::npos);
  // Built by appending: GCC 12's -Wrestrict misfires on "." + a temporary
  // string (GCC bugs 105329, 105651).
  EXPECT_NE(script.find(std::string(".").append(kMessageHandlerName).append(";")),
            std::string::npos);
  EXPECT_NE(script.find(std::string(kIpcSchemeBase)), std::string::npos);
  EXPECT_NE(script.find(std::string(kInvokeKeyHeader)), std::string::npos);
  EXPECT_NE(script.find("window, '__quirewell'"), std::string::npos);
  // Ties the base the script is searched for to the scheme name followed by `://localhost/`.
  EXPECT_EQ(kIpcSchemeBase, std::string(kIpcScheme) + "://localhost/");
}

TEST(BridgeScript, KeyThatLooksLikeCodeStaysInsideTheLiteral) {
  const std::string key = "\"; window.pwned = 1; \"\n</script>";
  const std::string script = bridgeScript(key);
  EXPECT_NE(script.find("var KEY = " + jsonQuote(key) + ";"), std::string::npos);
  // The key starts with a quote, so pasting it in unquoted would give exactly `var KEY = "";`
  // followed by the injected statement. The quoted form must be present and that prefix absent.
  EXPECT_EQ(script.find("var KEY = \"\";"), std::string::npos);
}

}  // namespace
}  // namespace qw::bridge
