#include "host/bridge/judge.h"

#include <cstdint>
#include <utility>

namespace qw::bridge {
namespace {

// Equal length and bytes, without an early exit on the first difference, so
// the time taken says nothing about how much of a guessed key was right.
bool sameKey(std::string_view sent, std::string_view expected) {
  if (sent.size() != expected.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    diff |= static_cast<unsigned char>(sent[i] ^ expected[i]);
  }
  return diff == 0;
}

constexpr std::string_view kDropDiagnostic =
    "quirewell: dropped a bridge message whose invoke key does not match this run's";

struct PluginCommand {
  std::string_view plugin;
  std::string_view command;  // empty when the text has no "|"
};

// "plugin:" + name + "|" + command [+ "|" + ...]; anything else (shorter
// texts, another case, a missing colon) is an application command.
std::optional<PluginCommand> pluginCommand(std::string_view text) {
  if (!text.starts_with(kPluginPrefix)) return std::nullopt;
  std::string_view rest = text.substr(kPluginPrefix.size());
  std::size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return PluginCommand{rest, {}};
  std::string_view command = rest.substr(bar + 1);
  return PluginCommand{rest.substr(0, bar), command.substr(0, command.find('|'))};
}

Error notAllowed(std::string_view command) {
  return Error{"Command " + std::string(command) + " not allowed by ACL"};
}

Error notFound(std::string_view name) {
  return Error{"Command " + std::string(name) + " not found"};
}

Verdict toVerdict(Reply reply) {
  return std::visit([](auto&& r) -> Verdict { return std::move(r); }, std::move(reply));
}

}  // namespace

bool carriesRunKey(std::string_view sent, const BridgeRun& run) { return sameKey(sent, run.invokeKey); }

Verdict judgeRead(const ReadMessage& message, const BridgeRun& run) {
  if (!message.invokeKey || !carriesRunKey(*message.invokeKey, run)) {
    return Drop{std::string(kDropDiagnostic)};
  }
  if (!message.command || !message.payloadJson) return Error{std::string(kUnreadableMessage)};
  return judge(BridgeMessage{*message.command, *message.invokeKey, *message.payloadJson,
                             message.windowLabel, message.webviewLabel, message.origin},
               run);
}

std::optional<std::string> DropLog::note(std::string_view diagnostic) {
  ++dropped_;
  if (dropped_ <= kListed) return std::string(diagnostic);
  if (dropped_ != nextCount_) return std::nullopt;
  nextCount_ = nextCount_ > UINT64_MAX / 10 ? UINT64_MAX : nextCount_ * 10;
  return std::string(diagnostic) + " (" + std::to_string(dropped_) + " so far; only counts are written now)";
}

PluginRegistry defaultPlugins() {
  PluginRegistry plugins;
  plugins.emplace(std::string(kChannelPluginName),
                  [](std::string_view command, const BridgeMessage&) -> std::optional<Reply> {
                    if (command != kChannelFetchName) return std::nullopt;
                    return Error{std::string(kChannelDataNotFound)};
                  });
  return plugins;
}

Verdict judge(const BridgeMessage& message, const BridgeRun& run) {
  // 1. Origin.
  const bool ownOrigin = message.origin == run.programOrigin;
  const CommandOrigin origin = ownOrigin
                                   ? CommandOrigin{CommandOrigin::Kind::Local, {}}
                                   : CommandOrigin{CommandOrigin::Kind::Remote, message.origin};

  // 2. Invoke key: a stranger's message gets no answer at all.
  if (!sameKey(message.invokeKey, run.invokeKey)) {
    return Drop{std::string(kDropDiagnostic)};
  }

  // 3. Lookup and flag, under the lock; the answer is a copy, the lock is
  //    released before anything below runs.
  const LockedAuthority::Answer answer = run.authority.query(
      message.command, message.windowLabel, message.webviewLabel, origin);

  // 4. Kind.
  const std::optional<PluginCommand> plugin = pluginCommand(message.command);

  // 5. Whether to check, and 6. the check.
  const bool check = plugin || answer.hasAppGrants || !ownOrigin;
  if (check && !answer.grants && message.command != kChannelFetchCommand) {
    return notAllowed(message.command);
  }

  // 7. Dispatch. The program registers no application command handler.
  if (!plugin) return notFound(message.command);
  auto handler = run.plugins.find(plugin->plugin);
  if (handler == run.plugins.end()) return notFound(plugin->command);
  std::optional<Reply> reply = handler->second(plugin->command, message);
  if (!reply) return notFound(plugin->command);
  return toVerdict(std::move(*reply));
}

}  // namespace qw::bridge
