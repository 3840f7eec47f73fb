/* A stand-in window manager for the desktop tests under Xvfb, which has none: it maps what asks to
 * be mapped, and keeps _NET_WM_STATE the way a desktop's manager does, so a test can minimise a
 * window and see whether the application brings it back.
 *
 *   fake_window_manager              manages the display; prints "ready" once it does
 *   fake_window_manager iconify WID  asks the manager to minimise window WID, as a taskbar does
 *
 * Minimising unmaps the window and marks it _NET_WM_STATE_HIDDEN; a map request or an
 * _NET_ACTIVE_WINDOW request for it maps it again and clears the mark. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static Atom a_state, a_hidden, a_active, a_supported, a_check, a_change_state, a_wm_state;

static int ignore_errors(Display *d, XErrorEvent *e) {
  (void)d;
  (void)e;
  return 0;
}

static void intern(Display *d) {
  a_state = XInternAtom(d, "_NET_WM_STATE", False);
  a_hidden = XInternAtom(d, "_NET_WM_STATE_HIDDEN", False);
  a_active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  a_supported = XInternAtom(d, "_NET_SUPPORTED", False);
  a_check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  a_change_state = XInternAtom(d, "WM_CHANGE_STATE", False);
  a_wm_state = XInternAtom(d, "WM_STATE", False);
}

static void set_state(Display *d, Window w, int hidden) {
  long wm_state[2] = {hidden ? IconicState : NormalState, None};
  XChangeProperty(d, w, a_wm_state, a_wm_state, 32, PropModeReplace, (unsigned char *)wm_state, 2);
  XChangeProperty(d, w, a_state, XA_ATOM, 32, PropModeReplace, (unsigned char *)&a_hidden, hidden ? 1 : 0);
}

static void show(Display *d, Window root, Window w) {
  set_state(d, w, 0);
  XMapRaised(d, w);
  XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
  XChangeProperty(d, root, a_active, XA_WINDOW, 32, PropModeReplace, (unsigned char *)&w, 1);
}

static int iconify(Display *d, Window root, Window w) {
  XEvent ev;
  memset(&ev, 0, sizeof ev);
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = a_change_state;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = IconicState;
  XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XSync(d, False);
  return 0;
}

int main(int argc, char **argv) {
  Display *d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "fake_window_manager: cannot open the display\n");
    return 1;
  }
  intern(d);
  Window root = DefaultRootWindow(d);
  if (argc == 3 && strcmp(argv[1], "iconify") == 0) return iconify(d, root, (Window)strtoul(argv[2], NULL, 0));
  if (argc != 1) {
    fprintf(stderr, "usage: fake_window_manager [iconify WID]\n");
    return 2;
  }
  XSelectInput(d, root, SubstructureRedirectMask | SubstructureNotifyMask);
  XSync(d, False);
  XSetErrorHandler(ignore_errors);
  /* The check window tells GTK that a manager runs and which hints it honours. */
  Window check = XCreateSimpleWindow(d, root, -1, -1, 1, 1, 0, 0, 0);
  XChangeProperty(d, root, a_check, XA_WINDOW, 32, PropModeReplace, (unsigned char *)&check, 1);
  XChangeProperty(d, check, a_check, XA_WINDOW, 32, PropModeReplace, (unsigned char *)&check, 1);
  Atom supported[] = {a_supported, a_check, a_active, a_state, a_hidden};
  XChangeProperty(d, root, a_supported, XA_ATOM, 32, PropModeReplace, (unsigned char *)supported,
                  sizeof supported / sizeof supported[0]);
  XSync(d, False);
  printf("ready\n");
  fflush(stdout);
  for (;;) {
    XEvent ev;
    XNextEvent(d, &ev);
    if (ev.type == MapRequest) {
      show(d, root, ev.xmaprequest.window);
    } else if (ev.type == ConfigureRequest) {
      XConfigureRequestEvent *r = &ev.xconfigurerequest;
      XWindowChanges c = {r->x, r->y, r->width, r->height, r->border_width, r->above, r->detail};
      XConfigureWindow(d, r->window, (unsigned int)r->value_mask, &c);
    } else if (ev.type == ClientMessage) {
      Window w = ev.xclient.window;
      if (ev.xclient.message_type == a_change_state && ev.xclient.data.l[0] == IconicState) {
        set_state(d, w, 1);
        XUnmapWindow(d, w);
      } else if (ev.xclient.message_type == a_active) {
        show(d, root, w);
      }
    }
    XFlush(d);
  }
}
