#!/usr/bin/python3
"""Drops files on a window over XDND, the way a file manager does (python3-xlib).

  xdnd_drop.py [--leave] [--action ACTION [--insist]] WID X Y FILE...    X, Y inside the window

A FILE that holds "://" is offered as it is (a link from a browser, say);
any other is a path, offered as a file: URI.

Moves over the point until the target accepts (or 5 s pass: "refused"),
prints "accepted", drops, and prints "finished" once the target confirms. Exit status 0 only
when the drop was accepted and finished. With --leave the drag leaves the
window instead of dropping (as a hand moving on would): prints "left", exit status 0.

With --action (copy, move or link; copy without it) the drag asks for that
action, and what the target answers is printed as well: "status ACTION" each
time its XdndStatus changes ("none" while it does not accept), and
"finished ACTION" (or "finished none" for a drop that failed) in place of
"finished". A source that is refused leaves the window and does not drop;
with --insist it drops all the same once the 5 s have passed, as a careless
source might ("dropped although refused"), and prints the answer to that.
Exit status 0 then whenever the target answered the drop.
"""
import sys
import time
import urllib.parse

from Xlib import X, Xatom, display, protocol

VERSION = 5
ACTIONS = ("copy", "move", "link")


def main(argv):
    leave = False
    action = "copy"
    report = False
    insist = False
    while argv and argv[0].startswith("--"):
        if argv[0] == "--leave":
            leave = True
            argv = argv[1:]
        elif argv[0] == "--action" and len(argv) > 1 and argv[1] in ACTIONS:
            action, report = argv[1], True
            argv = argv[2:]
        elif argv[0] == "--insist":
            insist = True
            argv = argv[1:]
        else:
            break
    if len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    d = display.Display()
    target = d.create_resource_object("window", int(argv[0], 0))
    x, y = int(argv[1]), int(argv[2])
    uris = "".join((path if "://" in path else "file://" + urllib.parse.quote(path)) + "\r\n"
                   for path in argv[3:]).encode()

    atom = d.intern_atom
    asked = atom("XdndAction" + action.capitalize())
    names = {atom("XdndAction" + a.capitalize()): a for a in ACTIONS}

    def action_name(value):
        if value == X.NONE:
            return "none"
        return names.get(value) or d.get_atom_name(value)

    root = d.screen().root
    source = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent, X.InputOnly, X.CopyFromParent)
    source.change_property(atom("XdndAware"), Xatom.ATOM, 32, [VERSION])
    uri_list = atom("text/uri-list")
    selection = atom("XdndSelection")
    source.set_selection_owner(selection, X.CurrentTime)

    aware = target.get_full_property(atom("XdndAware"), X.AnyPropertyType)
    if not aware:
        print("target is not XdndAware", file=sys.stderr)
        return 1
    version = min(VERSION, int(aware.value[0]))
    origin = root.translate_coords(target, 0, 0)  # target's (0,0) in root coordinates
    rx, ry = x + origin.x, y + origin.y

    def send(kind, data):
        event = protocol.event.ClientMessage(window=target, client_type=atom(kind), data=(32, data))
        target.send_event(event, event_mask=X.NoEventMask)
        d.flush()

    def position(px, py):
        send("XdndPosition", [source.id, 0, (px << 16) | py, X.CurrentTime, asked])

    send("XdndEnter", [source.id, version << 24, uri_list, 0, 0])
    position(rx, ry)

    state = {"status": None, "finished": False, "dropped": False, "answer": None}
    deadline = time.monotonic() + 15
    refuse_deadline = time.monotonic() + 5
    path = [(rx + dx, ry) for dx in (1, 2, 3, 4, 0)]
    while time.monotonic() < deadline and not state["finished"]:
        if not d.pending_events():
            time.sleep(0.01)
            continue
        e = d.next_event()
        if e.type == X.SelectionRequest:
            ok = e.target == uri_list
            if ok:
                e.requestor.change_property(e.property, uri_list, 8, uris)
            notify = protocol.event.SelectionNotify(
                time=e.time, requestor=e.requestor, selection=e.selection, target=e.target,
                property=e.property if ok else X.NONE)
            e.requestor.send_event(notify)
            d.flush()
        elif e.type == X.ClientMessage and e.client_type == atom("XdndStatus"):
            accepted = bool(e.data[1][1] & 1)
            if report:
                answer = action_name(e.data[1][4]) if accepted else "none"
                if answer != state["answer"]:
                    state["answer"] = answer
                    print("status " + answer, flush=True)
            if state["dropped"]:
                continue
            if not accepted:
                # The target may answer "no" until its page has seen the drag
                # (WebKit decides asynchronously): keep moving, as a hand would.
                if time.monotonic() > refuse_deadline and insist:
                    state["dropped"] = True
                    print("dropped although refused", flush=True)
                    send("XdndDrop", [source.id, 0, X.CurrentTime, 0, 0])
                    continue
                if time.monotonic() > refuse_deadline:
                    print("refused", flush=True)
                    send("XdndLeave", [source.id, 0, 0, 0, 0])
                    return 1
                time.sleep(0.05)
                position(rx, ry)
                continue
            if accepted and state["status"] is None:
                state["status"] = True
                print("accepted", flush=True)
            if accepted and path:
                # A few more steps of movement: the page sees dragover events.
                px, py = path.pop(0)
                time.sleep(0.05)
                position(px, py)
                continue
            if accepted and leave:
                send("XdndLeave", [source.id, 0, 0, 0, 0])
                print("left", flush=True)
                return 0
            if accepted:
                state["dropped"] = True
                send("XdndDrop", [source.id, 0, X.CurrentTime, 0, 0])
        elif e.type == X.ClientMessage and e.client_type == atom("XdndFinished"):
            state["finished"] = True
            if report:
                # Version 5: bit 0 of the flags says the drop succeeded, then the action done.
                done = action_name(e.data[1][2]) if e.data[1][1] & 1 else "none"
                print("finished " + done, flush=True)
            else:
                print("finished", flush=True)
    return 0 if state["finished"] else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
