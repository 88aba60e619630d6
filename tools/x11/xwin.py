#!/usr/bin/python3
"""Small X11 helper for the end-to-end tests (python3-xlib).

  xwin.py find PID [TIMEOUT_S]   print the id (0x...) of the first mapped
                                 top-level window whose _NET_WM_PID is PID or a
                                 descendant of PID, once it has a WM_NAME
  xwin.py transient WID [TIMEOUT_S]
                                 print the id of the first mapped top-level
                                 window that is transient for WID (a dialog
                                 over it), once there is one
  xwin.py close WID              ask the window to close the way a window
                                 manager does: a WM_DELETE_WINDOW client message

Works without a window manager (top-level windows are the root's children).
"""
import os
import sys
import time

from Xlib import X, display, protocol


def ancestors(pid):
    seen = []
    while pid > 1 and pid not in seen:
        seen.append(pid)
        try:
            with open(f"/proc/{pid}/stat") as f:
                # the command may hold spaces and parentheses: parse after the last ')'
                pid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            break
    return seen


def find(d, root_pid):
    net_wm_pid = d.intern_atom("_NET_WM_PID")
    for w in d.screen().root.query_tree().children:
        try:
            if w.get_attributes().map_state != X.IsViewable:
                continue
            prop = w.get_full_property(net_wm_pid, X.AnyPropertyType)
            if not prop or not prop.value:
                continue
            if root_pid in ancestors(int(prop.value[0])) and w.get_wm_name() is not None:
                return w
        except Exception:  # the window went away meanwhile
            continue
    return None


def transient_for(d, wid):
    for w in d.screen().root.query_tree().children:
        try:
            if w.get_attributes().map_state != X.IsViewable:
                continue
            owner = w.get_wm_transient_for()
            if owner is not None and owner.id == wid:
                return w
        except Exception:  # the window went away meanwhile
            continue
    return None


# Prints the id of the window `lookup` gives, asking again until the
# timeout in argv[2] (30 s by default) has passed.
def wait_for(lookup, argv, missing):
    deadline = time.monotonic() + (float(argv[2]) if len(argv) > 2 else 30.0)
    while time.monotonic() < deadline:
        w = lookup()
        if w is not None:
            print(hex(w.id))
            return 0
        time.sleep(0.05)
    print(missing, file=sys.stderr)
    return 1


def main(argv):
    d = display.Display()
    if len(argv) >= 2 and argv[0] == "find":
        return wait_for(lambda: find(d, int(argv[1])), argv, "no window")
    if len(argv) >= 2 and argv[0] == "transient":
        return wait_for(lambda: transient_for(d, int(argv[1], 0)), argv, "no dialog")
    if len(argv) == 2 and argv[0] == "close":
        w = d.create_resource_object("window", int(argv[1], 0))
        protocols = d.intern_atom("WM_PROTOCOLS")
        delete = d.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(
            window=w, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        w.send_event(event, event_mask=X.NoEventMask)
        d.flush()
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
