// quirewell_test_host: the product's shell, run with test hooks and driven by
// a line protocol, for the end-to-end tests. Not shipped.
//
// stdin, one command a line:
//   eval ID JSON        run the JSON string's text as an async function body
//                       in the page; answers "result ID ok JSON" or
//                       "result ID error JSON-STRING"
//   evalbridge ID JSON  the same in the bridge's own script world of the top
//                       frame, where the message handler lives
//   choose P1<TAB>P2..  answer the page's next file chooser with these paths
//                       ("choose" alone cancels it)
//   close               close the window as the window manager does
//   plant file          at the next download's chosen name, before it is
//   plant link TARGET   written, make a file (or a link to TARGET), as
//                       another program might meanwhile
// stdout, one event a line:
//   invoke-key KEY (first) | ready | load-finished URI | console JSON | chooser N |
//   download-named PATH | planted PATH | download-finished PATH |
//   download-failed TEXT | dialog-shown JSON-ARRAY | result ...
// End of stdin closes the window.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/assets/asset_table.h"
#include "host/bridge/json_string.h"
#include "host/bridge/protocol.h"
#include "host/config/app_context.h"
#include "host/shell/shell.h"
#include "host/shell/test_hooks.h"

namespace {

// Main thread only, like every hook.
void emit(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::deque<std::vector<std::string>> chooserAnswers;  // main thread only
std::deque<std::string> plants;                       // main thread only

std::vector<std::string> splitTabs(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto tab = text.find('\t', start);
    const auto end = tab == std::string::npos ? text.size() : tab;
    if (end > start) parts.push_back(text.substr(start, end - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return parts;
}

void handleCommand(qw::shell::TestControl& control, const std::string& line) {
  const auto space = line.find(' ');
  const std::string verb = line.substr(0, space);
  const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
  if (verb == "eval" || verb == "evalbridge") {
    const auto idEnd = rest.find(' ');
    const std::string id = rest.substr(0, idEnd);
    const std::string literal = idEnd == std::string::npos ? "\"\"" : rest.substr(idEnd + 1);
    // The literal is JSON, which is also a JavaScript string literal.
    std::string body = "const AsyncFunction = (async function () {}).constructor;\n"
                       "return await new AsyncFunction(" + literal + ")();";
    std::string world = verb == "eval" ? "" : std::string(qw::bridge::kScriptWorld);
    control.evaluate(std::move(body), std::move(world), [id](bool ok, std::string text) {
      emit("result " + id + (ok ? " ok " + text : " error " + qw::bridge::jsonQuote(text)));
    });
  } else if (verb == "choose") {
    chooserAnswers.push_back(splitTabs(rest));
  } else if (verb == "plant") {
    plants.push_back(rest);
  } else if (verb == "close") {
    control.closeWindow();
  } else {
    emit("unknown-command " + qw::bridge::jsonQuote(line));
  }
}

// Reads fd 0 directly, not through stdio: exit() must not wait for a stdio
// lock this thread holds while it blocks in read.
void readCommands(qw::shell::TestControl* control) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      control->post([control, line = std::move(line)] { handleCommand(*control, line); });
    }
  }
  control->post([control] { control->closeWindow(); });
}

}  // namespace

int main() {
  auto builder = qw::shell::Builder::createDefault();
  if (!builder) {
    std::fprintf(stderr, "%s\n", builder.error().description.c_str());
    return 101;
  }
  qw::AppContext context = qw::buildAppContext(qw::assets::embeddedAssetTable());
  // The bridge tests send as a stranger would who knows the key.
  emit("invoke-key " + builder.value().invokeKey());

  qw::shell::TestHooks hooks;
  hooks.started = [](qw::shell::TestControl& control) {
    emit("ready");
    std::thread(readCommands, &control).detach();
  };
  hooks.loadFinished = [](std::string_view uri) { emit("load-finished " + std::string(uri)); };
  hooks.console = [](std::string_view json) { emit("console " + std::string(json)); };
  hooks.fileChooser = [](bool) -> std::optional<std::vector<std::string>> {
    if (chooserAnswers.empty()) return std::nullopt;
    std::vector<std::string> paths = std::move(chooserAnswers.front());
    chooserAnswers.pop_front();
    emit("chooser " + std::to_string(paths.size()));
    return paths;
  };
  hooks.downloadNamed = [](std::string_view path) {
    emit("download-named " + std::string(path));
    if (plants.empty()) return;
    const std::string plant = std::move(plants.front());
    plants.pop_front();
    const std::string at(path);
    bool made = false;
    if (plant == "file") {
      const int fd = ::open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      made = fd >= 0 && ::write(fd, "planted", 7) == 7;
      if (fd >= 0) ::close(fd);
    } else if (plant.starts_with("link ")) {
      made = ::symlink(plant.substr(5).c_str(), at.c_str()) == 0;
    }
    emit((made ? "planted " : "plant-failed ") + at);
  };
  hooks.downloadFinished = [](std::string_view path) { emit("download-finished " + std::string(path)); };
  hooks.downloadFailed = [](std::string_view text) { emit("download-failed " + std::string(text)); };
  hooks.dialogShown = [](const std::vector<std::string>& texts) {
    std::string json = "[";
    for (const auto& text : texts) {
      if (json.size() > 1) json += ',';
      json += qw::bridge::jsonQuote(text);
    }
    emit("dialog-shown " + json + "]");
  };

  const qw::shell::ShellError error =
      qw::shell::runWithTestHooks(std::move(builder).value(), std::move(context), std::move(hooks));
  std::fprintf(stderr, "error while running Quirewell: %s\n", error.description.c_str());
  return 101;
}
