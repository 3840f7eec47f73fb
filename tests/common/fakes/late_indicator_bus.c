/* Preloaded into the desktop application to make the tray indicator's known start-up race happen
 * every time: the first indicator's session bus connection is handed to it only after its watch
 * has reported the tray host present. The indicator then meets the host without a connection,
 * as it does now and then on a busy machine, and never offers itself to that host. Later
 * indicators are left alone. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <gio/gio.h>
#include <string.h>

typedef void (*BusGetFn)(GBusType, GCancellable*, GAsyncReadyCallback, gpointer);
typedef guint (*WatchNameFn)(GBusType, const gchar*, GBusNameWatcherFlags, GBusNameAppearedCallback,
                             GBusNameVanishedCallback, gpointer, GDestroyNotify);

static gboolean first_get_taken = FALSE;
static gboolean first_watch_taken = FALSE;
static gboolean host_seen = FALSE;
static GAsyncReadyCallback held_callback = NULL;
static GObject* held_source = NULL;
static GAsyncResult* held_result = NULL;
static gpointer held_data = NULL;
static GBusNameAppearedCallback real_appeared = NULL;

static gboolean called_from_indicator(const void* address) {
  Dl_info info;
  return dladdr(address, &info) != 0 && info.dli_fname != NULL && strstr(info.dli_fname, "appindicator") != NULL;
}

static void hand_over(void) {
  if (held_result == NULL || !host_seen) return;
  GAsyncResult* result = held_result;
  held_result = NULL;
  held_callback(held_source, result, held_data);
  g_object_unref(result);
}

static void bus_ready(GObject* source, GAsyncResult* result, gpointer data) {
  held_source = source;
  held_result = g_object_ref(result);
  held_data = data;
  hand_over();
}

static void host_appeared(GDBusConnection* connection, const gchar* name, const gchar* owner, gpointer data) {
  real_appeared(connection, name, owner, data);
  host_seen = TRUE;
  hand_over();
}

void g_bus_get(GBusType type, GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
  BusGetFn real = (BusGetFn)dlsym(RTLD_NEXT, "g_bus_get");
  if (!first_get_taken && called_from_indicator(__builtin_return_address(0))) {
    first_get_taken = TRUE;
    held_callback = callback;
    real(type, cancellable, bus_ready, data);
    return;
  }
  real(type, cancellable, callback, data);
}

guint g_bus_watch_name(GBusType type, const gchar* name, GBusNameWatcherFlags flags, GBusNameAppearedCallback appeared,
                       GBusNameVanishedCallback vanished, gpointer data, GDestroyNotify free_data) {
  WatchNameFn real = (WatchNameFn)dlsym(RTLD_NEXT, "g_bus_watch_name");
  if (!first_watch_taken && appeared != NULL && called_from_indicator(__builtin_return_address(0))) {
    first_watch_taken = TRUE;
    real_appeared = appeared;
    return real(type, name, flags, host_appeared, vanished, data, free_data);
  }
  return real(type, name, flags, appeared, vanished, data, free_data);
}
