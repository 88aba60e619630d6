// The program's origin and the bridge's protocol: every name and fixed text
// that the shell, the injected scripts and the judge must agree on, each
// written once here; the scripts are composed from them at compile time
// (bridge_script.cpp). Constants only; any thread.
//
// Message format (both transports end in the same bridge message):
//  - Page side: two scripts run at document start in every frame. The page
//    script, in the page's own world, defines window.__quirewell
//    (kPageApiName) with invoke(cmd, args) and invokeViaScheme(cmd, args); it
//    holds no key and hands each call to the bridge script through a
//    kCallEvent event, whose answer comes back as a kAnswerEvent event. The
//    bridge script runs in the script world kScriptWorld, out of page
//    script's reach, holds the key and sends over one of the transports.
//  - Message channel: the bridge script posts a plain object
//      { cmd: <command text>, key: <invoke key>, payload: <args as JSON text>,
//        origin: <window.origin of its frame> }
//    through window.webkit.messageHandlers.quirewellIpc.postMessage(...)
//    (kMessageHandlerName), a handler registered with a reply in
//    kScriptWorld only: no page script of any frame can reach it, so the
//    origin the bridge script sends is the sending frame's. The shell answers:
//      Ok    -> resolves the reply with the result's JSON text (a string);
//      Error -> rejects the reply with jsonQuote(error text) as its message;
//      Drop  -> releases the reply unanswered, which WebKit resolves with
//               undefined; the bridge script takes that for no answer and
//               leaves the page's call pending.
//    Each text is read whole, through its JSON form (no NUL cut).
//  - IPC scheme: POST quirewell-ipc://localhost/ (kIpcSchemeBase) with headers
//      "Quirewell-Invoke-Key: <key>" (kInvokeKeyHeader),
//      "Quirewell-Command: <percent-encoded UTF-8 of cmd>" (kCommandHeader) and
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
//    BridgeRun::programOrigin (kAssetOrigin in the program).
#pragma once

#include <string_view>

#include "host/common/joined_text.h"

namespace qw::bridge {

// The private asset scheme the page is served from, its origin, and the
// address the window's start page maps to.
inline constexpr std::string_view kAssetScheme = "quirewell";
inline constexpr std::string_view kAssetOriginParts[] = {kAssetScheme, "://localhost"};
inline constexpr std::string_view kAssetOrigin = joined<kAssetOriginParts>;
inline constexpr std::string_view kStartAddressParts[] = {kAssetOrigin, "/"};
inline constexpr std::string_view kStartAddress = joined<kStartAddressParts>;

// The private IPC scheme of the second transport, and its fixed host.
inline constexpr std::string_view kIpcScheme = "quirewell-ipc";
inline constexpr std::string_view kIpcSchemeBaseParts[] = {kIpcScheme, "://localhost/"};
inline constexpr std::string_view kIpcSchemeBase = joined<kIpcSchemeBaseParts>;
// Request header that carries the invoke key on the IPC scheme.
inline constexpr std::string_view kInvokeKeyHeader = "Quirewell-Invoke-Key";
// Request header that carries the command, percent-encoded, on the IPC scheme.
inline constexpr std::string_view kCommandHeader = "Quirewell-Command";

// Name of the script message handler the bridge script posts to.
inline constexpr std::string_view kMessageHandlerName = "quirewellIpc";
// The script world, apart from the page's own, in which the bridge script
// runs and the message handler is registered.
inline constexpr std::string_view kScriptWorld = "quirewell-bridge";
// The page's API on window, and the two events between the page script and
// the bridge script of one frame.
inline constexpr std::string_view kPageApiName = "__quirewell";
inline constexpr std::string_view kCallEvent = "quirewell-bridge-call";
inline constexpr std::string_view kAnswerEvent = "quirewell-bridge-answer";

// Plug-in commands are "plugin:" + plug-in name + "|" + command name.
inline constexpr std::string_view kPluginPrefix = "plugin:";
// The shell's own channel plug-in and its data fetch command, which passes
// the check without a grant.
inline constexpr std::string_view kChannelPluginName = "quirewell-channel";
inline constexpr std::string_view kChannelFetchName = "fetch";
inline constexpr std::string_view kChannelFetchCommandParts[] = {kPluginPrefix, kChannelPluginName, "|",
                                                                 kChannelFetchName};
inline constexpr std::string_view kChannelFetchCommand = joined<kChannelFetchCommandParts>;
// The refusal of a message that carries the run's key but cannot be read as
// a command: a member missing or of another type, or a text that is not
// whole Unicode text.
inline constexpr std::string_view kUnreadableMessage = "unreadable bridge message";
// What the channel plug-in answers to every fetch: no channel ever exists in
// this program, so there is never data to hand out.
inline constexpr std::string_view kChannelDataNotFound = "channel data not found";

}  // namespace qw::bridge
