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

#include "x_window_of.h"

static int ignore_errors(Display *d, XErrorEvent *e) {
  (void)d;
  (void)e;
  return 0;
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
