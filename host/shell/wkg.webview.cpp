// The web view: its own network session (profile folders named after the
// application identifier, under the user's data and cache folders, chosen and
// checked before the display is opened, made before the view), the bridge,
// download handling, and the test seam when a test host asks for it. No drop
// handler of our own: files dropped from another program never reach the
// page's drop events (WebKitGTK lists no files in them); WebKitGTK hands the
// files only to a file input under the pointer, and the page's drop catcher,
// a transparent file input laid over the window while such a drag is over
// it, takes them (gtk.drop.cpp only makes every such drop a copy). Main
// thread only.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/shell/backend.h"
#include "host/shell/profile_folders.h"

namespace qw::shell {
namespace {

constexpr const char* kConsoleHandler = "quirewellTestConsole";

// Test seam only: forwards console output and uncaught errors to the host.
constexpr const char* kConsoleForwarder = R"js((function () {
  var post = function (level, args) {
    try {
      var text = Array.prototype.map.call(args, function (a) {
        if (a instanceof Error) return String(a) + (a.stack ? '\n' + a.stack : '');
        if (typeof a === 'object') { try { return JSON.stringify(a); } catch (e) { return String(a); } }
        return String(a);
      }).join(' ');
      window.webkit.messageHandlers.quirewellTestConsole.postMessage(JSON.stringify({ level: level, text: text }));
    } catch (e) {}
  };
  ['log', 'info', 'warn', 'error', 'debug'].forEach(function (level) {
    var original = console[level];
    console[level] = function () { post(level, arguments); return original.apply(console, arguments); };
  });
  window.addEventListener('error', function (e) { post('uncaught', [e.message]); });
  window.addEventListener('unhandledrejection', function (e) { post('unhandledrejection', [String(e.reason)]); });
})();)js";

void onConsoleMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  GCharPtr text(jsc_value_to_string(value));
  if (shell.hooks && shell.hooks->console) shell.hooks->console(text ? text.get() : "");
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto& shell = *static_cast<Shell*>(data);
  shell.firstLoadFinished = true;
  if (shell.hooks && shell.hooks->loadFinished) {
    const char* uri = webkit_web_view_get_uri(view);
    shell.hooks->loadFinished(uri ? uri : "");
  }
}

void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  // Before the first page has loaded, a web process that dies is a web view
  // that could not be created.
  // Our own ending of it, as the window closes, is no failure.
  if (shell.firstLoadFinished || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  failSetup("web view", reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                            ? "its web content process exceeded its memory limit"
                            : "its web content process ended before the page loaded");
}

gboolean onRunFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (!shell.hooks || !shell.hooks->fileChooser) return FALSE;
  auto paths = shell.hooks->fileChooser(webkit_file_chooser_request_get_select_multiple(request));
  if (!paths) return FALSE;  // the toolkit's own dialog
  std::vector<const char*> list;
  for (const auto& p : *paths) list.push_back(p.c_str());
  list.push_back(nullptr);
  if (paths->empty())
    webkit_file_chooser_request_cancel(request);
  else
    webkit_file_chooser_request_select_files(request, list.data());
  return TRUE;
}

class WebViewTestControl final : public TestControl {
 public:
  explicit WebViewTestControl(Shell& shell) : shell_(shell) {}

  void post(std::function<void()> task) override {
    auto* held = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          (*static_cast<std::function<void()>*>(p))();
          return G_SOURCE_REMOVE;
        },
        held, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  }

  void evaluate(std::string functionBody, std::string world,
                std::function<void(bool, std::string)> done) override {
    auto* held = new std::function<void(bool, std::string)>(std::move(done));
    webkit_web_view_call_async_javascript_function(
        shell_.view, functionBody.c_str(), static_cast<gssize>(functionBody.size()), nullptr,
        world.empty() ? nullptr : world.c_str(), nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer p) {
          std::unique_ptr<std::function<void(bool, std::string)>> callback(
              static_cast<std::function<void(bool, std::string)>*>(p));
          ErrorSlot error;
          GRef<JSCValue> value = adopt(webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), result, error.out()));
          if (error || !value) {
            (*callback)(false, error ? error.message() : "no result");
            return;
          }
          GCharPtr json(jsc_value_to_json(value.get(), 0));
          (*callback)(true, json ? json.get() : "null");
        },
        held);
  }

  void closeWindow() override { gtk_window_close(shell_.window); }

 private:
  Shell& shell_;
};

}  // namespace

TestControl& testControl(Shell& shell) {
  static WebViewTestControl* control = new WebViewTestControl(shell);  // lives until exit
  return *control;
}

namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = g_getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

std::optional<std::string> accountHome() {
  const long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 16384 ? static_cast<std::size_t>(hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
    return std::nullopt;
  return std::string(found->pw_dir);
}

std::string parentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

[[noreturn]] void failProfile(const std::string& path, const char* cannot, int error) {
  failSetup("web view", "its profile folder " + path + " cannot be " + cannot + ": " + g_strerror(error));
}

// What making `path` would meet, found without making anything: the nearest
// part of it that exists must be a folder this user may enter and write in.
// Without the folders WebKit's sandbox cannot start the web process (it dies
// of SIGTRAP), and in one it may not use it keeps nothing: either is a web
// view that cannot be created.
void checkProfileFolder(const std::string& path) {
  for (std::string at = path;; at = parentOf(at)) {
    struct stat info {};
    if (stat(at.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) failProfile(path, "made", ENOTDIR);
      if (access(at.c_str(), W_OK | X_OK) != 0) failProfile(path, at == path ? "used" : "made", errno);
      return;
    }
    if (errno != ENOENT || at == "/") failProfile(path, "made", errno);
    // A dangling link: nothing is found there, yet nothing can be made.
    if (lstat(at.c_str(), &info) == 0) failProfile(path, "made", ENOTDIR);
  }
}

}  // namespace

ProfileFolders chooseProfile(const std::string& identifier) {
  const auto plan =
      chooseProfileFolders({variable("HOME"), variable("XDG_DATA_HOME"), variable("XDG_CACHE_HOME"),
                            variable("XDG_RUNTIME_DIR"), accountHome()},
                           identifier);
  if (!plan) failSetup("web view", plan.error());
  // GLib (for WebKit's runtime folder), Mesa and WebKit's own processes read
  // these themselves, and GLib keeps its first answer: the folders chosen
  // here take the place of values the rules ignore. Only this thread runs yet.
  const auto settle = [](const char* name, const std::string& value) {
    const char* now = g_getenv(name);
    if (!now || value != now) g_setenv(name, value.c_str(), TRUE);
  };
  settle("XDG_DATA_HOME", plan.value().dataHome);
  settle("XDG_CACHE_HOME", plan.value().cacheHome);
  checkProfileFolder(plan.value().data);
  checkProfileFolder(plan.value().cache);
  return {plan.value().data, plan.value().cache};
}

void makeProfile(const ProfileFolders& profile) {
  for (const std::string* path : {&profile.data, &profile.cache})
    if (g_mkdir_with_parents(path->c_str(), 0700) != 0) failProfile(*path, "made", errno);
}

WebKitWebView* createWebView(Shell& shell, const ProfileFolders& profile) {
  GRef<WebKitNetworkSession> session =
      adopt(webkit_network_session_new(profile.data.c_str(), profile.cache.c_str()));
  watchDownloads(shell, session.get());

  GRef<WebKitUserContentManager> content = adopt(webkit_user_content_manager_new());
  installBridge(shell, content.get());

  if (shell.hooks && shell.hooks->console) {
    UserScriptPtr forwarder(webkit_user_script_new(kConsoleForwarder, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content.get(), forwarder.get());
    g_signal_connect(content.get(), (std::string("script-message-received::") + kConsoleHandler).c_str(),
                     G_CALLBACK(onConsoleMessage), &shell);
    webkit_user_content_manager_register_script_message_handler(content.get(), kConsoleHandler, nullptr);
  }

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session.get(),
                                            "user-content-manager", content.get(), nullptr));
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), &shell);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), &shell);
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(onRunFileChooser), &shell);
  // The view keeps its own references to the session and the content manager.
  return view;
}

}  // namespace qw::shell
