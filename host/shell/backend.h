// The GTK 4 / WebKitGTK 6.0 backend's private pieces and the one state record
// they share. Everything here lives on the main thread; the only work done
// elsewhere is answering asset requests (wkg.scheme.cpp), which touches
// nothing here but the read-only asset provider.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/assets/request_road.h"
#include "host/bridge/judge.h"
#include "host/config/app_context.h"
#include "host/config/permissions/locked_authority.h"
#include "host/shell/handles.h"
#include "host/shell/shell.h"
#include "host/shell/test_hooks.h"

namespace qw::shell {

struct Shell {
  Shell(Builder b, AppContext c, std::optional<TestHooks> h)
      : builder(std::move(b)),
        context(std::move(c)),
        hooks(std::move(h)),
        authority(std::move(context.permissionAuthority)),
        plugins(bridge::defaultPlugins()),
        bridgeRun{builder.invokeKey(), std::string(bridge::kAssetOrigin), authority, plugins} {}

  Builder builder;
  AppContext context;
  std::optional<TestHooks> hooks;
  LockedAuthority authority;
  bridge::PluginRegistry plugins;
  bridge::BridgeRun bridgeRun;

  GMainLoop* loop = nullptr;          // owned; lives until the process ends
  GtkWindow* window = nullptr;        // owned by GTK's toplevel list
  WebKitWebView* view = nullptr;      // owned by the window
  bool firstLoadFinished = false;

  // Which dropped bridge messages get a stderr line. Nothing else of a
  // dropped message is kept.
  bridge::DropLog dropLog;
};

// The shell's own report when the window or its web view cannot be created:
// one line on stderr, then exit code 101 at once. Never returns.
[[noreturn]] void failSetup(std::string_view what, std::string_view why);

// gtk.window.cpp: the window from its settings, icon set once it is realized.
GtkWindow* createWindow(const WindowConfig& settings, const std::optional<Icon>& icon);

// gtk.drop.cpp: whatever another program drops on the display's windows is
// taken, and answered, as a copy at most (X11; once, before any window).
void takeDropsAsCopies(GdkDisplay* display);

// wkg.scheme.cpp: serves every request on quirewell://localhost from the
// request road, answered on a worker thread and finished on the main thread.
// respond() finishes a request of either scheme: the status, the headers in
// their order, the type from the Content-Type header, and the body, whose
// buffer moves into the response's stream.
void registerAssetScheme(WebKitWebContext* context, const assets::AssetProvider& provider);
void respond(WebKitURISchemeRequest* request, assets::Response response);

// wkg.bridge.cpp: the bridge script and both transports, and what the IPC
// scheme reads off a request's headers, each header whole: one sent more
// than once is one value, its copies joined with ", " as HTTP reads them;
// nullopt (or "" for the origin) when it is missing.
struct IpcHeaders {
  std::optional<std::string> invokeKey;
  std::optional<std::string> command;
  std::string origin;
};
IpcHeaders readIpcHeaders(SoupMessageHeaders* headers);
void installBridge(Shell& shell, WebKitUserContentManager* contentManager);
void registerIpcScheme(Shell& shell, WebKitWebContext* context);

// wkg.download.cpp: page-started downloads land in the user's download folder.
void watchDownloads(Shell& shell, WebKitNetworkSession* session);

// wkg.webview.cpp: the web view's profile folders, named after the
// application identifier under the user's data and cache folders. Chosen
// and checked without making anything, before GLib or the toolkit reads the
// user's folders; made later, once a window can be shown. Either ends with
// the shell's report and 101 when a folder cannot be used. Then the web view
// with that profile, its scripts and handlers, and the test control over it.
struct ProfileFolders {
  std::string data;
  std::string cache;
};
ProfileFolders chooseProfile(const std::string& identifier);
void makeProfile(const ProfileFolders& profile);
WebKitWebView* createWebView(Shell& shell, const ProfileFolders& profile);
TestControl& testControl(Shell& shell);

}  // namespace qw::shell
