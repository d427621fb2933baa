// Sends a window the requests a window manager or a session manager sends, for the end-to-end scripts:
//   window_request close WINDOW      the raw WM_DELETE_WINDOW, as a session manager or a tool sends it
//   window_request maximise WINDOW   _NET_WM_STATE maximised, which the window manager carries out
//   window_request restore WINDOW    _NET_WM_STATE not maximised
#include <X11/Xlib.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: window_request close|maximise|restore WINDOW\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        fprintf(stderr, "window_request: no display\n");
        return 1;
    }
    const Window window = Window(std::strtoul(argv[2], nullptr, 0));
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.format = 32;
    Window to = window;
    long mask = NoEventMask;
    if (strcmp(argv[1], "close") == 0) {
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
    } else if (strcmp(argv[1], "maximise") == 0 || strcmp(argv[1], "restore") == 0) {
        // to the root window, where the window manager listens for it
        event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
        event.xclient.data.l[0] = strcmp(argv[1], "maximise") == 0 ? 1 : 0;  // add, remove
        event.xclient.data.l[1] = long(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
        event.xclient.data.l[2] = long(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
        event.xclient.data.l[3] = 1;  // from an application
        to = DefaultRootWindow(display);
        mask = SubstructureRedirectMask | SubstructureNotifyMask;
    } else {
        fprintf(stderr, "window_request: unknown request %s\n", argv[1]);
        return 2;
    }
    const Status sent = XSendEvent(display, to, False, mask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return sent ? 0 : 1;
}
