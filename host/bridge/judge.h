// The bridge's judgement: what the shell does with one decoded bridge message
// (origin, invoke key, access check, dispatch), as a pure function that returns
// a verdict for the shell to act on. Platform-neutral: no toolkit type here.
// Thread contract: judge() may run on any thread; it takes the authority's
// lock only for the lookup and releases it before any plug-in runs. The
// message format, and the names and texts it uses, are in protocol.h.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "host/bridge/protocol.h"
#include "host/config/permissions/locked_authority.h"

namespace qw::bridge {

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

}  // namespace qw::bridge
