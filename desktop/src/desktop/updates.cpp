/*
 * Decides whether this build can update itself, and if so loads the update library, configures it
 * and keeps it for the process. Settings pass through a chain of checks, and the first one that
 * fails becomes the logged reason and a disabled tray entry. Configuration and start are separate
 * steps: set-up does everything except language and init, which wait for the gate thread or a
 * manual check. The stored framework and the shell sit in slots under one mutex, because the
 * library's callbacks take no argument through which a shell could reach them.
 */
#include "desktop/updates.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

#include "base/random.h"
#include "decisions/i18n/language_setting.h"
#include "decisions/i18n/locale.h"
#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/app_threads.h"
#include "desktop/shell.h"
#include "desktop/shell_commands.h"
#include "desktop/stage.h"
#include "platform/environment.h"
#include "text/trim.h"

#ifndef QUOBEL_UPDATE_PUBLIC_KEY
#define QUOBEL_UPDATE_PUBLIC_KEY ""
#endif
#ifndef QUOBEL_UPDATE_FEED_HOST
#define QUOBEL_UPDATE_FEED_HOST "https://updates.quobel.app"
#endif

namespace fs = std::filesystem;

namespace tavrin::desktop {

namespace {

constexpr std::string_view kLibraryName = "libwinsparkle.so";
constexpr std::string_view kCompany = "Halvetic";
constexpr std::string_view kAppVersion = "0.2.2";
constexpr int kCheckInterval = 86400;
// The largest signed 32-bit value. The comparison against it is strict, so a run of exactly
// 2147483647 still passes and 2147483648 does not.
constexpr std::uint64_t kAtoiCeiling = 2147483647;

std::string off(std::string_view why) {
  return fmt::format("updates are OFF: {}", why);
}
std::string would_not_load(std::string_view why) {
  return off(fmt::format("{} is there and would not load: {}", kLibraryName, why));
}

// Widens one char to one wchar_t without decoding, so it is right for ASCII only; a multi-byte
// UTF-8 character would become several wrong ones.
std::wstring wide(std::string_view ascii) {
  return std::wstring(ascii.begin(), ascii.end());
}

// The process-wide slots: the configured framework, and the shell the shutdown request quits.
std::mutex slot_lock;
std::shared_ptr<UpdateFramework> stored;
// Not owned: the shell has to outlive its stay here, which ends with forget_update_framework or
// another set-up.
Shell* kept_shell = nullptr;

}  // namespace

// The twelve functions, in the order they are looked up.
struct UpdateFramework::Functions {
  void (*set_appcast_url)(const char*) = nullptr;
  // The only configuration call whose result is read: 0 means the key was refused.
  int (*set_eddsa_public_key)(const char*) = nullptr;
  void (*set_app_details)(const wchar_t*, const wchar_t*, const wchar_t*) = nullptr;
  void (*set_app_build_version)(const wchar_t*) = nullptr;
  void (*set_update_check_interval)(int) = nullptr;
  void (*set_can_shutdown_callback)(int (*)()) = nullptr;
  void (*set_shutdown_request_callback)(void (*)()) = nullptr;
  void (*set_automatic_check_for_updates)(int) = nullptr;
  void (*set_lang)(const char*) = nullptr;
  void (*init)() = nullptr;
  void (*cleanup)() = nullptr;
  void (*check_update_with_ui)() = nullptr;
};

struct UpdateFramework::State {
  void* library = nullptr;
  std::unique_ptr<Functions> fns;
  std::optional<std::string> locale;
  std::once_flag armed_once;
  // Kept beside the once_flag because a once_flag cannot be asked whether it has run. It turns
  // true only after init has returned, so a reader on another thread does not see a start that is
  // still under way.
  std::atomic<bool> armed{false};
};

UpdateFramework::UpdateFramework(void* library, std::unique_ptr<Functions> fns,
                                 std::optional<std::string> locale)
    : state_(std::make_unique<State>()) {
  state_->library = library;
  state_->fns = std::move(fns);
  state_->locale = std::move(locale);
}

// The library stays loaded: the framework may still run a thread of its own.
UpdateFramework::~UpdateFramework() = default;

// A second caller arriving during the first start blocks in call_once until that start is
// complete, so when this returns, init has run whichever thread did it.
void UpdateFramework::arm_once() {
  std::call_once(state_->armed_once, [this] {
    // Language, or language and region: "sv|SE", "sv-se" and "sv_SE" all give "sv_SE".
    if (auto tag = state_->locale ? decisions::parse_locale_tag(*state_->locale) : std::nullopt) {
      const decisions::UiLocale parsed = decisions::locale_from_parsed_tag(*tag);
      std::string lang =
          parsed.region ? fmt::format("{}_{}", parsed.language, *parsed.region) : parsed.language;
      // The library takes a C string, which would end at an embedded NUL and name a different
      // language; such a tag is dropped and init runs without one.
      if (!lang.empty() && lang.find('\0') == std::string::npos) state_->fns->set_lang(lang.c_str());
    }
    state_->fns->init();
    state_->armed = true;
    append_app_log("updates", "checking for updates from now on");
  });
}

bool UpdateFramework::armed() const {
  return state_->armed;
}

void UpdateFramework::check_with_ui() {
  arm_once();
  state_->fns->check_update_with_ui();
}

void UpdateFramework::cleanup() {
  state_->fns->cleanup();
}

// Walks the text once, run by run: "2026.11.06.1605" gives 2026, 11, 6 and 1605, and 2026 is
// returned. Text without a digit gives none.
std::optional<std::uint64_t> largest_digit_run(std::string_view text) {
  std::optional<std::uint64_t> best;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(text.data() + start, text.data() + i, n);
    // `i` already stands past the run, so skipping it still moves the loop forward.
    if (ec != std::errc()) continue;  // too long for 64 bits
    if (!best || n > *best) best = n;
  }
  return best;
}

// Checks the shape only, by walking `at` through the groups: 32 digits and 4 dashes, 36 characters
// in all. The version and variant digits are not looked at, and lower-case letters fail.
bool is_install_id(std::string_view text) {
  static constexpr std::array<std::size_t, 5> groups = {8, 4, 4, 4, 12};
  std::size_t at = 0;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (g > 0) {
      if (at >= text.size() || text[at] != '-') return false;
      ++at;
    }
    for (std::size_t k = 0; k < groups[g]; ++k, ++at) {
      if (at >= text.size()) return false;
      char c = text[at];
      if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
  }
  // Every group matched; anything left over, even a single dash, makes the text invalid.
  return at == text.size();
}

std::string new_install_id() {
  try {
    return random_uuid_v4(true);
  } catch (const std::runtime_error&) {
    std::abort();  // no random source: the kernel is older than anything we run on
  }
}

// The reading stream lives in its own block so that it is closed before the same file is opened
// again and truncated. An unreadable file and one with invalid content are treated alike: both
// lead to a new id.
std::optional<std::string> load_or_create_install_id(const fs::path& file) {
  {
    std::ifstream in(file, std::ios::binary);
    if (in) {
      std::ostringstream text;
      text << in.rdbuf();
      std::string stored_id(text::trim(text.str()));
      if (is_install_id(stored_id)) return stored_id;
    }
  }
  std::string id = new_install_id();
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return std::nullopt;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << id;
  // Pushes the buffered bytes out now, so that a full disk shows in the stream's state before it
  // is tested, not later in the destructor where it would go unnoticed.
  out.flush();
  if (!out) return std::nullopt;
  return id;
}

// A feed that already has a query gets "&": "appcast.xml?ch=beta" becomes
// "appcast.xml?ch=beta&installID=...". Nothing is escaped, which suits an id made of hexadecimal
// digits and dashes.
std::string feed_with_install_id(std::string_view feed, const std::optional<std::string>& id) {
  if (!id) return std::string(feed);
  return fmt::format("{}{}installID={}", feed, feed.find('?') == std::string_view::npos ? '?' : '&', *id);
}

UpdateSettings default_update_settings() {
  UpdateSettings s;
  s.build_stamp = std::string(kBuildStamp);
  s.public_key = QUOBEL_UPDATE_PUBLIC_KEY;
  s.feed_url = fmt::format("{}/windows/appcast.xml", QUOBEL_UPDATE_FEED_HOST);
  std::error_code ec;
  // The link names the running executable whatever the working directory is. If it cannot be read,
  // `library` stays empty and configuration reports the library as missing.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) s.library = exe.parent_path() / kLibraryName;
  if (auto dir = local_app_dir()) s.install_id_file = *dir / "install-id";
  // XDG_CONFIG_HOME comes first, then .config under HOME. With neither set the path stays empty,
  // and configuration then behaves as if no choice had been stored.
  if (auto config = platform::env_text("XDG_CONFIG_HOME"))
    s.framework_settings = fs::path(*config) / kCompany / kProductTitle / "WinSparkle.ini";
  else if (auto home = platform::env_text("HOME"))
    s.framework_settings = fs::path(*home) / ".config" / kCompany / kProductTitle / "WinSparkle.ini";
  s.locale = configured_locale();
  return s;
}

// The stamp, key and file checks come before dlopen, so a build that cannot update never runs the
// library's code. The install id is made only once all twelve functions are found, so an earlier
// failure writes no id file.
Result<std::unique_ptr<UpdateFramework>> configure_update_framework(const UpdateSettings& settings) {
  if (auto run = largest_digit_run(settings.build_stamp); run && *run > kAtoiCeiling)
    return fail(
        ErrorKind::unavailable,
        off(fmt::format("this build reports version {}, whose largest run of digits is over atoi's signed "
                        "ceiling ({}). WinSparkle "
                        "would compare every version as EQUAL and tell the customer they are up to date for "
                        "ever — and it would do so "
                        "only AFTER taking one update, so nobody would notice",
                        settings.build_stamp, kAtoiCeiling)));
  // Trimmed first, so a key of blanks counts as no key.
  if (text::trim(settings.public_key).empty())
    return fail(
        ErrorKind::unavailable,
        off("no update public key was built in. This is deliberate — WinSparkle with no key INSTALLS a "
            "payload whose "
            "signature is corrupt (measured), and it does no Authenticode check of its own, so an unkeyed "
            "channel is worse "
            "than none"));
  std::error_code ec;
  if (settings.library.empty() || !fs::exists(settings.library, ec))
    return fail(ErrorKind::unavailable, off(fmt::format("{} is not beside the app — this install is missing "
                                                        "a bundled file and cannot be updated in place",
                                                        kLibraryName)));

  // RTLD_NOW resolves the library's own undefined symbols here, turning a broken dependency into a
  // reported failure instead of a crash at some later call. RTLD_LOCAL keeps its symbols out of
  // the lookups of other libraries.
  void* library = ::dlopen(settings.library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = ::dlerror();
    return fail(ErrorKind::unavailable,
                would_not_load(fmt::format("dlopen: {}", why != nullptr ? why : "unknown error")));
  }
  auto fns = std::make_unique<UpdateFramework::Functions>();
  std::optional<std::string> missing;
  // After the first missing name the remaining lookups do nothing, so the message names the
  // earliest gap in the order below.
  auto look = [&](auto& slot, const char* name) {
    if (missing) return;
    void* f = ::dlsym(library, name);
    if (f == nullptr) {
      missing = name;
      return;
    }
    // `slot` is a reference, so its decltype is a reference type; removing that leaves the plain
    // function pointer type to cast to.
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(f);
  };
  look(fns->set_appcast_url, "win_sparkle_set_appcast_url");
  look(fns->set_eddsa_public_key, "win_sparkle_set_eddsa_public_key");
  look(fns->set_app_details, "win_sparkle_set_app_details");
  look(fns->set_app_build_version, "win_sparkle_set_app_build_version");
  look(fns->set_update_check_interval, "win_sparkle_set_update_check_interval");
  look(fns->set_can_shutdown_callback, "win_sparkle_set_can_shutdown_callback");
  look(fns->set_shutdown_request_callback, "win_sparkle_set_shutdown_request_callback");
  look(fns->set_automatic_check_for_updates, "win_sparkle_set_automatic_check_for_updates");
  look(fns->set_lang, "win_sparkle_set_lang");
  look(fns->init, "win_sparkle_init");
  look(fns->cleanup, "win_sparkle_cleanup");
  look(fns->check_update_with_ui, "win_sparkle_check_update_with_ui");
  if (missing)
    return fail(ErrorKind::unavailable,
                would_not_load(fmt::format("{} is not in {}", *missing, kLibraryName)));

  std::optional<std::string> id;
  // An id that cannot be stored is no reason to turn updates off: the feed is then asked for
  // without one.
  if (settings.install_id_file) id = load_or_create_install_id(*settings.install_id_file);
  std::string feed = feed_with_install_id(settings.feed_url, id);
  if (feed.find('\0') != std::string::npos) feed = settings.feed_url;
  fns->set_appcast_url(feed.c_str());
  // c_str() would hand over only the part before a NUL, so such a key is treated as if none had
  // been built in.
  if (settings.public_key.find('\0') != std::string::npos)
    return fail(ErrorKind::unavailable,
                off("no update public key was built in. This is deliberate — WinSparkle with no key "
                    "INSTALLS a payload whose signature is corrupt (measured), and it does no Authenticode "
                    "check of its own, so an unkeyed channel is worse than none"));
  if (fns->set_eddsa_public_key(settings.public_key.c_str()) == 0)
    return fail(
        ErrorKind::unavailable,
        would_not_load("WinSparkle refused the built-in public key as malformed. Updates are OFF rather than "
                       "unverified: an unkeyed "
                       "channel installs a corrupt payload (measured)"));
  // Named variables keep the wide strings alive while the library reads them through the pointers
  // below.
  std::wstring company = wide(kCompany), app = wide(kProductTitle), version = wide(kAppVersion);
  fns->set_app_details(company.c_str(), app.c_str(), version.c_str());
  std::wstring build = wide(settings.build_stamp);
  fns->set_app_build_version(build.c_str());
  fns->set_update_check_interval(kCheckInterval);
  fns->set_can_shutdown_callback(&update_can_shutdown);
  fns->set_shutdown_request_callback(&on_update_shutdown_request);

  // The person's choice about automatic checks belongs to the framework: set it only while
  // nothing is stored.
  bool stored_choice = false;
  // Holds the third outcome beside "stored" and "not stored": the file is there but could not be
  // read. A file that does not exist leaves this empty.
  std::optional<std::string> read_error;
  if (settings.framework_settings) {
    std::ifstream in(*settings.framework_settings, std::ios::binary);
    if (in) {
      std::string line;
      // Only the presence of the entry matters, not its value: "CheckForUpdates=0" is a choice
      // too, and writing the default would overturn it.
      while (std::getline(in, line))
        if (text::trim(line).starts_with("CheckForUpdates=")) stored_choice = true;
      if (in.bad()) read_error = std::strerror(errno);
    } else if (errno != ENOENT && fs::exists(*settings.framework_settings, ec)) {
      read_error = std::strerror(errno);
    }
  }
  if (read_error) {
    // Whether the person switched checks off is unknown here, so the default is not written over a
    // choice that may exist.
    append_app_log(
        "updates",
        fmt::format("automatic checks: could not read the stored setting (read: {}); left as it is",
                    *read_error));
  } else if (!stored_choice) {
    fns->set_automatic_check_for_updates(1);
    append_app_log("updates", "automatic checks: on by default (nothing stored yet)");
  }
  // Logs the address from the settings, not `feed`, which keeps the install id out of the log.
  append_app_log("updates", fmt::format("channel configured: {}, this build is {}", settings.feed_url,
                                        settings.build_stamp));
  return std::make_unique<UpdateFramework>(library, std::move(fns), settings.locale);
}

// The lock is taken twice and not held across configuration, which reads files and loads a
// library, and the shutdown callback needs the same mutex. The shell goes in first, so it is
// already there when the callback is registered.
UpdateItem setup_updates(Shell& shell, const UpdateSettings& settings) {
  {
    std::lock_guard lock(slot_lock);
    kept_shell = &shell;
  }
  auto configured = configure_update_framework(settings);
  if (!configured) {
    append_app_log("updates", configured.error().to_string());
    return make_update_item(true);
  }
  std::lock_guard lock(slot_lock);
  stored = std::move(*configured);
  return make_update_item(false);
}

// The lock covers reading the slot, not use of the result: the pointer is good until
// forget_update_framework or another successful set-up replaces the object.
UpdateFramework* stored_update_framework() {
  std::lock_guard lock(slot_lock);
  return stored.get();
}

void forget_update_framework() {
  std::lock_guard lock(slot_lock);
  stored.reset();
  kept_shell = nullptr;
}

void start_update_checks_once() {
  if (auto* framework = stored_update_framework()) framework->arm_once();
}

bool update_gate_open(const Stage& stage, bool window_visible, bool first_run_showing) {
  return window_visible && !first_run_showing && stage.vault_is_ours && stage.first_run_done &&
         (stage.setup_answered || stage.setup_skipped);
}

// The first look comes after ten seconds, not at once. The thread ends when the gate opens, even
// if updates are off, or when a stop is requested. It holds `shell` by reference, so the shell
// must outlive it.
void start_update_gate(Shell& shell) {
  app_threads().start([&shell](std::stop_token stop) {
    while (platform::sleep_unless_stopped(stop, std::chrono::seconds(10))) {
      if (update_gate_open(current_stage(), shell.window_visible(), first_run_on_screen())) {
        start_update_checks_once();
        return;
      }
    }
  });
}

extern "C" int update_can_shutdown() {
  return 1;
}

extern "C" void on_update_shutdown_request() {
  Shell* shell = nullptr;
  {
    std::lock_guard lock(slot_lock);
    // Copies the pointer and lets go of the mutex before logging and posting, so neither runs
    // under the lock.
    shell = kept_shell;
  }
  if (shell == nullptr) return;
  append_app_log("updates", "an update is ready — quitting so it can install");
  // Captures the pointer by value, because the posted call may run after this function has
  // returned.
  shell->post_to_main([shell] { quit_application(*shell); });
}

}  // namespace tavrin::desktop
