// The bridge's judgement: what the shell does with one decoded bridge message
// (origin, invoke key, access check, dispatch), as a pure function that returns
// a verdict for the shell to act on. Platform-neutral: no toolkit type here.
// Thread contract: judge() may run on any thread; it takes the authority's
// lock only for the lookup and releases it before any plug-in runs.
//
// Message format (both transports end in the same BridgeMessage):
//  - Message channel: the page posts a plain object
//      { cmd: <command text>, key: <invoke key>, payload: <args as JSON text> }
//    through window.webkit.messageHandlers.quirewellIpc.postMessage(...), a
//    handler registered with a reply. The shell answers:
//      Ok    -> resolves the reply with the result's JSON text (a string);
//      Error -> rejects the reply with jsonQuote(error text) as its message;
//      Drop  -> no answer at all: the shell keeps the reply unanswered for
//               the rest of the run, since WebKit resolves a released reply
//               with undefined, which the page would take for an answer.
//    The bridge script turns these back into a resolved value (JSON.parse) or
//    a rejection with the plain error text.
//  - IPC scheme: POST quirewell-ipc://localhost/<encodeURIComponent(cmd)>
//    with headers "Quirewell-Invoke-Key: <key>" and
//    "Content-Type: application/json", the body being the args' JSON text.
//    The shell answers Ok with 200 and the result JSON as body, Error with 400
//    and jsonQuote(error text) as body, both "Content-Type: application/json"
//    and with Access-Control-Allow-Origin set to the page's origin (the fetch
//    crosses from the asset scheme to this one);
//    Drop gets no answer either: the request is kept unfinished for the rest
//    of the run, so the page's fetch stays pending.
//  - origin: the sending page's origin serialised as scheme://host[:port],
//    no trailing slash; own origin iff equal to BridgeRun::programOrigin.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "host/config/permissions/locked_authority.h"

namespace qw::bridge {

// Name of the script message handler the bridge script posts to.
inline constexpr std::string_view kMessageHandlerName = "quirewellIpc";
// The script world, apart from the page's own, in which the bridge script
// runs and the message handler is registered.
inline constexpr std::string_view kScriptWorld = "quirewell-bridge";
// The private IPC scheme of the second transport, and its fixed host.
inline constexpr std::string_view kIpcScheme = "quirewell-ipc";
inline constexpr std::string_view kIpcSchemeBase = "quirewell-ipc://localhost/";
// Request header that carries the invoke key on the IPC scheme.
inline constexpr std::string_view kInvokeKeyHeader = "Quirewell-Invoke-Key";
// The private asset origin the page is served from.
inline constexpr std::string_view kAssetOrigin = "quirewell://localhost";

// Plug-in commands are "plugin:" + plug-in name + "|" + command name.
inline constexpr std::string_view kPluginPrefix = "plugin:";
// The shell's own channel plug-in and its data fetch command, which passes
// the check without a grant. 7 + 17 + 6 = 30 characters.
inline constexpr std::string_view kChannelPluginName = "quirewell-channel";
inline constexpr std::string_view kChannelFetchCommand =
    "plugin:quirewell-channel|fetch";
// What the channel plug-in answers to every fetch: no channel ever exists in
// this program, so there is never data to hand out.
inline constexpr std::string_view kChannelDataNotFound = "channel data not found";

// One message as the shell decoded it from either transport.
struct BridgeMessage {
  std::string command;      // exactly as the page sent it
  std::string invokeKey;    // as the page sent it
  std::string payloadJson;  // the args' JSON text, unparsed
  std::string windowLabel;
  std::string webviewLabel;
  std::string origin;       // scheme://host[:port] of the sending page
};

// No answer at all; the shell writes `diagnostic` to stderr as one line (it
// names neither key) and does nothing else.
struct Drop {
  std::string diagnostic;
};
// Success: the call's result as JSON text.
struct Ok {
  std::string json;
};
// Failure: the plain error text; answer it as jsonQuote(message).
struct Error {
  std::string message;
};
using Verdict = std::variant<Drop, Ok, Error>;

// What a plug-in's handler gives back once it took a call.
using Reply = std::variant<Ok, Error>;
// A plug-in's handler: the command name (the piece after "|") and the whole
// message in; nullopt when the plug-in has no such command ("not found").
using PluginHandler =
    std::function<std::optional<Reply>(std::string_view command, const BridgeMessage&)>;
// Plug-ins by name, exact byte match.
using PluginRegistry = std::map<std::string, PluginHandler, std::less<>>;

// The shell's plug-ins in this program: the channel plug-in alone, whose
// "fetch" answers Error(kChannelDataNotFound) for any payload and which knows
// no other command.
PluginRegistry defaultPlugins();

// What stays fixed for a run. The referenced objects outlive every judge().
// The shell makes the LockedAuthority once from the context's authority:
//   LockedAuthority locked(std::move(context.permissionAuthority));
struct BridgeRun {
  std::string invokeKey;                             // the run's random key
  std::string programOrigin{kAssetOrigin};
  const LockedAuthority& authority;
  const PluginRegistry& plugins;
};

// Judges one message: origin, invoke key, lookup under the lock, kind,
// whether to check, the check, dispatch. The program registers no
// application command handler, so an application command that gets past the
// check is "not found".
Verdict judge(const BridgeMessage& message, const BridgeRun& run);

// RFC 8259 string literal for `text`, quotes included. Invalid UTF-8 becomes
// U+FFFD so the answer is always valid JSON; U+2028/U+2029 are escaped too,
// so the literal is also safe inside script source.
std::string jsonQuote(std::string_view text);

// The script the shell injects into every page at document start (all
// frames' top document). It defines window.__quirewell with
// invoke(cmd, args) and invokeViaScheme(cmd, args), each returning a promise.
// `invokeKey` is embedded as a JSON string literal.
std::string bridgeScript(std::string_view invokeKey);

}  // namespace qw::bridge
