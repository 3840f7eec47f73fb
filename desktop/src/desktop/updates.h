// Self-updates through the update framework, a library loaded by name at run time
// ("libwinsparkle.so" beside the executable). Set-up decides whether updates can be offered,
// loads the library, looks up its twelve functions and configures it (feed with the install id,
// signing key, product details, daily checks, shutdown callbacks); the framework starts only
// later, once the application has settled or the person asks for a check. Every reason that
// leaves updates off is logged under "updates" and the tray's entry says the build cannot update
// itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "desktop/tray_status.h"

namespace tavrin::desktop {

class Shell;
struct Stage;

// What set-up works from; the defaults come from the build settings and the environment.
struct UpdateSettings {
  std::string build_stamp;
  std::string public_key;         // 44 characters of Base64; empty: no key was built in
  std::string feed_url;           // the appcast address, without the install id
  std::filesystem::path library;  // the framework's library file
  std::optional<std::filesystem::path> install_id_file;  // none: no install id
  // The framework's own settings file, where the person's choice about automatic checks lives.
  std::optional<std::filesystem::path> framework_settings;
  // The screens' configured locale ("sv-SE"); none: the framework's own language.
  std::optional<std::string> locale;
};
UpdateSettings default_update_settings();

// The largest run of ASCII digits read as an unsigned 64-bit number (longer runs skipped).
std::optional<std::uint64_t> largest_digit_run(std::string_view text);
// Five "-"-separated groups of 8, 4, 4, 4 and 12 digits or upper-case A-F.
bool is_install_id(std::string_view text);
// A random version-4 UUID in upper-case hexadecimal, from the OS random source.
std::string new_install_id();
// The stored id when valid, else a new one written to the file; none when it cannot be stored.
std::optional<std::string> load_or_create_install_id(const std::filesystem::path& file);
// `feed` + ("?" or "&") + "installID=" + id; `feed` alone without an id.
std::string feed_with_install_id(std::string_view feed, const std::optional<std::string>& id);

// The loaded and configured framework. Not copyable; lives for the process once stored.
class UpdateFramework {
 public:
  struct Functions;
  UpdateFramework(void* library, std::unique_ptr<Functions> fns, std::optional<std::string> locale);
  ~UpdateFramework();
  UpdateFramework(const UpdateFramework&) = delete;
  UpdateFramework& operator=(const UpdateFramework&) = delete;

  // Sets the language (when a locale is configured) and starts the framework, the first time
  // only; logs "checking for updates from now on". Any thread.
  void arm_once();
  bool armed() const;
  // Asks the framework for a check with its dialog (arming it first).
  void check_with_ui();
  // Releases the framework at quit.
  void cleanup();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Algorithms of the set-up short of storing: the configured framework, or the whole log text of
// the reason updates are off. Logs the automatic-checks and channel lines on success.
Result<std::unique_ptr<UpdateFramework>> configure_update_framework(const UpdateSettings& settings);

// The primary's set-up step: keeps `shell` for the shutdown request, configures the framework,
// stores it, logs the outcome, and returns the tray's update entry. Main thread.
UpdateItem setup_updates(Shell& shell, const UpdateSettings& settings = default_update_settings());
// The stored framework, or null while updates are off.
UpdateFramework* stored_update_framework();
// Drops the stored framework and the kept shell (tests only).
void forget_update_framework();

// Arms the stored framework once; nothing while updates are off.
void start_update_checks_once();

// Whether the application has settled enough to start the update checks: window shown, no
// first-run screen, and the vault's set-up done (ours, first run over, set-up question answered
// or skipped).
bool update_gate_open(const Stage& stage, bool window_visible, bool first_run_on_screen);
// The primary's gate thread in the application's group (app_threads): every 10 s until the gate
// opens, then start_update_checks_once.
void start_update_gate(Shell& shell);

// The framework's callbacks: may the application shut down (always 1), and an update is ready
// (posts quit_application to the kept shell's main thread; nothing before set-up kept one).
extern "C" int update_can_shutdown();
extern "C" void on_update_shutdown_request();

}  // namespace tavrin::desktop
