// The desktop shell on GTK 3 and WebKitGTK: one window "main" whose page comes from the
// embedded asset table over the secure "quobel" scheme, with the page bridge riding a script
// message handler with reply. GTK and WebKit stay in gtk_shell.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/dispatcher.h"
#include "desktop/shell.h"

namespace tavrin::desktop {

struct GtkShellOptions {
  const CommandTable* commands = nullptr;
  // Run once on the main thread after the window exists, before the loop serves anything else.
  std::function<void(Shell&)> setup;
};

// Initialises GTK (false when no display can be opened).
bool init_gtk(int* argc, char*** argv);
// Builds the window and runs the event loop until exit_loop; returns the exit code.
int run_gtk_shell(const GtkShellOptions& options);
// Set-up steps on the window `main` of the running GTK shell: its title (the product title, by
// which other copies know it), the microphone grant of its web view (noted in mic.log), and
// fitting it into its monitor's work area. Main thread.
void prepare_main_window(Shell& shell);

// What ends the application from outside runs the same quit as the tray's Quit: SIGTERM, SIGHUP
// and SIGINT (`quit` on the main thread, once), and the loss of the display connection (`quit`
// at once, then `at_exit`, then the process ends with 0: the loop cannot go on without the
// display). Each logs one line under "tray" first. Main thread, once, after init_gtk.
void install_quit_triggers(Shell& shell, void (*quit)(Shell&), void (*at_exit)());

// The warning that an older copy would not quit (GTK's message box, English until the
// translation catalogs land); returns when the person closes it.
void show_older_copy_dialog(const std::optional<std::string>& build);
// Tells the person that a copy (process `pid`) holds the application's place and does not
// answer, so this one does not start; blocks until closed.
void show_unanswering_copy_dialog(std::uint32_t pid);

}  // namespace tavrin::desktop
