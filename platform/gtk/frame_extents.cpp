/*
 * Learns the frame sizes from an X11 window manager by way of a probe window that is never mapped.
 * After checking that the request is supported, query_frame_extents sends it for the probe and
 * calls read_extents until the answer appears or time runs out. Without an answer the insets stay
 * zero.
 */
#include "platform/gtk/frame_extents.h"

#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <chrono>

namespace velorin::platform::gtk {
namespace {

// Writes out only after a complete answer, so the caller's zeros survive a failed read.
bool read_extents(Display* dpy, Window w, Atom extents_atom, platform::FrameInsets& out) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, extents_atom, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) != Success)
        return false;
    // A property that is not there yet also counts as Success, but with type None, so it is turned
    // down here and the caller keeps waiting.
    bool ok = type == XA_CARDINAL && format == 32 && count == 4 && data;
    if (ok) {
        // Format-32 properties come back as longs: left, right, top, bottom.
        const long* v = reinterpret_cast<const long*>(data);
        // The middle two change places: 1, 2, 30, 4 becomes left 1, top 30, right 2, bottom 4.
        out = platform::FrameInsets{static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]),
                                 static_cast<int>(v[3])};
    }
    if (data) XFree(data);
    return ok;
}

}  // namespace

platform::FrameInsets query_frame_extents(GdkDisplay* display) {
    platform::FrameInsets insets;
    if (!GDK_IS_X11_DISPLAY(display)) return insets;
    Display* dpy = GDK_DISPLAY_XDISPLAY(display);
    const Window root = DefaultRootWindow(dpy);
    const Atom request = XInternAtom(dpy, "_NET_REQUEST_FRAME_EXTENTS", False);
    const Atom extents = XInternAtom(dpy, "_NET_FRAME_EXTENTS", False);

    // Only a window manager that says it supports the request will answer it.
    const Atom supported = XInternAtom(dpy, "_NET_SUPPORTED", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool has_request = false;
    if (XGetWindowProperty(dpy, root, supported, 0, 4096, False, XA_ATOM, &type, &format, &count,
                           &after, &data) == Success && data) {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) has_request |= atoms[i] == request;
        XFree(data);
    }
    if (!has_request) return insets;

    XSetWindowAttributes attrs{};
    // Selected at creation, before the request goes out, so the answer's event cannot be missed.
    attrs.event_mask = PropertyChangeMask;
    Window probe = XCreateWindow(dpy, root, 0, 0, 100, 100, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWEventMask, &attrs);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = probe;
    ev.xclient.message_type = request;
    ev.xclient.format = 32;
    // This mask delivers the event to the client that manages the root window's children, the
    // window manager.
    XSendEvent(dpy, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &ev);
    XFlush(dpy);

    // The answer is a property change on the probe: wait for that event on the connection, for
    // half a second at most, in case the window manager advertises the request but never answers.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (!read_extents(dpy, probe, extents, insets)) {
        XEvent event;
        // Takes only the probe's own events and leaves the others queued for GDK. After one, the
        // property is read again at once.
        if (XCheckTypedWindowEvent(dpy, probe, PropertyNotify, &event)) continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        // Any traffic on the connection wakes this, so the remaining time is worked out anew each
        // round: woken after 120 ms, it waits at most 380 more.
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left.count()));
    }
    XDestroyWindow(dpy, probe);
    XFlush(dpy);
    return insets;
}

}  // namespace velorin::platform::gtk
