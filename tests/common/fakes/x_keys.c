// Presses keys in a window of the X display, as a person at the keyboard would: gives the
// window named TITLE the input focus, waits until the display says it has it, then sends each key
// (an X key name such as Tab or Return) through the XTest extension, each pressed and let go
// before the next: the display hands a window its events in the order they came, so no pause
// between keys is needed. Exits 1 when the window or the extension is missing, or the focus
// does not reach the window.
// Usage: x_keys TITLE KEY...
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static Window find_named(Display* d, Window w, const char* title) {
  char* name = NULL;
  if (XFetchName(d, w, &name) && name != NULL) {
    int same = strcmp(name, title) == 0;
    XFree(name);
    XWindowAttributes a;
    if (same && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
  }
  Window root, parent, *children = NULL;
  unsigned int n = 0;
  Window found = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n && !found; i++) found = find_named(d, children[i], title);
    if (children) XFree(children);
  }
  return found;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: x_keys TITLE KEY...\n");
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (d == NULL) {
    fprintf(stderr, "x_keys: no display\n");
    return 1;
  }
  int event, error, major, minor;
  if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
    fprintf(stderr, "x_keys: the display has no XTest\n");
    return 1;
  }
  Window w = find_named(d, DefaultRootWindow(d), argv[1]);
  if (!w) {
    fprintf(stderr, "x_keys: no shown window named %s\n", argv[1]);
    return 1;
  }
  XWindowAttributes a;
  XGetWindowAttributes(d, w, &a);
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), a.width / 2, a.height / 2, &x, &y, &child);
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XRaiseWindow(d, w);
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XSync(d, False);
  // The focus as the display has it (a window manager may hand it on a moment later); the window
  // or one of its own children counts. Polled: no event tells another client of it.
  int focused = 0;
  for (int tries = 0; tries < 3000 && !focused; tries++) {
    Window now = 0;
    int revert = 0;
    XGetInputFocus(d, &now, &revert);
    for (Window at = now; at && !focused;) {
      if (at == w) focused = 1;
      Window root, parent, *children = NULL;
      unsigned int n = 0;
      if (!XQueryTree(d, at, &root, &parent, &children, &n)) break;
      if (children) XFree(children);
      at = parent == root ? 0 : parent;
    }
    if (!focused) usleep(10000);
  }
  if (!focused) {
    fprintf(stderr, "x_keys: the focus did not reach the window named %s\n", argv[1]);
    return 1;
  }
  for (int i = 2; i < argc; i++) {
    KeySym sym = XStringToKeysym(argv[i]);
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (!code) {
      fprintf(stderr, "x_keys: no key %s\n", argv[i]);
      return 1;
    }
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
  }
  XCloseDisplay(d);
  return 0;
}
