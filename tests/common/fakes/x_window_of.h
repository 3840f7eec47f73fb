/* The top-level window of a process on the X display, for the stand-ins that act on the desktop
 * application's window as a person would (fake_keyboard, fake_pointer). */
#ifndef X_WINDOW_OF_H
#define X_WINDOW_OF_H

#include <X11/Xatom.h>
#include <X11/Xlib.h>

/* The process of window `w` by its _NET_WM_PID, -1 when it has none. */
static long window_pid(Display* d, Window w) {
  Atom a_pid = XInternAtom(d, "_NET_WM_PID", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = NULL;
  long pid = -1;
  if (XGetWindowProperty(d, w, a_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data && count == 1 && format == 32)
    pid = (long)*(unsigned long*)data;
  if (data) XFree(data);
  return pid;
}

/* The largest mapped top-level window of the process (the main window, not a menu or tooltip);
 * None when it has none. */
static Window find_window(Display* d, long pid) {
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

#endif
