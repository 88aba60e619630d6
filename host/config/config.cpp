/*
 * Builds the program's fixed configuration record and renders one window's settings as name/text
 * pairs. makeConfig fills the product texts, one window labelled "main" and the build settings,
 * and panics at `where` when the development server address does not parse. describeWindowConfig
 * turns each window field into text through the overloaded text() helpers. An empty optional
 * prints "absent"; a present double, string or bool shows its value, and a present optional of any
 * other type prints only "present".
 */
#include "host/config/config.h"

#include <sstream>

#include "host/runtime/fatal.h"

namespace qw {
namespace {

std::string text(bool v) { return v ? "true" : "false"; }
// Uses the stream's default format with six significant digits, so 1100.0 gives "1100", 0.5 gives
// "0.5" and 1234567.0 gives "1.23457e+06".
std::string text(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}
std::string text(const std::string& v) { return v; }
// The kind becomes a prefix: App with "index.html" gives "app:index.html".
std::string text(const WebviewUrl& u) { return (u.kind == WebviewUrl::Kind::App ? "app:" : "external:") + u.value; }
std::string text(TitleBarStyle s) {
  switch (s) {
    case TitleBarStyle::Visible: return "visible";
    case TitleBarStyle::Transparent: return "transparent";
    case TitleBarStyle::Overlay: return "overlay";
  }
  // Reached only when the enum holds a value outside its three named cases.
  return "?";
}
std::string text(ScrollBarStyle s) { return s == ScrollBarStyle::Default ? "default" : "fluentOverlay"; }
template <typename T>
std::string text(const std::optional<T>& v) {
  if (!v) return "absent";
  // Chosen at compile time, so an optional of an enum or a record never needs a text() overload of
  // its own.
  if constexpr (std::is_same_v<T, double> || std::is_same_v<T, std::string> || std::is_same_v<T, bool>) {
    return text(*v);
  } else {
    return "present";
  }
}

}  // namespace

// The pairs come in a fixed order. Each name is a string literal, so the views stay valid after
// the vector is returned.
std::vector<std::pair<std::string_view, std::string>> describeWindowConfig(const WindowConfig& w) {
  return {
      {"label", text(w.label)},
      {"create", text(w.create)},
      {"url", text(w.url)},
      {"userAgent", text(w.userAgent)},
      {"dragDropEnabled", text(w.dragDropEnabled)},
      {"center", text(w.center)},
      {"x", text(w.x)},
      {"y", text(w.y)},
      {"width", text(w.width)},
      {"height", text(w.height)},
      {"minWidth", text(w.minWidth)},
      {"minHeight", text(w.minHeight)},
      {"maxWidth", text(w.maxWidth)},
      {"maxHeight", text(w.maxHeight)},
      {"preventOverflow", text(w.preventOverflow)},
      {"resizable", text(w.resizable)},
      {"maximizable", text(w.maximizable)},
      {"minimizable", text(w.minimizable)},
      {"closable", text(w.closable)},
      {"title", text(w.title)},
      {"fullscreen", text(w.fullscreen)},
      {"focus", text(w.focus)},
      {"focusable", text(w.focusable)},
      {"transparent", text(w.transparent)},
      {"maximized", text(w.maximized)},
      {"visible", text(w.visible)},
      {"decorations", text(w.decorations)},
      {"alwaysOnBottom", text(w.alwaysOnBottom)},
      {"alwaysOnTop", text(w.alwaysOnTop)},
      {"visibleOnAllWorkspaces", text(w.visibleOnAllWorkspaces)},
      {"contentProtected", text(w.contentProtected)},
      {"skipTaskbar", text(w.skipTaskbar)},
      {"windowClassname", text(w.windowClassname)},
      {"theme", text(w.theme)},
      {"titleBarStyle", text(w.titleBarStyle)},
      {"trafficLightPosition", text(w.trafficLightPosition)},
      {"hiddenTitle", text(w.hiddenTitle)},
      {"acceptFirstMouse", text(w.acceptFirstMouse)},
      {"tabbingIdentifier", text(w.tabbingIdentifier)},
      {"additionalBrowserArgs", text(w.additionalBrowserArgs)},
      {"shadow", text(w.shadow)},
      {"windowEffects", text(w.windowEffects)},
      {"incognito", text(w.incognito)},
      {"parent", text(w.parent)},
      {"proxyUrl", text(w.proxyUrl)},
      {"zoomHotkeysEnabled", text(w.zoomHotkeysEnabled)},
      {"browserExtensionsEnabled", text(w.browserExtensionsEnabled)},
      {"useHttpsScheme", text(w.useHttpsScheme)},
      {"devtools", text(w.devtools)},
      {"backgroundColor", text(w.backgroundColor)},
      {"backgroundThrottling", text(w.backgroundThrottling)},
      {"javascriptDisabled", text(w.javascriptDisabled)},
      {"allowLinkPreview", text(w.allowLinkPreview)},
      {"disableInputAccessoryView", text(w.disableInputAccessoryView)},
      {"dataDirectory", text(w.dataDirectory)},
      {"dataStoreIdentifier", text(w.dataStoreIdentifier)},
      {"scrollBarStyle", text(w.scrollBarStyle)},
      {"activityName", text(w.activityName)},
      {"createdByActivityName", text(w.createdByActivityName)},
      {"requestedBySceneIdentifier", text(w.requestedBySceneIdentifier)},
      {"generalAutofillEnabled", text(w.generalAutofillEnabled)},
  };
}

// Product name and identifier come from this file's constants, and only the version comes from
// `constants`. The record is returned only after the address check below passes.
Config makeConfig(const ContextConstants& constants, const qw::rt::SourceLocation& where) {
  // 1. The record's texts.
  Config config;
  config.productName = std::string(kProductName);
  config.version = std::string(constants.version);
  config.identifier = std::string(kIdentifier);

  // 2. The one window; every key not set here keeps the shell's default.
  WindowConfig window;
  window.label = "main";
  // An App address, which the text() form above shows as "app:index.html".
  window.url = WebviewUrl{WebviewUrl::Kind::App, "index.html"};
  window.title = std::string(kProductName);
  window.width = 1100;
  window.height = 800;
  window.minWidth = 760;
  window.minHeight = 560;
  // Drag and drop is switched off for the window.
  window.dragDropEnabled = false;

  // 3. Build settings: the development address must parse, though the built
  // program never uses it.
  auto devUrl = parseAbsoluteUrl(constants.devServerUrl);
  // value() is reached only after this check, when the address has parsed.
  if (!devUrl) rt::panic("failed to parse the development server address: " + devUrl.error(), where);
  config.build.devServerUrl = std::move(devUrl).value();
  // Kept relative, as given; nothing here resolves it against a directory.
  config.build.frontendDir = std::filesystem::path("../src");

  // 4. Bundle, app settings and the (empty) plug-in map.
  config.bundle.icons = {"icons/icon.ico", "icons/icon.png"};
  // The window is moved in only once all its fields are set; it is the only entry in the list.
  config.app.windows.push_back(std::move(window));
  return config;
}

}  // namespace qw
