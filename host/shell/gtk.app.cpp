// run(): the shell's set-up and its GLib main loop on the calling thread.
// Set-up checks only what needs no display; the window and its web view are
// created in the loop's first dispatch, so a missing display is a failure to
// create the window (the shell's report and 101), not a set-up error.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "host/runtime/fatal.h"
#include "host/runtime/runtime.h"
#include "host/shell/backend.h"

namespace qw::shell {
namespace {

// The one shell of this process. Never freed: a normal end leaves the process
// from inside the loop's last pass, and nothing may outlive it.
Shell* theShell = nullptr;

// The window is about to go: end its web content process first, at once.
// Left to notice the UI process's exit on its own, it may still be half-way
// through a call on the accessibility bus and warn on stderr as that bus
// connection closes under it.
gboolean endWebProcessOnClose(GtkWindow*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (shell.view) webkit_web_view_terminate_web_process(shell.view);
  return FALSE;  // let the window close
}

void quitOnDestroy(GtkWidget*, gpointer data) {
  // The last (only) window is gone: the loop finishes this pass, then run()
  // ends the process with 0.
  g_main_loop_quit(static_cast<Shell*>(data)->loop);
}

gboolean createWindowAndView(gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  try {
    // Desktops group windows and match them to a launcher entry by WM_CLASS,
    // whose name and class GDK takes from the program name.
    g_set_prgname(shell.context.config.identifier.c_str());
    // Before the toolkit starts: its GL driver (Mesa) complains on stderr of
    // a cache folder it cannot use, ahead of our report. Nothing is made
    // until the display is open: a start that shows no window leaves no
    // profile folder.
    const ProfileFolders profile = chooseProfile(shell.context.config.identifier);
    if (!gtk_init_check())
      failSetup("window",
                "no display could be opened; make sure a graphical session is running "
                "(DISPLAY or WAYLAND_DISPLAY)");
    makeProfile(profile);

    takeDropsAsCopies(gdk_display_get_default());

    WebKitWebContext* web = webkit_web_context_get_default();
    registerAssetScheme(web, *shell.context.assets);
    registerIpcScheme(shell, web);

    const WindowConfig& settings = shell.context.config.app.windows.front();
    shell.window = createWindow(settings, shell.context.defaultWindowIcon);
    g_signal_connect(shell.window, "close-request", G_CALLBACK(endWebProcessOnClose), &shell);
    g_signal_connect(shell.window, "destroy", G_CALLBACK(quitOnDestroy), &shell);
    shell.view = createWebView(shell, profile);
    gtk_window_set_child(shell.window, GTK_WIDGET(shell.view));
    // The load goes first: WebKit starts its web process while GTK realizes
    // and maps the window, which under a software renderer takes a while.
    webkit_web_view_load_uri(shell.view, std::string(bridge::kStartAddress).c_str());
    // Shows the window and gives it the focus; where it opens is the
    // window manager's choice (not centred).
    if (settings.visible) gtk_window_present(shell.window);

    if (shell.hooks && shell.hooks->started) shell.hooks->started(testControl(shell));
  } catch (const std::exception& e) {
    failSetup("window", e.what());
  }
  return G_SOURCE_REMOVE;
}

ShellError runShell(Builder builder, AppContext context, std::optional<TestHooks> hooks) {
  const auto& windows = context.config.app.windows;
  if (windows.empty()) return ShellError{"the configuration names no window to open"};
  if (windows.size() > 1) return ShellError{"the shell opens exactly one window, the configuration names " +
                                            std::to_string(windows.size())};
  if (windows.front().url.kind != WebviewUrl::Kind::App || windows.front().url.value != "index.html")
    return ShellError{"the window's url must be the app's index.html, got '" + windows.front().url.value + "'"};
  if (!context.assets) return ShellError{"the application context has no asset provider"};

  theShell = new Shell(std::move(builder), std::move(context), std::move(hooks));
  theShell->loop = g_main_loop_new(nullptr, FALSE);

  g_idle_add_full(G_PRIORITY_HIGH, createWindowAndView, theShell, nullptr);
  g_main_loop_run(theShell->loop);

  // The window was closed. Ends through the C++ run time's normal exit: its
  // clean-up, then the system's; the context is deliberately not torn down.
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(EXIT_SUCCESS);
}

}  // namespace

void failSetup(std::string_view what, std::string_view why) {
  std::string line = "Quirewell could not create its ";
  line.append(what).append(": ").append(why).append("\n");
  // No unwinding and no static destructors: toolkit threads may be running.
  rt::endProcess(line, rt::kFailureExitCode, rt::Teardown::Skip);
}

ShellError run(Builder builder, AppContext context) {
  return runShell(std::move(builder), std::move(context), std::nullopt);
}

ShellError runWithTestHooks(Builder builder, AppContext context, TestHooks hooks) {
  return runShell(std::move(builder), std::move(context), std::move(hooks));
}

}  // namespace qw::shell
