// The web view: its own network session (profile folders named after the
// application identifier, under the user's data and cache folders, made and
// checked before the view), the bridge, download handling, and the test seam
// when a test host asks for it. No drop handler of our own: WebKit hands files
// dropped from outside to the page as HTML5 drop events (gtk.drop.cpp only
// makes every such drop a copy). Main thread only.
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "host/shell/backend.h"

namespace qw::shell {
namespace {

using UserScriptPtr = std::unique_ptr<WebKitUserScript, FreeWith<webkit_user_script_unref>>;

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

// Made now if missing: WebKit's sandbox cannot start the web process without
// them and the process dies of SIGTRAP, so a folder that cannot be made is a
// web view that cannot be created.
ProfileFolders makeProfileFolders(const std::string& identifier) {
  const auto make = [&](const char* base) {
    GCharPtr path(g_build_filename(base, identifier.c_str(), nullptr));
    int error = g_mkdir_with_parents(path.get(), 0700) == 0 ? 0 : errno;
    // It fails with ENOTDIR where a file has the name, but takes a dangling
    // link at the name for a folder.
    if (error == 0 && !g_file_test(path.get(), G_FILE_TEST_IS_DIR)) error = ENOTDIR;
    if (error != 0)
      failSetup("web view",
                std::string("its profile folder ") + path.get() + " cannot be made: " + g_strerror(error));
    return std::string(path.get());
  };
  return {make(g_get_user_data_dir()), make(g_get_user_cache_dir())};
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
