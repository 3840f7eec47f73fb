/* A person's keyboard for the desktop tests under Xvfb: gives the input focus to the top-level
 * window whose _NET_WM_PID is PID and presses the keys named, one after the other, as XTest key
 * events (what a real keyboard sends through the X server).
 *
 *   fake_keyboard PID KEY...     KEY: an X key name ("Tab", "Return", "space"), or "shift+Tab"
 *
 * Exits 1 when no window of PID is mapped or a key name is unknown; prints "pressed N" at the end. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static Atom a_pid;

static int ignore_errors(Display *d, XErrorEvent *e) {
  (void)d;
  (void)e;
  return 0;
}

static long window_pid(Display *d, Window w) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char *data = NULL;
  long pid = -1;
  if (XGetWindowProperty(d, w, a_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data && count == 1 && format == 32)
    pid = (long)*(unsigned long *)data;
  if (data) XFree(data);
  return pid;
}

/* The largest mapped top-level window of the process (the main window, not a menu or tooltip). */
static Window find_window(Display *d, long pid) {
  Window root_back, parent, *children = NULL, best = None;
  unsigned int n = 0;
  long best_area = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root_back, &parent, &children, &n)) return None;
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
    if (window_pid(d, children[i]) != pid) continue;
    if ((long)a.width * a.height > best_area) {
      best_area = (long)a.width * a.height;
      best = children[i];
    }
  }
  if (children) XFree(children);
  return best;
}

static int press(Display *d, const char *name) {
  int shift = 0;
  if (strncmp(name, "shift+", 6) == 0) {
    shift = 1;
    name += 6;
  }
  KeySym sym = XStringToKeysym(name);
  if (sym == NoSymbol) return 0;
  KeyCode code = XKeysymToKeycode(d, sym), shift_code = XKeysymToKeycode(d, XK_Shift_L);
  if (!code) return 0;
  if (shift) XTestFakeKeyEvent(d, shift_code, True, 0);
  XTestFakeKeyEvent(d, code, True, 0);
  XTestFakeKeyEvent(d, code, False, 0);
  if (shift) XTestFakeKeyEvent(d, shift_code, False, 0);
  XSync(d, False);
  return 1;
}

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: fake_keyboard PID KEY...\n");
    return 2;
  }
  Display *d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "fake_keyboard: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  a_pid = XInternAtom(d, "_NET_WM_PID", False);
  Window w = find_window(d, atol(argv[1]));
  if (w == None) {
    fprintf(stderr, "fake_keyboard: no mapped window of pid %s\n", argv[1]);
    return 1;
  }
  XRaiseWindow(d, w);
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XSync(d, False);
  int pressed = 0;
  for (int i = 2; i < argc; ++i) {
    if (!press(d, argv[i])) {
      fprintf(stderr, "fake_keyboard: unknown key %s\n", argv[i]);
      return 1;
    }
    ++pressed;
  }
  printf("pressed %d\n", pressed);
  XCloseDisplay(d);
  return 0;
}
