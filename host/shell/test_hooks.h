// A seam for the end-to-end test host, not a product feature: the product's
// run() passes no hooks. Hooks are called on the main thread; TestControl is
// handed out once the web view exists and lives until the process ends.
// Only TestControl::post may be called from another thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/shell/shell.h"

namespace qw::shell {

class TestControl {
 public:
  virtual ~TestControl() = default;

  // Runs `task` on the main thread. Callable from any thread.
  virtual void post(std::function<void()> task) = 0;

  // Runs `functionBody` as the body of an async function in the page's main
  // world, or in the script world named `world` (a user gesture, like a
  // script the host runs). `done` gets true and the JSON of the settled value
  // ("null" for undefined), or false and the error text.
  virtual void evaluate(std::string functionBody, std::string world,
                        std::function<void(bool ok, std::string text)> done) = 0;

  // Asks the window to close the way the window manager's close does.
  virtual void closeWindow() = 0;
};

struct TestHooks {
  // Once, right after the window and its web view were created.
  std::function<void(TestControl&)> started;
  // Every finished main-frame load, with its address.
  std::function<void(std::string_view uri)> loadFinished;
  // Console output of the page, one JSON object {"level":..,"text":..} each;
  // installs a forwarding script when set.
  std::function<void(std::string_view json)> console;
  // A page asked for files: the paths to hand it, or nothing for the
  // toolkit's own chooser dialog.
  std::function<std::optional<std::vector<std::string>>(bool multiple)> fileChooser;
  // A page-started download has its name chosen, the path it is to take,
  // before WebKit writes a byte.
  std::function<void(std::string_view path)> downloadNamed;
  // A page-started download ended, with its final path or the failure.
  std::function<void(std::string_view path)> downloadFinished;
  std::function<void(std::string_view message)> downloadFailed;
  // A dialog of the host's own is on the screen: its title, then the text
  // of each of its labels.
  std::function<void(const std::vector<std::string>& texts)> dialogShown;
};

// run() with hooks; same contract as run().
ShellError runWithTestHooks(Builder builder, AppContext context, TestHooks hooks);

}  // namespace qw::shell
