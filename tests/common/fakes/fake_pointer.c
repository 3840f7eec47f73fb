/* A person's mouse for the desktop tests under Xvfb, through the XTest extension (what a real
 * pointer sends through the X server), on the top-level window whose _NET_WM_PID is PID; X and Y
 * are coordinates inside that window.
 *
 *   fake_pointer PID click X Y       moves there and presses the first button
 *   fake_pointer PID drop URI X Y    drags URI from a small window of its own (as from a file
 *                                    manager or a browser's address bar) and lets it go there
 *
 * Exits 1 when no window of PID is mapped or the display has no XTest; a drop that the drag
 * never ended within ten seconds exits 1 too. Prints "clicked" or "dropped" at the end. */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "x_window_of.h"

static int ignore_errors(Display *d, XErrorEvent *e) {
  (void)d;
  (void)e;
  return 0;
}

/* Where (x, y) of window `w` lies on the screen. */
static void on_screen(Display *d, Window w, int x, int y, int *sx, int *sy) {
  Window child;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), x, y, sx, sy, &child);
}

static int click(Display *d, Window w, int x, int y) {
  int sx, sy;
  XRaiseWindow(d, w);
  on_screen(d, w, x, y, &sx, &sy);
  XTestFakeMotionEvent(d, -1, sx, sy, CurrentTime);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XSync(d, False);
  printf("clicked\n");
  return 0;
}

/* The drag: a press in the source window, a walk in steps to the target (a drag starts only once
 * the pointer has moved some way), a few moves over it, and the release. */
struct Drag {
  Display *d;
  const char *uri;
  GtkWidget *source;
  int from_x, from_y, to_x, to_y;
  int step;
  int ended;
};

static void hand_over(GtkWidget *w, GdkDragContext *c, GtkSelectionData *data, guint info, guint t,
                      gpointer user) {
  (void)w, (void)c, (void)info, (void)t;
  struct Drag *drag = user;
  gchar *uris[] = {(gchar *)drag->uri, NULL};
  gtk_selection_data_set_uris(data, uris);
}

static void drag_ended(GtkWidget *w, GdkDragContext *c, gpointer user) {
  (void)w, (void)c;
  ((struct Drag *)user)->ended = 1;
  gtk_main_quit();
}

static gboolean walk(gpointer user) {
  struct Drag *drag = user;
  const int steps = 24;
  Display *d = drag->d;
  if (drag->step == 0) {
    XTestFakeMotionEvent(d, -1, drag->from_x, drag->from_y, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
  } else if (drag->step <= steps) {
    XTestFakeMotionEvent(d, -1, drag->from_x + (drag->to_x - drag->from_x) * drag->step / steps,
                         drag->from_y + (drag->to_y - drag->from_y) * drag->step / steps, CurrentTime);
  } else if (drag->step <= steps + 6) {
    XTestFakeMotionEvent(d, -1, drag->to_x + drag->step % 2, drag->to_y, CurrentTime);
  } else {
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    return G_SOURCE_REMOVE;
  }
  XSync(d, False);
  drag->step++;
  return G_SOURCE_CONTINUE;
}

static gboolean begin(gpointer user) {
  struct Drag *drag = user;
  int x, y;
  gdk_window_get_origin(gtk_widget_get_window(drag->source), &x, &y);
  drag->from_x = x + 20;
  drag->from_y = y + 20;
  g_timeout_add(40, walk, drag);
  return G_SOURCE_REMOVE;
}

static gboolean give_up(gpointer user) {
  (void)user;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

static int drop(Display *d, Window w, const char *uri, int x, int y) {
  struct Drag drag = {.d = d, .uri = uri};
  XRaiseWindow(d, w);
  on_screen(d, w, x, y, &drag.to_x, &drag.to_y);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 48, 48);
  /* Away from the target: the screen's far corner. */
  GdkRectangle area;
  gdk_monitor_get_geometry(gdk_display_get_primary_monitor(gdk_display_get_default()), &area);
  gtk_window_move(GTK_WINDOW(window), area.width - 60, area.height - 60);
  GtkWidget *box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, NULL, 0, GDK_ACTION_COPY | GDK_ACTION_LINK);
  gtk_drag_source_add_uri_targets(box);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(hand_over), &drag);
  g_signal_connect(box, "drag-end", G_CALLBACK(drag_ended), &drag);
  drag.source = box;
  gtk_widget_show_all(window);
  XRaiseWindow(GDK_WINDOW_XDISPLAY(gtk_widget_get_window(window)), GDK_WINDOW_XID(gtk_widget_get_window(window)));
  g_timeout_add(300, begin, &drag);
  g_timeout_add(10000, give_up, NULL);
  gtk_main();
  if (!drag.ended) {
    fprintf(stderr, "fake_pointer: the drag did not end\n");
    return 1;
  }
  printf("dropped\n");
  return 0;
}

int main(int argc, char **argv) {
  const int is_click = argc == 5 && strcmp(argv[2], "click") == 0;
  const int is_drop = argc == 6 && strcmp(argv[2], "drop") == 0;
  if (!is_click && !is_drop) {
    fprintf(stderr, "usage: fake_pointer PID click X Y | fake_pointer PID drop URI X Y\n");
    return 2;
  }
  if (!gtk_init_check(&argc, &argv)) {
    fprintf(stderr, "fake_pointer: cannot open the display\n");
    return 1;
  }
  Display *d = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  int event, error, major, minor;
  if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
    fprintf(stderr, "fake_pointer: the display has no XTest\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  Window w = find_window(d, atol(argv[1]));
  if (w == None) {
    fprintf(stderr, "fake_pointer: no mapped window of pid %s\n", argv[1]);
    return 1;
  }
  if (is_click) return click(d, w, atoi(argv[3]), atoi(argv[4]));
  return drop(d, w, argv[3], atoi(argv[4]), atoi(argv[5]));
}
