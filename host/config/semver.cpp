/*
 * Parses a Semantic Versioning string into SemVer. parseSemVer cuts the text at the first '+' into
 * build metadata, then the rest at the first '-' into the pre-release, and reads what precedes as
 * major.minor.patch; numeric validates each number and forEachIdentifier hands each dot-separated
 * identifier to a storing callback. The first problem ends the parse as the error text.
 */
#include "host/config/semver.h"

#include <charconv>
#include <optional>

namespace qw {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// ASCII letters, digits and '-' only; '+' and '.' are consumed by the splitting.
bool isIdentChar(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

// A numeric part: digits only, no leading zero unless it is "0", fits 64 bits.
Result<std::uint64_t, std::string> numeric(std::string_view text, std::string_view what) {
  if (text.empty()) return Err{std::string("empty ") + std::string(what)};
  for (char c : text)
    if (!isDigit(c)) return Err{"invalid character in " + std::string(what) + ": '" + std::string(text) + "'"};
  if (text.size() > 1 && text[0] == '0') return Err{"leading zero in " + std::string(what) + ": '" + std::string(text) + "'"};
  std::uint64_t value = 0;
  // The text is all digits by now, so from_chars fails only on overflow: "18446744073709551616" is
  // one past the 64-bit maximum.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size())
    return Err{std::string(what) + " out of range: '" + std::string(text) + "'"};
  return value;
}

template <typename F>
std::optional<std::string> forEachIdentifier(std::string_view text, std::string_view what, F&& each) {
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view ident = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Catches doubled, leading or trailing dots, e.g. "rc..1", and an empty pre-release as in
    // "1.0.0-".
    if (ident.empty()) return "empty " + std::string(what) + " identifier";
    for (char c : ident)
      if (!isIdentChar(c)) return "invalid character in " + std::string(what) + ": '" + std::string(ident) + "'";
    if (auto problem = each(ident)) return problem;
    if (dot == std::string_view::npos) return std::nullopt;
    start = dot + 1;
  }
}

}  // namespace

Result<SemVer, std::string> parseSemVer(std::string_view text) {
  SemVer v;
  std::string_view rest = text;
  // Only the first '+' splits, so in "1.0.0+a+b" the build text "a+b" then fails the character
  // check.
  std::size_t plus = rest.find('+');
  std::string_view build = plus == std::string_view::npos ? std::string_view{} : rest.substr(plus + 1);
  bool hasBuild = plus != std::string_view::npos;
  rest = rest.substr(0, plus);
  std::size_t dash = rest.find('-');
  std::string_view pre = dash == std::string_view::npos ? std::string_view{} : rest.substr(dash + 1);
  bool hasPre = dash != std::string_view::npos;
  std::string_view core = rest.substr(0, dash);

  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  const char* names[] = {"major version", "minor version", "patch version"};
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = core.find('.', start);
    if ((i < 2) != (dot != std::string_view::npos))
      return Err{std::string("expected major.minor.patch in '") + std::string(text) + "'"};
    auto n = numeric(core.substr(start, i < 2 ? dot - start : std::string_view::npos), names[i]);
    if (!n) return Err{n.error()};
    *parts[i] = n.value();
    start = dot + 1;
  }
  if (hasPre) {
    auto problem = forEachIdentifier(pre, "pre-release", [&](std::string_view ident) -> std::optional<std::string> {
      bool allDigits = true;
      for (char c : ident) allDigits = allDigits && isDigit(c);
      // Identifiers with a non-digit, such as "rc" or "0a", stay text, leading zeros allowed.
      if (!allDigits) {
        v.pre.emplace_back(std::string(ident));
        return std::nullopt;
      }
      // All-digit identifiers are numbers: "01" is refused, "1" stored as 1.
      auto n = numeric(ident, "pre-release");
      if (!n) return n.error();
      v.pre.emplace_back(n.value());
      return std::nullopt;
    });
    if (problem) return Err{*problem};
  }
  if (hasBuild) {
    // Build identifiers stay text, free of the leading-zero rule.
    auto problem = forEachIdentifier(build, "build metadata", [&](std::string_view ident) -> std::optional<std::string> {
      v.build.emplace_back(ident);
      return std::nullopt;
    });
    if (problem) return Err{*problem};
  }
  return v;
}

}  // namespace qw
