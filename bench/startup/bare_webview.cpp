// The start-up baseline: a bare GTK 4 window of the same size with a
// WebKitGTK 6.0 view loading an empty page, nothing else. Prints
// "load-finished" when the page has loaded; closes on "close" or end of stdin.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

GMainLoop* loop = nullptr;
GtkWindow* window = nullptr;

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::fputs("load-finished\n", stdout);
  std::fflush(stdout);
}

// Any input ("close") or its end closes the window.
gboolean onStdin(gint fd, GIOCondition, gpointer) {
  char buffer[256];
  (void)::read(fd, buffer, sizeof buffer);
  gtk_window_close(window);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check()) {
    std::fputs("bare_webview: no display\n", stderr);
    return 1;
  }
  loop = g_main_loop_new(nullptr, FALSE);
  window = GTK_WINDOW(gtk_window_new());
  gtk_window_set_title(window, "bare");
  gtk_window_set_default_size(window, 1100, 800);
  g_signal_connect_swapped(window, "destroy", G_CALLBACK(g_main_loop_quit), loop);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
  gtk_window_set_child(window, GTK_WIDGET(view));
  // "--load-first" starts the load before the window is shown, as the
  // shell does; by default the window is shown first.
  const bool loadFirst = argc > 1 && std::strcmp(argv[1], "--load-first") == 0;
  if (loadFirst) webkit_web_view_load_uri(view, "about:blank");
  gtk_window_present(window);
  if (!loadFirst) webkit_web_view_load_uri(view, "about:blank");
  g_unix_fd_add(STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), onStdin, nullptr);
  g_main_loop_run(loop);
  std::fflush(stdout);
  std::exit(0);
}
