// The tray of the primary copy, on an application indicator (id "kovrix-tray"): its picture
// with the open-questions badge, its title as the tooltip, and its menu (vault rows, status
// line, open, update, quit). An indicator reports no clicks on its icon, so "Open Quobel" is
// also its middle-click target. Everything here runs on the main thread unless said otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/tray_status.h"

namespace tavrin::desktop {

class Shell;

// One open vault in the menu: "vault-primary" or "vault:" + the vault folder, and its label.
struct VaultRow {
  std::string id;
  std::string label;
};

// The update entry kept for the menu (any thread); the cannot-update entry until one is stored.
void store_update_item(const UpdateItem& item);
UpdateItem current_update_item();

// Set-up step: the icon from the application's default window icon, the checking tooltip and
// status line, the stored update entry. Logs "could not install the tray: ..." under "tray" on
// failure; the application then runs without a tray.
void install_tray(Shell& shell);
// Whether the tray icon exists and a tray host is registered on the session bus to show it.
bool tray_shown();
// New tooltip and menu from the supervisor's status code, pending count and vault rows. Nothing
// without a tray.
void refresh_tray(Shell& shell, TrayStatusKind kind, std::uint32_t count, const std::vector<VaultRow>& rows);
// Repaints the badge when `count` differs from the last one painted (the first count included).
void paint_tray_badge(std::uint32_t count);
// What choosing a menu entry does.
void on_tray_menu_event(Shell& shell, std::string_view id);

}  // namespace tavrin::desktop
