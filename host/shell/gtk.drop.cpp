// Drops from other programs are taken as copies. The page takes a copy of
// whatever it keeps (a file's bytes) and never needs the source to give the
// original up, yet WebKitGTK (2.50) finishes a drop with the action the source
// asked for, whatever the page answered: a file taken in through the page's
// file input, or anything dropped by a source that drops although it was
// refused, was answered "move", and a file manager that honours a move deletes
// the file. So an XDND source's request is made a copy before GDK reads it:
// the drop's actions, the page's effectAllowed, the status answered and the
// action finished can then be no more than a copy. Drags inside the window
// (cards) never pass through the X server and are left as they are.
// X11 only; on other backends the toolkit's own negotiation stands.
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

#include "host/shell/backend.h"

namespace qw::shell {
namespace {

#ifdef GDK_WINDOWING_X11
// XdndPosition: data.l[4] is the action the source asks for (XdndActionAsk
// reads its list from the source; a copy is asked instead of that too).
gboolean askCopyOnly(GdkX11Display* display, gpointer data, gpointer) {
  auto* event = static_cast<XEvent*>(data);
  if (event->type != ClientMessage || event->xclient.format != 32) return FALSE;
  GdkDisplay* gdk = GDK_DISPLAY(display);
  if (event->xclient.message_type != gdk_x11_get_xatom_by_name_for_display(gdk, "XdndPosition")) return FALSE;
  // GDK translates this very event after the handlers, so the change is what it reads.
  event->xclient.data.l[4] = static_cast<long>(gdk_x11_get_xatom_by_name_for_display(gdk, "XdndActionCopy"));
  return FALSE;
}
#endif

}  // namespace

void takeDropsAsCopies(GdkDisplay* display) {
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display)) g_signal_connect(display, "xevent", G_CALLBACK(askCopyOnly), nullptr);
#else
  (void)display;
#endif
}

}  // namespace qw::shell
