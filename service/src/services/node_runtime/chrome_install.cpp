/*
 * Installs Google Chrome for one caller at a time and reports where it landed, or that it was
 * there already. install_chrome_with is the frame: it takes a process-wide lock, asks whether
 * Chrome is present, runs one platform's steps, empties the work folder and asks again, so a
 * failed attempt can still end as success. The Windows and macOS steps reach programs, downloads
 * and the process list through ChromeHost, and they check Google's signature before the installer
 * runs or the copied app gets its final name. Download progress sits in two atomics that may be
 * read without the lock.
 */
#include "services/node_runtime/chrome_install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <system_error>

#include "base/log.h"
#include "services/node_runtime/node_install.h"
#include "services/node_runtime/node_runtime.h"
#include "text/case.h"
#include "text/trim.h"
#include "utils/async/rw_lock.h"
#include "utils/files/file_io.h"
#include "utils/files/io_error.h"
#include "utils/web/downloader.h"

namespace tavrin::services {
namespace fs = std::filesystem;
using boost::asio::awaitable;

namespace {

constexpr std::string_view kChromeLog = "tavrin::services::chrome_install";
// 450 rounds of 2 seconds make 900 seconds, the same 15 minutes that kInstallerLimit gives an
// installer started here.
constexpr int kWaitRounds = 450;
constexpr std::chrono::seconds kWaitPause{2};
constexpr std::chrono::seconds kInstallerLimit{900};
// One check per second, so the program gets about a minute to appear after the installer has
// ended.
constexpr int kProgramChecks = 60;
// Compared with whole trimmed lines of codesign's output, so a longer line that merely contains
// this text does not match.
constexpr std::string_view kGoogleTeam = "TeamIdentifier=EQHXZ8M8AV";
constexpr std::string_view kGoogleAuthority = "Authority=Developer ID Application: Google LLC (EQHXZ8M8AV)";

// Written by the download's progress callback and read through chrome_download_bytes, possibly
// from another thread, hence atomic. The frame sets it back to 0 once an attempt is over.
std::atomic<std::uint64_t> g_chrome_bytes{0};
std::atomic<bool> g_chrome_active{false};

// The lock is built on first use and shared by the whole process. It does not hold back an
// installer started by another process; install_chrome_windows looks for those itself.
utils::AsyncRwLock& chrome_install_lock() {
  static utils::AsyncRwLock lock;
  return lock;
}

// A set-up step failed; its text says which. Flattened to `other` so that no step's own kind (a
// program's not_found, say) passes for the missing home folder the frame stops early on.
std::unexpected<Error> setup_fail(std::string message) {
  return fail(std::move(message));
}

// An installer that is not Google's, refused before it runs.
std::unexpected<Error> unverified(std::string message) {
  return fail(ErrorKind::malformed, std::move(message));
}

// The components of an X.500 subject as Windows prints it: "CN=A, O=\"B, C\", C=US". A value in
// double quotes runs to its closing quote (a doubled quote stands for one) and may hold commas.
std::vector<std::pair<std::string, std::string>> subject_components(std::string_view subject) {
  // Pairs stay in the order and number they were read, so a repeated key appears more than once
  // and the caller sees each value.
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t i = 0;
  while (i < subject.size()) {
    const std::size_t eq = subject.find('=', i);
    const std::size_t comma = subject.find(',', i);
    // For "junk, O=X" the comma at 4 comes before the "=" at 7, so reading restarts at 5. With
    // neither sign left, the loop ends.
    if (eq == std::string_view::npos || (comma != std::string_view::npos && comma < eq)) {
      if (comma == std::string_view::npos) break;
      i = comma + 1;  // a piece without "=" names nothing
      continue;
    }
    std::string key(text::trim(subject.substr(i, eq - i)));
    std::size_t j = eq + 1;
    while (j < subject.size() && subject[j] == ' ') ++j;
    std::string value;
    // Without this branch the text CN="x, O=Google LLC, y" would be cut at its commas and yield an
    // O component that the subject does not have.
    if (j < subject.size() && subject[j] == '"') {
      ++j;
      for (; j < subject.size(); ++j) {
        if (subject[j] == '"') {
          // Inside quotes, "A ""B"" C" gives A "B" C: the first quote of a pair adds one character
          // and the second is skipped.
          if (j + 1 < subject.size() && subject[j + 1] == '"') {
            value += '"';
            ++j;
            continue;
          }
          ++j;
          break;
        }
        value += subject[j];
      }
      // Whatever stands between the closing quote and the next comma is dropped. A missing closing
      // quote leaves j at the end, so the value runs to the end of the text and the loop stops.
      const std::size_t next = subject.find(',', j);
      i = next == std::string_view::npos ? subject.size() : next + 1;
    } else {
      const std::size_t next = subject.find(',', j);
      // Only unquoted values are trimmed; quoted ones keep their inner spaces, so a quoted "
      // Google LLC" would not equal the expected name.
      value = std::string(
          text::trim(subject.substr(j, next == std::string_view::npos ? std::string_view::npos : next - j)));
      i = next == std::string_view::npos ? subject.size() : next + 1;
    }
    out.emplace_back(std::move(key), std::move(value));
  }
  return out;
}

// Errors are ignored, and a path that does not exist is no error, so callers may use this before a
// first run and on failure paths alike.
void drop_tree(const fs::path& p) {
  std::error_code ec;
  // The installer's own download and staging folders; no round or session writes them.
  fs::remove_all(p, ec);
}

std::string lossy(const fs::path& p) {
  return p.string();
}

}  // namespace

std::optional<fs::path> chrome_install_work_dir() {
  auto root = node_runtime_root_dir();
  if (!root || !root->has_parent_path()) return std::nullopt;
  // A root of /x/node gives /x/chrome-install: a sibling, so removing this folder leaves the
  // Node.js runtime alone.
  return root->parent_path() / "chrome-install";
}

std::string chrome_setup_file_name(std::uint32_t process_id, std::int64_t unix_millis) {
  return fmt::format("ChromeSetup-{}-{}.exe", process_id, unix_millis < 0 ? 0 : unix_millis);
}

bool is_google_installer_process(std::string_view process_name, std::string_view command_line) {
  const std::string name = text::ascii_lower(process_name);
  if (name.starts_with("chromesetup")) return true;
  // This name is shared by other vendors' updaters, so it counts only when the second argument
  // also mentions GoogleUpdater.
  if (name == "updater.exe")
    return text::ascii_lower(command_line).find("googleupdater") != std::string::npos;
  return false;
}

bool authenticode_output_is_google(std::string_view text) {
  const std::size_t bar = text.find('|');
  // With no bar, substr(0, npos) is the whole text, so a bare "Valid" passes this line and is
  // turned down by the next one.
  if (text::trim(text.substr(0, bar)) != "Valid") return false;
  if (bar == std::string_view::npos) return false;
  // The comparison is exact and case-sensitive: "Google LLC Ltd" fails, and so does a subject
  // whose CN alone is Google LLC.
  for (const auto& [key, value] : subject_components(text.substr(bar + 1)))
    if (key == "O" && value == "Google LLC") return true;
  return false;
}

bool codesign_output_is_google(std::string_view text) {
  bool team = false, authority = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Text after the last newline is still handled as a line; emptying the view is what ends the
    // loop.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = text::trim(line);
    // Each flag stays set once its line is seen, so the two lines may come in either order with
    // others between them.
    team = team || line == kGoogleTeam;
    authority = authority || line == kGoogleAuthority;
  }
  return team && authority;
}

fs::path chrome_applications_dir(bool system_wide, const fs::path& home) {
  return system_wide ? fs::path("/Applications") : home / "Applications";
}

ChromeInstallResult accept_installed_chrome_after_failure(ChromeInstallResult attempt,
                                                          bool chrome_is_installed) {
  // A success passes through untouched whatever the second argument says; only a failure can be
  // replaced.
  if (attempt || !chrome_is_installed) return attempt;
  TV_INFO(kChromeLog, "chrome install: this attempt failed ({}) but Chrome is installed; taking that",
          install_failure_log_text(attempt.error(), "Unverified"));
  return std::optional<fs::path>{};
}

std::string authenticode_script(const fs::path& installer) {
  std::string path;
  // In a single-quoted PowerShell string a quote is written twice and nothing else is special.
  // O'Brien becomes O''Brien, so a quote in the folder name cannot end the literal early.
  for (char c : lossy(installer)) {
    path += c;
    if (c == '\'') path += '\'';
  }
  return fmt::format(
      "$s = Get-AuthenticodeSignature -LiteralPath '{}'; \"$($s.Status)|$($s.SignerCertificate.Subject)\"",
      path);
}

std::uint64_t chrome_download_bytes() {
  return g_chrome_bytes.load();
}
bool chrome_download_active() {
  return g_chrome_active.load();
}

bool google_installer_running(ChromeHost& host) {
  // Both "chromesetup" and "updater.exe" have 11 characters, so a shorter name cannot match and is
  // skipped. The executable's path is passed where the check takes a command line.
  for (const ChromeProcess& p : host.processes())
    if (p.name.size() >= 11 && is_google_installer_process(p.name, p.exe_path)) return true;
  return false;
}

awaitable<Result<>> download_chrome_file(std::string url, fs::path dest) {
  utils::Downloader downloader = utils::downloader_new();
  downloader.stall_timeout = std::chrono::seconds(45);
  downloader = utils::downloader_with_limits(std::move(downloader), 3, std::chrono::seconds(2));
  g_chrome_active = true;
  // The callback stores the amount present so far rather than adding to it, so the counter follows
  // the file when a download resumes.
  auto got = co_await utils::download_file_resumable(
      downloader, std::move(url), std::move(dest),
      [](std::uint64_t present, std::uint64_t) { g_chrome_bytes = present; });
  g_chrome_active = false;
  // Whatever kind the downloader reported, callers see unavailable with the message kept; this is
  // how a download failure is told from a failed set-up step.
  if (!got) co_return fail(std::move(got.error()).set_kind(ErrorKind::unavailable));
  co_return Result<>{};
}

awaitable<ChromeInstallResult> install_chrome_windows(const ChromeIsInstalled& is_installed,
                                                      ChromeHost& host) {
  if (google_installer_running(host)) {
    TV_INFO(kChromeLog, "chrome install: Google's installer is already running; waiting for it");
    bool done = false;
    // The wait ends when Chrome is installed, when the other installer is gone, or when the rounds
    // run out. The last two fall through to an install of our own unless Chrome has turned up.
    for (int round = 0; round < kWaitRounds && !done; ++round) {
      if (is_installed()) {
        done = true;
        break;
      }
      if (!google_installer_running(host)) break;
      co_await host.sleep(kWaitPause);
    }
    // Asked again because the other installer may finish between the check at the top of a round
    // and the look at the process list.
    if (done || is_installed()) {
      TV_INFO(kChromeLog, "chrome install: an installer already running finished it; Chrome is installed");
      co_return std::optional<fs::path>{};
    }
  }
  auto work = chrome_install_work_dir();
  // not_found makes install_chrome_with return at once, without cleaning up; at this point nothing
  // has been created.
  if (!work) co_return fail(ErrorKind::not_found, "no home directory");
  g_chrome_bytes = 0;
  // create_directories returns false for a folder that already exists, so its result is discarded
  // and only ec decides.
  if (std::error_code ec; fs::create_directories(*work, ec), ec)
    co_return setup_fail("work dir: " + utils::io_error(ec).to_string());
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // The name begins with ChromeSetup, which is_google_installer_process matches too.
  const fs::path installer = *work / chrome_setup_file_name(static_cast<std::uint32_t>(::getpid()), millis);

  TV_INFO(kChromeLog, "chrome install: downloading Google's per-user installer");
  if (auto got = co_await host.download(std::string(kChromeWindowsInstallerUrl), installer); !got)
    co_return std::unexpected(std::move(got.error()));

  // The signature is judged on this open file, and this same file is what runs: a swap of the
  // path between the check and the start cannot slip another program in.
  struct stat st {};
  auto opened = utils::file_io::open_regular_file(installer, st);
  if (!opened) co_return setup_fail("ChromeSetup.exe: " + opened.error().to_string());
  auto printed = host.authenticode(*opened, authenticode_script(installer));
  if (!printed) co_return setup_fail("Get-AuthenticodeSignature: " + printed.error().to_string());
  const std::string signature(text::trim(*printed));
  // Only status "Valid" with Google as organisation gets past here; for anything else the
  // installer is not started, and the error carries the printed status and subject.
  if (!authenticode_output_is_google(signature)) co_return unverified("ChromeSetup.exe: " + signature);

  TV_INFO(kChromeLog, "chrome install: installer signed by Google ({}); running it", signature);
  auto ran = host.run_installer(*opened, {"/silent", "/install"}, kInstallerLimit);
  if (!ran) co_return setup_fail("ChromeSetup.exe: " + ran.error().to_string());
  if (ran->timed_out) co_return setup_fail("ChromeSetup.exe: did not finish in 15 minutes");

  auto local = host.env("LOCALAPPDATA");
  if (!local) co_return setup_fail("LOCALAPPDATA: not set");
  const std::string expected = *local + "\\Google\\Chrome\\Application\\chrome.exe";
  // The file's presence decides, not the exit code: exit 0 without chrome.exe is a failure, and a
  // non-zero exit with it in place is a success.
  for (int check = 0; check < kProgramChecks; ++check) {
    if (host.exists(expected)) co_return std::optional<fs::path>(fs::path(expected));
    co_await host.sleep(std::chrono::seconds(1));
  }
  const std::string code = ran->exit_code ? fmt::format("Some({})", *ran->exit_code) : std::string("None");
  co_return setup_fail(fmt::format("ChromeSetup.exe: exited {} and {} is not there", code, expected));
}

awaitable<ChromeInstallResult> install_chrome_macos(ChromeHost& host, fs::path work_dir,
                                                    std::optional<fs::path> applications) {
  if (std::error_code ec; fs::create_directories(work_dir, ec), ec)
    co_return setup_fail("work dir: " + utils::io_error(ec).to_string());
  const fs::path image = work_dir / "googlechrome.dmg";
  TV_INFO(kChromeLog, "chrome install: downloading {}", kChromeMacDiskImageUrl);
  if (auto got = co_await host.download(std::string(kChromeMacDiskImageUrl), image); !got)
    co_return std::unexpected(std::move(got.error()));
  const fs::path mount = work_dir / "mnt";
  {
    // An error is dropped here; whether the image can be used is judged by the attach that
    // follows.
    std::error_code ec;
    fs::create_directories(mount, ec);
  }
  auto attached = host.run({"/usr/bin/hdiutil", "attach", "-nobrowse", "-readonly", "-noautoopen",
                            "-noverify", "-mountpoint", mount.string(), image.string()});
  if (!attached) co_return setup_fail("hdiutil: " + attached.error().to_string());
  if (!attached->success()) co_return setup_fail("hdiutil attach: " + std::string(text::trim(attached->err)));

  // Wrapped in a lambda so that each early return inside it still reaches the detach below. The
  // image is attached by now, so new steps that can fail belong in here.
  auto steps = [&]() -> ChromeInstallResult {
    const fs::path app = mount / "Google Chrome.app";
    if (std::error_code ec; !fs::exists(app, ec))
      return setup_fail(fmt::format("disk image: {} is not in it", app.string()));
    fs::path apps;
    // A caller may name the target folder; otherwise it is /Applications if that is writable, else
    // the Applications folder in the home directory.
    if (applications) {
      apps = *applications;
    } else {
      auto home = host.home();
      if (!home) return setup_fail("home: none");
      apps = chrome_applications_dir(dir_is_writable_probe("/Applications"), *home);
    }
    if (std::error_code ec; fs::create_directories(apps, ec), ec)
      return setup_fail("Applications folder: " + utils::io_error(ec).to_string());
    // Staged beside the final name, so that the move is a rename within one folder and no
    // half-copied app shows under the real name.
    const fs::path staging = apps / ".Google Chrome.app.installing";
    const fs::path final_path = apps / "Google Chrome.app";
    // ditto merges into an existing folder, so files left by an interrupted attempt would
    // otherwise mix with the new copy.
    drop_tree(staging);
    auto copied = host.run({"/usr/bin/ditto", app.string(), staging.string()});
    if (!copied) return setup_fail("ditto: " + copied.error().to_string());
    if (!copied->success()) {
      drop_tree(staging);
      return setup_fail("copying Chrome: " + std::string(text::trim(copied->err)));
    }
    // The staged copy is checked, not the app on the image, so the files that were verified are
    // the ones moved into place.
    auto verified = host.run({"/usr/bin/codesign", "--verify", "--deep", "--strict", staging.string()});
    if (!verified) return setup_fail("codesign: " + verified.error().to_string());
    // --verify tells whether the signature is intact, not whose it is. The signer comes from -dvv,
    // which codesign prints to standard error.
    auto shown = host.run({"/usr/bin/codesign", "-dvv", staging.string()});
    if (!shown) return setup_fail("codesign: " + shown.error().to_string());
    if (verified->success() && codesign_output_is_google(shown->err)) {
      if (std::error_code ec; fs::rename(staging, final_path, ec), ec)
        return setup_fail("moving Chrome into place: " + utils::io_error(ec).to_string());
      TV_INFO(kChromeLog, "chrome install: Google-signed Chrome (EQHXZ8M8AV) at {}", final_path.string());
      return std::optional<fs::path>(final_path);
    }
    drop_tree(staging);
    std::string lines;
    std::string_view rest(shown->err);
    // Joins the lines with ", " for a one-line message. "A\nB\n" becomes "A, B, ", since the empty
    // piece after the last newline counts too.
    for (bool first = true;; first = false) {
      const std::size_t end = rest.find('\n');
      if (!first) lines += ", ";
      lines += rest.substr(0, end);
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    return unverified(fmt::format("codesign --verify: {}; {}", text::trim(verified->err), lines));
  };
  // The detach has to come after the steps, which read from the image, and before the frame
  // removes the work folder that holds the mount point. Its own result does not change the
  // outcome.
  ChromeInstallResult outcome = steps();
  (void)host.run({"/usr/bin/hdiutil", "detach", "-force", mount.string()});
  co_return outcome;
}

awaitable<ChromeInstallResult> install_chrome_linux(const ChromeIsInstalled&) {
  co_return setup_fail(std::string(kNoLinuxChromeInstaller));
}

awaitable<ChromeInstallResult> install_chrome_with(ChromeIsInstalled is_installed,
                                                   ChromePlatformSteps steps) {
  // Held until this coroutine ends, so the attempt, the clean-up and the last check all run under
  // it.
  auto held = co_await chrome_install_lock().write();
  // Asked only once the lock is held: a caller that waited for another's install finds Chrome here
  // and does not start a second one.
  if (is_installed()) co_return std::optional<fs::path>{};
  ChromeInstallResult attempt = co_await steps(is_installed);
  // Two answers need no clean-up: success without a path, meaning the steps installed nothing
  // themselves, and not_found, meaning there was no folder to work in.
  const bool early = (attempt && !*attempt) || (!attempt && attempt.error().is(ErrorKind::not_found));
  if (early) co_return attempt;
  g_chrome_bytes = 0;
  if (auto work = chrome_install_work_dir()) drop_tree(*work);
  // The last check comes after the clean-up, so an installation that finished in the meantime
  // still turns a failure into success.
  co_return accept_installed_chrome_after_failure(std::move(attempt), is_installed());
}

awaitable<ChromeInstallResult> install_chrome(ChromeIsInstalled is_installed) {
  auto steps = [](const ChromeIsInstalled& check) { return install_chrome_linux(check); };
  co_return co_await install_chrome_with(std::move(is_installed), std::move(steps));
}

}  // namespace tavrin::services
