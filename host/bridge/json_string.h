// The texts of bridge messages: JSON string literals both ways, and the
// command header of the IPC scheme. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qw::bridge {

// RFC 8259 string literal for `text`, quotes included. Each byte that is not
// part of well-formed UTF-8 becomes U+FFFD so the answer is always valid JSON;
// U+2028/U+2029 are escaped too, so the literal is also safe inside script
// source.
std::string jsonQuote(std::string_view text);

// The text of a JSON string literal, as UTF-8; nullopt when `literal` is not
// exactly one string literal or holds a lone surrogate or ill-formed UTF-8.
std::optional<std::string> unquoteJson(std::string_view literal);

// The command of an IPC-scheme request from its command header: the
// percent-decoded bytes ("%00" a NUL like any other); nullopt for a "%" not
// followed by two hex digits, or for bytes that are not well-formed UTF-8.
std::optional<std::string> decodeCommandHeader(std::string_view value);

}  // namespace qw::bridge
