#include "desktop/tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "desktop/app_log.h"
#include "desktop/shell.h"
#include "desktop/shell_commands.h"
#include "desktop/updates.h"
#include "desktop/vault_windows.h"
#include "utils/files/atomic_write.h"

namespace fs = std::filesystem;

namespace tavrin::desktop {
namespace {

constexpr const char* kTrayId = "kovrix-tray";

// What the tray shows; touched on the main thread only, except the two locked parts.
struct Tray {
  AppIndicator* indicator = nullptr;
  Shell* shell = nullptr;
  GdkPixbuf* base = nullptr;
  GDBusConnection* bus = nullptr;
  // What the indicator shows, so a new one can be made to show the same.
  std::string icon_path;
  std::string icon_text;
  std::string title;
  std::optional<std::string> status;
  std::vector<VaultRow> rows;
  int remakes = 0;
};
Tray tray;

constexpr int kRegisterCheckSeconds = 5;
constexpr int kMostRemakes = 3;

std::mutex update_lock;
std::optional<UpdateItem> stored_item;
std::mutex badge_lock;
std::optional<std::uint32_t> last_badge;

void on_item_activate(GtkMenuItem* item, gpointer) {
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "tray-id"));
  if (id != nullptr && tray.shell != nullptr) on_tray_menu_event(*tray.shell, id);
}

GtkWidget* add_item(GtkWidget* menu, const std::string& id, const std::string& label, bool enabled) {
  GtkWidget* item = gtk_menu_item_new_with_label(label.c_str());
  g_object_set_data_full(G_OBJECT(item), "tray-id", g_strdup(id.c_str()), g_free);
  gtk_widget_set_sensitive(item, enabled ? TRUE : FALSE);
  g_signal_connect(item, "activate", G_CALLBACK(on_item_activate), nullptr);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

void add_separator(GtkWidget* menu) {
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
}

// The menu's entries that change in place.
struct MenuItems {
  GtkWidget* menu = nullptr;
  std::vector<GtkWidget*> rows;
  GtkWidget* status = nullptr;
  GtkWidget* open = nullptr;
  GtkWidget* update = nullptr;
};

// The menu in its fixed order.
MenuItems build_tray_menu(const std::optional<std::string>& status, const UpdateItem& update,
                          const std::vector<VaultRow>& rows) {
  MenuItems items;
  items.menu = gtk_menu_new();
  if (rows.size() >= 2) {
    for (const auto& row : rows) items.rows.push_back(add_item(items.menu, row.id, row.label, true));
    add_separator(items.menu);
  }
  if (status) {
    items.status = add_item(items.menu, "status", *status, false);
    add_separator(items.menu);
  }
  items.open = add_item(items.menu, "open", fmt::format("Open {}", kProductTitle), true);
  items.update = add_item(items.menu, "update", update.label, update.enabled);
  add_item(items.menu, "quit", fmt::format("Quit {}", kProductTitle), true);
  gtk_widget_show_all(items.menu);
  return items;
}

// Which entries the menu has: the vault rows shown and whether a status line is.
std::vector<std::string> menu_shape(const std::optional<std::string>& status,
                                    const std::vector<VaultRow>& rows) {
  std::vector<std::string> shape;
  if (rows.size() >= 2)
    for (const auto& row : rows) shape.push_back(row.id);
  shape.push_back(status ? "status" : "");
  return shape;
}

MenuItems shown_menu;
std::vector<std::string> shown_shape;

void set_label(GtkWidget* item, const std::string& label, bool enabled) {
  if (label != gtk_menu_item_get_label(GTK_MENU_ITEM(item)))
    gtk_menu_item_set_label(GTK_MENU_ITEM(item), label.c_str());
  if ((gtk_widget_get_sensitive(item) != FALSE) != enabled)
    gtk_widget_set_sensitive(item, enabled ? TRUE : FALSE);
}

// Changes the menu in place while it keeps its entries, so the tray host's ids stay valid and a
// click on an entry is never lost to a new menu made while it is on its way; a menu of other
// entries replaces the old one.
void set_menu(const std::optional<std::string>& status, const std::vector<VaultRow>& rows) {
  tray.status = status;
  tray.rows = rows;
  UpdateItem update = current_update_item();
  auto shape = menu_shape(status, rows);
  if (shown_menu.menu != nullptr && shape == shown_shape) {
    for (std::size_t i = 0; i < shown_menu.rows.size(); ++i)
      set_label(shown_menu.rows[i], rows[i].label, true);
    if (status) set_label(shown_menu.status, *status, false);
    set_label(shown_menu.update, update.label, update.enabled);
    return;
  }
  // The indicator holds its middle-click entry; it lets go of the old one before the old menu goes.
  app_indicator_set_secondary_activate_target(tray.indicator, nullptr);
  shown_menu = build_tray_menu(status, update, rows);
  shown_shape = std::move(shape);
  app_indicator_set_menu(tray.indicator, GTK_MENU(shown_menu.menu));
  app_indicator_set_secondary_activate_target(tray.indicator, shown_menu.open);
}

std::optional<RgbaPicture> rgba_of(GdkPixbuf* pixbuf) {
  GdkPixbuf* with_alpha = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  if (with_alpha == nullptr) return std::nullopt;
  RgbaPicture out;
  out.width = gdk_pixbuf_get_width(with_alpha);
  out.height = gdk_pixbuf_get_height(with_alpha);
  int stride = gdk_pixbuf_get_rowstride(with_alpha);
  const guchar* pixels = gdk_pixbuf_read_pixels(with_alpha);
  out.pixels.reserve(static_cast<std::size_t>(out.width * out.height * 4));
  for (int y = 0; y < out.height; ++y)
    out.pixels.insert(out.pixels.end(), pixels + y * stride, pixels + y * stride + out.width * 4);
  g_object_unref(with_alpha);
  return out;
}

// Saves the picture as a PNG in the cache folder, named by what it shows, and returns its path.
std::optional<std::string> save_picture(const RgbaPicture& picture, std::uint32_t count) {
  auto cache = app_cache_dir();
  if (!cache) return std::nullopt;
  std::string text = badge_text(count);
  std::replace(text.begin(), text.end(), '+', 'p');
  fs::path path = *cache / "tray" /
                  (text.empty() ? std::string(kTrayId) + ".png" : fmt::format("{}-{}.png", kTrayId, text));
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  GBytes* bytes = g_bytes_new(picture.pixels.data(), picture.pixels.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, picture.width,
                                                picture.height, picture.width * 4);
  g_bytes_unref(bytes);
  // Encoded in memory, then replaced whole: the panel may read the file at any moment.
  gchar* png = nullptr;
  gsize png_size = 0;
  GError* error = nullptr;
  bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &png, &png_size, "png", &error, nullptr) != FALSE;
  g_object_unref(pixbuf);
  if (error != nullptr) g_error_free(error);
  if (!saved) return std::nullopt;
  auto written = utils::atomic_write_file_blocking(path, std::string_view(png, png_size));
  g_free(png);
  if (!written) return std::nullopt;
  return path.string();
}

void show_main_window(Shell& shell) {
  shell.raise_window();
}

std::vector<GtkWindow*> visible_toplevels() {
  std::vector<GtkWindow*> out;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l != nullptr; l = l->next)
    if (gtk_widget_get_visible(GTK_WIDGET(l->data))) out.push_back(GTK_WINDOW(l->data));
  g_list_free(all);
  return out;
}

// The framework's dialog opens behind the main window otherwise: watch for a new window of this
// process for 6 s and bring it to the front.
void raise_update_dialog(std::vector<GtkWindow*> before) {
  struct Watch {
    std::set<GtkWindow*> before;
    int rounds = 0;
  };
  auto* watch = new Watch{{before.begin(), before.end()}, 0};
  g_timeout_add(
      100,
      [](gpointer data) -> gboolean {
        auto* w = static_cast<Watch*>(data);
        for (GtkWindow* window : visible_toplevels()) {
          if (w->before.contains(window)) continue;
          gtk_widget_show(GTK_WIDGET(window));
          gtk_window_present(window);
          append_app_log("updates",
                         fmt::format("raised the update dialog (foreground: {}) — it opens behind the main "
                                     "window otherwise",
                                     gtk_window_is_active(window) ? "true" : "false"));
          delete w;
          return G_SOURCE_REMOVE;
        }
        if (++w->rounds < 60) return G_SOURCE_CONTINUE;
        append_app_log("updates",
                       "no update dialog appeared within 6s of asking — the check may still be running");
        delete w;
        return G_SOURCE_REMOVE;
      },
      watch);
}

void check_for_updates_now() {
  UpdateFramework* updates = stored_update_framework();
  if (updates == nullptr) {
    append_app_log("updates", make_update_item(true).label);
    return;
  }
  updates->arm_once();
  auto before = visible_toplevels();
  updates->check_with_ui();
  raise_update_dialog(std::move(before));
}

// A new indicator showing what the tray shows now.
bool make_indicator() {
  tray.indicator =
      app_indicator_new(kTrayId, tray.icon_path.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (tray.indicator == nullptr) return false;
  shown_menu = {};
  if (!tray.icon_text.empty())
    app_indicator_set_icon_full(tray.indicator, tray.icon_path.c_str(), tray.icon_text.c_str());
  app_indicator_set_title(tray.indicator, tray.title.c_str());
  set_menu(tray.status, tray.rows);
  app_indicator_set_status(tray.indicator, APP_INDICATOR_STATUS_ACTIVE);
  return true;
}

bool tray_host_present() {
  GVariant* reply = g_dbus_connection_call_sync(
      tray.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      2000, nullptr, nullptr);
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

bool indicator_registered() {
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(tray.indicator), "connected") == nullptr) return true;
  gboolean connected = FALSE;
  g_object_get(tray.indicator, "connected", &connected, nullptr);
  return connected != FALSE;
}

// The indicator watches for the tray host's bus name and asks for its bus connection at the
// same time, and uses the connection when the host is found without checking that it has one.
// On a busy machine the host can be found first; the indicator then never offers itself to the
// host. So a few seconds after it is made, an indicator the present host has not taken is
// replaced by a new one, a few times at most.
gboolean check_registered(gpointer) {
  if (tray.indicator == nullptr || indicator_registered() || !tray_host_present()) return G_SOURCE_REMOVE;
  if (tray.remakes >= kMostRemakes) {
    append_app_log("tray", "the tray host has not taken the tray icon; giving up");
    return G_SOURCE_REMOVE;
  }
  ++tray.remakes;
  append_app_log("tray", "the tray host has not taken the tray icon; offering it again");
  // Others still hold the old indicator, so letting go of it would leave its objects on the bus
  // at the paths the new one needs; disposing it takes them off. Its disposal cannot run twice
  // (it releases its menu server without forgetting it), so the disposed shell is kept, never
  // released: a few small objects at most in the life of the application.
  app_indicator_set_secondary_activate_target(tray.indicator, nullptr);
  g_object_run_dispose(G_OBJECT(tray.indicator));
  tray.indicator = nullptr;
  return make_indicator() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

}  // namespace

void store_update_item(const UpdateItem& item) {
  std::lock_guard lock(update_lock);
  stored_item = item;
}

UpdateItem current_update_item() {
  std::lock_guard lock(update_lock);
  return stored_item.value_or(make_update_item(true));
}

void install_tray(Shell& shell) {
  tray.shell = &shell;
  GList* icons = gtk_window_get_default_icon_list();
  GdkPixbuf* base = icons != nullptr ? GDK_PIXBUF(icons->data) : nullptr;
  if (base != nullptr) g_object_ref(base);
  g_list_free(icons);
  if (base == nullptr) {
    append_app_log("tray", "could not install the tray: no default window icon to use in the tray");
    return;
  }
  tray.base = base;
  auto picture = rgba_of(base);
  std::optional<std::string> path = picture ? save_picture(*picture, 0) : std::nullopt;
  if (!path) {
    append_app_log(
        "tray",
        "could not install the tray: tray: the tray's picture could not be saved in the cache folder");
    return;
  }
  // Connected before the indicator exists, so the indicator's own request for the bus
  // completes at once (see the register check below).
  GError* error = nullptr;
  tray.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (error != nullptr) {
    append_app_log("tray",
                   fmt::format("could not install the tray: tray: no session bus: {}", error->message));
    g_error_free(error);
    return;
  }
  tray.icon_path = *path;
  tray.title = tray_status_text(TrayStatusKind::Checking, 0);
  tray.status = tray_status_line(TrayStatusKind::Checking, 0);
  if (!make_indicator()) {
    append_app_log("tray", "could not install the tray: tray: the indicator could not be created");
    return;
  }
  g_timeout_add_seconds(kRegisterCheckSeconds, check_registered, nullptr);
}

bool tray_shown() {
  const bool shown = tray.indicator != nullptr && tray.bus != nullptr && tray_host_present();
  static bool told = false;  // main thread only
  if (!shown && !told) {
    told = true;
    append_app_log(
        "tray",
        "no tray host on the session bus (org.kde.StatusNotifierWatcher): closing the window keeps "
        "Quobel running, and opening Quobel again brings the window back");
  }
  return shown;
}

void refresh_tray(Shell&, TrayStatusKind kind, std::uint32_t count, const std::vector<VaultRow>& rows) {
  if (tray.indicator == nullptr) return;
  tray.title = tray_status_text(kind, count);
  app_indicator_set_title(tray.indicator, tray.title.c_str());
  set_menu(tray_status_line(kind, count), rows);
}

void paint_tray_badge(std::uint32_t count) {
  if (tray.indicator == nullptr || tray.base == nullptr) return;
  {
    std::lock_guard lock(badge_lock);
    if (last_badge == count) return;
    last_badge = count;
  }
  auto base = rgba_of(tray.base);
  if (!base) return;
  if (auto path = save_picture(paint_badge(*base, count), count)) {
    tray.icon_path = *path;
    tray.icon_text = tray_status_text(TrayStatusKind::Idle, 0);
    app_indicator_set_icon_full(tray.indicator, path->c_str(), tray.icon_text.c_str());
  }
}

void on_tray_menu_event(Shell& shell, std::string_view id) {
  if (id == "open" || id == "vault-primary") {
    show_main_window(shell);
  } else if (id == "quit") {
    quit_application(shell);
  } else if (id == "update") {
    check_for_updates_now();
  } else if (id.starts_with("vault:")) {
    std::string_view vault = id.substr(6);
    for (const auto& record : live_vault_windows())
      if (record.vault == vault) {
        system_window_host().raise(record);
        break;
      }
  }
}

}  // namespace tavrin::desktop
