// The bridge's judgement: what the shell does with one decoded bridge message
// (origin, invoke key, access check, dispatch), as a pure function that returns
// a verdict for the shell to act on. Platform-neutral: no toolkit type here.
// Thread contract: judge() may run on any thread; it takes the authority's
// lock only for the lookup and releases it before any plug-in runs.
//
// Message format (both transports end in the same BridgeMessage):
//  - Page side: two scripts run at document start in every frame. The page
//    script, in the page's own world, defines window.__quirewell with
//    invoke(cmd, args) and invokeViaScheme(cmd, args); it holds no key and
//    hands each call to the bridge script through a "quirewell-bridge-call"
//    event, whose answer comes back as a "quirewell-bridge-answer" event. The
//    bridge script runs in the script world kScriptWorld, out of page
//    script's reach, holds the key and sends over one of the transports.
//  - Message channel: the bridge script posts a plain object
//      { cmd: <command text>, key: <invoke key>, payload: <args as JSON text>,
//        origin: <window.origin of its frame> }
//    through window.webkit.messageHandlers.quirewellIpc.postMessage(...), a
//    handler registered with a reply in kScriptWorld only: no page script of
//    any frame can reach it, so the origin the bridge script sends is the
//    sending frame's. The shell answers:
//      Ok    -> resolves the reply with the result's JSON text (a string);
//      Error -> rejects the reply with jsonQuote(error text) as its message;
//      Drop  -> releases the reply unanswered, which WebKit resolves with
//               undefined; the bridge script takes that for no answer and
//               leaves the page's call pending.
//    Each text is read whole, through its JSON form (no NUL cut).
//  - IPC scheme: POST quirewell-ipc://localhost/ with headers
//      "Quirewell-Invoke-Key: <key>",
//      "Quirewell-Command: <percent-encoded UTF-8 of cmd>" and
//      "Content-Type: application/json",
//    the body being the UTF-8 of the args' JSON text. The command travels in
//    a header because a URL parser rewrites a path ("." and ".." segments,
//    "%2e" among them, are removed; "?" and "#" cut it); the address's path,
//    query and fragment are not read, and one on another host has no
//    command. A header sent more than once is read as HTTP reads it, its
//    values joined with ", ". No body is the empty payload (WebKit hands the
//    scheme no body for an empty one), so the bridge script sends a call
//    whose command or payload is not a text without the command header: a
//    member missing.
//    The key is checked before anything else: a request without the run's
//    key fails at once as a load failure, as on a scheme nobody serves, with
//    no status, header or body, whatever its method, host or path; its body
//    is never read and is freed with the request. Otherwise the shell answers
//    Ok with 200 and the result JSON as body, Error with 400 and
//    jsonQuote(error text) as body, both "Content-Type: application/json"
//    and with Access-Control-Allow-Origin set to the request's Origin (the
//    fetch crosses from the asset scheme to this one).
//  - Texts: a text that holds a lone surrogate or ill-formed UTF-8 is
//    unreadable on both transports; a NUL is a character like any other.
//  - origin: the sending frame's origin serialised as scheme://host[:port],
//    no trailing slash, "null" when opaque; own origin iff equal to
//    BridgeRun::programOrigin.
#pragma once

#include <cstdint>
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
// Request header that carries the command, percent-encoded, on the IPC scheme.
inline constexpr std::string_view kCommandHeader = "Quirewell-Command";
// The private asset origin the page is served from.
inline constexpr std::string_view kAssetOrigin = "quirewell://localhost";

// Plug-in commands are "plugin:" + plug-in name + "|" + command name.
inline constexpr std::string_view kPluginPrefix = "plugin:";
// The shell's own channel plug-in and its data fetch command, which passes
// the check without a grant. 7 + 17 + 6 = 30 characters.
inline constexpr std::string_view kChannelPluginName = "quirewell-channel";
inline constexpr std::string_view kChannelFetchCommand =
    "plugin:quirewell-channel|fetch";
// The refusal of a message that carries the run's key but cannot be read as
// a command: a member missing or of another type, or a text that is not
// whole Unicode text.
inline constexpr std::string_view kUnreadableMessage = "unreadable bridge message";
// What the channel plug-in answers to every fetch: no channel ever exists in
// this program, so there is never data to hand out.
inline constexpr std::string_view kChannelDataNotFound = "channel data not found";

// One message as a transport read it, before its shape is checked: a member
// is nullopt when it is missing, not a text, or not whole Unicode text.
struct ReadMessage {
  std::optional<std::string> command;
  std::optional<std::string> invokeKey;
  std::optional<std::string> payloadJson;
  std::string windowLabel;
  std::string webviewLabel;
  std::string origin;
};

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

// Whether `sent` is the run's key, byte for byte, in time that does not
// depend on where they differ.
bool carriesRunKey(std::string_view sent, const BridgeRun& run);

// Key before shape: a message that does not carry the run's key is dropped,
// whatever else it holds or lacks; one that does but has a member unread is
// refused with kUnreadableMessage; any other goes to judge().
Verdict judgeRead(const ReadMessage& message, const BridgeRun& run);

// Which dropped messages get a line on stderr: the first few, each with the
// judge's diagnostic, then one line with the count at 10, 100, 1000, ...
// drops, so a flood of strangers cannot fill the log. Not thread-safe.
class DropLog {
 public:
  static constexpr std::uint64_t kListed = 5;
  // The line to write for this drop, if any.
  std::optional<std::string> note(std::string_view diagnostic);

 private:
  std::uint64_t dropped_ = 0;
  std::uint64_t nextCount_ = 10;
};

// RFC 8259 string literal for `text`, quotes included. Invalid UTF-8 becomes
// U+FFFD so the answer is always valid JSON; U+2028/U+2029 are escaped too,
// so the literal is also safe inside script source.
std::string jsonQuote(std::string_view text);

// The text of a JSON string literal, as UTF-8; nullopt when `literal` is not
// exactly one string literal or holds a lone surrogate or ill-formed UTF-8.
std::optional<std::string> unquoteJson(std::string_view literal);

// The command of an IPC-scheme request from its command header: the
// percent-decoded bytes ("%00" a NUL like any other); nullopt for a "%" not
// followed by two hex digits, or for bytes that are not well-formed UTF-8.
std::optional<std::string> decodeCommandHeader(std::string_view value);

// Whether `text` is well-formed UTF-8 (RFC 3629; NUL allowed).
bool isWellFormedUtf8(std::string_view text);

// The page script, for the page's own world of every frame at document
// start: window.__quirewell with invoke(cmd, args) and
// invokeViaScheme(cmd, args), each always returning a promise. No key in it.
std::string pageScript();

// The bridge script, for the world kScriptWorld of every frame at document
// start. `invokeKey` is embedded as a JSON string literal.
std::string bridgeScript(std::string_view invokeKey);

}  // namespace qw::bridge
