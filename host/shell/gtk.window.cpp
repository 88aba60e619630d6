// The one top-level window, made from its window settings. GTK 4 has no
// window-icon API that takes pixels, so on X11 the icon goes straight into
// _NET_WM_ICON once the window has its X surface; other backends get none.
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <gdk/x11/gdkx.h>
#endif

#include <cmath>
#include <cstdint>
#include <vector>

#include "host/shell/backend.h"

namespace qw::shell {
namespace {

int logicalPixels(double value) { return static_cast<int>(std::lround(value)); }

#ifdef GDK_WINDOWING_X11
// _NET_WM_ICON: CARDINALs width, height, then one ARGB word per pixel, rows
// from the top, not premultiplied. Xlib wants format-32 data as longs.
std::vector<long> netWmIcon(const Icon& icon) {
  std::vector<long> words;
  const std::size_t pixels = std::size_t{icon.width} * icon.height;
  if (icon.rgba.size() != pixels * 4) return words;
  words.reserve(2 + pixels);
  words.push_back(static_cast<long>(icon.width));
  words.push_back(static_cast<long>(icon.height));
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = icon.rgba.data() + i * 4;
    const std::uint32_t argb = (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[0]} << 16) |
                               (std::uint32_t{p[1]} << 8) | std::uint32_t{p[2]};
    words.push_back(static_cast<long>(argb));
  }
  return words;
}

void setX11Icon(GtkWidget* widget, gpointer data) {
  const auto& icon = *static_cast<const Icon*>(data);
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
  if (!surface || !GDK_IS_X11_SURFACE(surface)) return;  // Wayland and others: no icon
  const std::vector<long> words = netWmIcon(icon);
  if (words.empty()) return;
  GdkDisplay* display = gdk_surface_get_display(surface);
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  XChangeProperty(xdisplay, gdk_x11_surface_get_xid(surface),
                  gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_ICON"), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(words.data()),
                  static_cast<int>(words.size()));
}
#endif

}  // namespace

GtkWindow* createWindow(const WindowConfig& settings, const std::optional<Icon>& icon) {
  auto* window = GTK_WINDOW(gtk_window_new());
  gtk_window_set_title(window, settings.title.c_str());
  gtk_window_set_default_size(window, logicalPixels(settings.width), logicalPixels(settings.height));
  // The window's own size request is GTK 4's smallest size; it reaches the
  // window manager as WM_NORMAL_HINTS' minimum. No maximum is ever set.
  gtk_widget_set_size_request(GTK_WIDGET(window),
                              settings.minWidth ? logicalPixels(*settings.minWidth) : -1,
                              settings.minHeight ? logicalPixels(*settings.minHeight) : -1);
  gtk_window_set_resizable(window, settings.resizable);
  gtk_window_set_decorated(window, settings.decorations);
  gtk_window_set_deletable(window, settings.closable);
  if (settings.maximized) gtk_window_maximize(window);
  if (settings.fullscreen) gtk_window_fullscreen(window);

#ifdef GDK_WINDOWING_X11
  if (icon) {
    // The Icon's bytes are the program's constant data; a copy of the small
    // record rides along with the window.
    auto* held = new Icon(*icon);
    g_signal_connect_data(window, "realize", G_CALLBACK(setX11Icon), held,
                          [](gpointer p, GClosure*) { delete static_cast<Icon*>(p); },
                          G_CONNECT_AFTER);
  }
#else
  (void)icon;
#endif
  return window;
}

}  // namespace qw::shell
