// The configuration record the shell reads: product texts, the one window's
// settings, security, build and bundle settings. Compiled in; built once by
// buildAppContext and never changed afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "host/config/url.h"
#include "host/runtime/fatal.h"

namespace qw {

enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class ScrollBarStyle { Default, FluentOverlay };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };
enum class Theme { Light, Dark };

struct Position {
  double x = 0;
  double y = 0;
};

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
};

struct PreventOverflowMargin {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Window effects are Windows/macOS compositor effects; none is ever set here.
struct WindowEffects {
  std::vector<std::string> effects;
};

// A path among the program's own assets, or an address.
struct WebviewUrl {
  enum class Kind { App, External } kind = Kind::App;
  std::string value;  // "index.html" for the app's start page
};

// One record per window: 61 keys with their defaults. The shell reads 13 of
// them (label, url, title, width, height, minWidth, minHeight, resizable,
// closable, decorations, maximized, fullscreen, visible); the rest are held
// at their defaults and only described.
struct WindowConfig {
  std::string label = "main";
  bool create = true;
  WebviewUrl url{WebviewUrl::Kind::App, "index.html"};
  std::optional<std::string> userAgent;
  bool dragDropEnabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  std::optional<double> minWidth;
  std::optional<double> minHeight;
  std::optional<double> maxWidth;
  std::optional<double> maxHeight;
  std::optional<std::variant<bool, PreventOverflowMargin>> preventOverflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = "Quirewell";  // the shell's own default title
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool alwaysOnBottom = false;
  bool alwaysOnTop = false;
  bool visibleOnAllWorkspaces = false;
  bool contentProtected = false;
  bool skipTaskbar = false;
  std::optional<std::string> windowClassname;
  std::optional<Theme> theme;
  TitleBarStyle titleBarStyle = TitleBarStyle::Visible;
  std::optional<Position> trafficLightPosition;
  bool hiddenTitle = false;
  bool acceptFirstMouse = false;
  std::optional<std::string> tabbingIdentifier;
  std::optional<std::string> additionalBrowserArgs;
  bool shadow = true;
  std::optional<WindowEffects> windowEffects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<Url> proxyUrl;
  bool zoomHotkeysEnabled = false;
  bool browserExtensionsEnabled = false;
  bool useHttpsScheme = false;
  std::optional<bool> devtools;
  std::optional<Rgba> backgroundColor;
  std::optional<BackgroundThrottling> backgroundThrottling;
  bool javascriptDisabled = false;
  bool allowLinkPreview = true;
  bool disableInputAccessoryView = false;
  std::optional<std::filesystem::path> dataDirectory;
  std::optional<std::array<std::uint8_t, 16>> dataStoreIdentifier;
  ScrollBarStyle scrollBarStyle = ScrollBarStyle::Default;
  std::optional<std::string> activityName;
  std::optional<std::string> createdByActivityName;
  std::optional<std::string> requestedBySceneIdentifier;
  bool generalAutofillEnabled = true;
};

// Every key of a window record with its value as text ("absent" for an empty
// option), in declaration order. Lets tests hold the record against a table.
std::vector<std::pair<std::string_view, std::string>> describeWindowConfig(const WindowConfig& w);

struct SecurityConfig {
  std::optional<std::string> contentSecurityPolicy;
  std::optional<std::string> devContentSecurityPolicy;
  bool freezePrototype = false;
  bool dangerousDisableAssetCspModification = false;
  std::vector<std::string> assetProtocolScope;
  bool hardenPrototypes = false;
};

struct AppConfig {
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  std::optional<std::string> trayIcon;  // absent
  bool macOSPrivateApi = false;
  bool withGlobalApi = false;
  bool enableGtkAppId = false;
};

struct BuildConfig {
  // A folder, or an address; here the folder "../src".
  std::variant<std::filesystem::path, Url> frontendDir;
  std::optional<Url> devServerUrl;
  std::optional<std::string> beforeDevCommand;
  std::optional<std::string> beforeBuildCommand;
  std::vector<std::string> features;
  bool removeUnusedCommands = false;
};

// Packaging only; the running program depends on none of it.
struct BundleConfig {
  bool active = false;
  std::vector<std::string> targets;
  std::vector<std::string> icons;
  std::optional<std::string> publisher;
  std::optional<std::string> copyright;
  std::optional<std::string> category;
  std::optional<std::string> shortDescription;
  std::optional<std::string> longDescription;
  struct Windows {
    std::optional<std::string> certificateThumbprint;
    std::string digestAlgorithm = "sha256";
    bool allowDowngrades = true;
  } windows;
  struct Linux {
    std::vector<std::string> depends;
  } linux;
  struct MacOS {
    std::optional<std::string> minimumSystemVersion = "10.13";
  } macOS;
};

struct Config {
  std::optional<std::string> productName;
  std::optional<std::string> mainBinaryName;  // absent
  std::optional<std::string> version;
  std::string identifier;
  std::optional<std::string> schema;  // absent
  AppConfig app;
  BuildConfig build;
  BundleConfig bundle;
  std::map<std::string, std::string, std::less<>> plugins;  // name -> settings (JSON text)
};

inline constexpr std::string_view kProductName = "Quirewell";
inline constexpr std::string_view kIdentifier = "com.quirewell.desktop";

// The constant texts that are parsed while the context is built; a seam for
// tests of the parse-failure path.
struct ContextConstants {
  std::string_view version = "1.0.0";
  std::string_view devServerUrl = "http://localhost:1430/";
};

// The compiled-in record; raises qw::rt::Panic at `where` if the
// development address fails to parse.
Config makeConfig(const ContextConstants& constants, const qw::rt::SourceLocation& where);

}  // namespace qw
