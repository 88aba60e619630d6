// The two scripts the shell injects into every frame at document start,
// composed at compile time from the names in protocol.h. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace qw::bridge {

// The page script, for the page's own world: window.__quirewell with
// invoke(cmd, args) and invokeViaScheme(cmd, args), each always returning a
// promise. No key in it.
std::string pageScript();

// The bridge script, for the world kScriptWorld. `invokeKey` is embedded as a
// JSON string literal.
std::string bridgeScript(std::string_view invokeKey);

}  // namespace qw::bridge
