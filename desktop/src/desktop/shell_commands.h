// The commands and handlers of the shell itself: the window-close notice, the helper lookup,
// quitting, and the close handler that decides what closing a window means.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "desktop/dispatcher.h"

namespace tavrin::desktop {

// <cache>/window-close-explained; none without a local data folder.
std::optional<std::filesystem::path> window_close_marker_path();

// The orderly end of the application: logs "quit" under "tray"; the primary writes the restore
// list of its open vault windows and closes them; every process removes its own window record,
// releases the update framework, ends the sign-in and first-run step sessions, stops the service
// it holds and ends the event loop with 0. Every step ignores its own failure. Main thread only.
void quit_application(Shell& shell);

// A close request of the window: a vault-window process quits; the primary hides its window
// when the first close was explained already, else asks the page to explain (hiding when no page
// listens). With no tray to bring a hidden window back (see set_tray_check) the page is asked at
// every close, so that quitting stays one click away; a hidden window comes back when the
// application is opened again. Main thread only.
void on_window_close(Shell& shell);
// Whether a tray host shows our icon now, asked at each close of the primary's window; until
// one is set (and always in a vault window's copy, which has no tray) there is none.
void set_tray_check(std::function<bool()> tray_shown);
// The tray check's answer now.
bool tray_is_shown();

// Whether the page shows a first-run screen now (the page says so with `first_run_on_screen`).
bool first_run_on_screen();

// The commands this process answers.
const CommandTable& shell_command_table();

}  // namespace tavrin::desktop
