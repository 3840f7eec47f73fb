// Installing Google Chrome for browser automation when it is missing. The steps of each
// platform run over ChromeHost (downloads, the installer's signature, the process list, outside
// programs), so the Windows and macOS steps are exercised here with stand-ins; this Linux build
// has no per-user Chrome installer and asks for the chromium package instead.
//
// One install runs at a time in the process; a second caller waits, then checks again.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "utils/files/beneath.h"

namespace tavrin::services {

// A path: this call installed Chrome there. No path: Chrome is there without this call's doing.
// A failure's kind is an install's (node_install.h): unavailable for the download, malformed
// for an installer not signed by Google, not_found when there is no home directory to work in.
using ChromeInstallResult = Result<std::optional<std::filesystem::path>>;
// Whether Chrome is installed now; asked before, during and after an attempt.
using ChromeIsInstalled = std::function<bool()>;

inline constexpr std::string_view kNoLinuxChromeInstaller =
    "there is no per-user Chrome installer on Linux: install the chromium package";
inline constexpr std::string_view kChromeWindowsInstallerUrl =
    "https://dl.google.com/tag/s/"
    "appguid%3D%7B8A69D345-D564-463C-AFF1-A69D9E530F96%7D%26iid%3D%7B00000000-0000-"
    "0000-0000-000000000000%7D%26lang%3Den%26browser%3D4%26usagestats%3D0%26appname%3DGoogle%2520Chrome%"
    "26needsadmin%"
    "3Dfalse/update2/installers/ChromeSetup.exe";
inline constexpr std::string_view kChromeMacDiskImageUrl =
    "https://dl.google.com/chrome/mac/universal/stable/GGRO/googlechrome.dmg";

// ---- small decisions ---------------------------------------------------------------------------

// "chrome-install" beside the Node.js runtime root; none when that root is unknown.
std::optional<std::filesystem::path> chrome_install_work_dir();
// "ChromeSetup-<pid>-<unix millis>.exe" (negative millis written as 0).
std::string chrome_setup_file_name(std::uint32_t process_id, std::int64_t unix_millis);
// A name beginning with "chromesetup", or "updater.exe" run from a GoogleUpdater folder (ASCII
// case ignored).
bool is_google_installer_process(std::string_view process_name, std::string_view command_line);
// "Valid|<subject>" whose subject has an O component that is exactly "Google LLC"; the subject
// is read component by component with its quoting, so a CN that merely holds the words fails.
bool authenticode_output_is_google(std::string_view text);
// Both Google's TeamIdentifier line and its Authority line, each a whole (trimmed) line.
bool codesign_output_is_google(std::string_view text);
std::filesystem::path chrome_applications_dir(bool system_wide, const std::filesystem::path& home);
// A failed attempt turns into "no path" when Chrome is installed after all (logged).
ChromeInstallResult accept_installed_chrome_after_failure(ChromeInstallResult attempt,
                                                          bool chrome_is_installed);
// The PowerShell text that prints "<status>|<signer subject>" of `installer` (quotes doubled).
std::string authenticode_script(const std::filesystem::path& installer);

std::uint64_t chrome_download_bytes();
bool chrome_download_active();

// ---- what the platform steps use ---------------------------------------------------------------

struct ChromeProcess {
  std::string name;      // "ChromeSetup.exe", "updater.exe"
  std::string exe_path;  // empty when unknown
};

struct ChromeProgramRun {
  std::optional<int> exit_code;  // none: ended by a signal, or still running at the limit
  bool timed_out = false;
  std::string out;
  std::string err;
  bool success() const { return exit_code && *exit_code == 0 && !timed_out; }
};

class ChromeHost {
 public:
  virtual ~ChromeHost() = default;
  virtual std::vector<ChromeProcess> processes() = 0;
  virtual boost::asio::awaitable<Result<>> download(std::string url, std::filesystem::path dest) = 0;
  virtual boost::asio::awaitable<void> sleep(std::chrono::milliseconds pause) = 0;
  // PowerShell's output for `script` about the installer held open as `installer`.
  virtual Result<std::string> authenticode(const utils::OwnedFd& installer, const std::string& script) = 0;
  // Starts the very file that was checked (from its descriptor), waits at most `limit`.
  virtual Result<ChromeProgramRun> run_installer(const utils::OwnedFd& installer,
                                                 std::vector<std::string> args,
                                                 std::chrono::seconds limit) = 0;
  // A program by its full path, waited for without a limit.
  virtual Result<ChromeProgramRun> run(std::vector<std::string> argv) = 0;
  virtual std::optional<std::string> env(std::string_view name) = 0;
  virtual bool exists(const std::string& path) = 0;
  virtual std::optional<std::filesystem::path> home() = 0;
};

// Whether one of Google's installers runs now.
bool google_installer_running(ChromeHost& host);

// The steps of each platform (one attempt, or an early answer).
boost::asio::awaitable<ChromeInstallResult> install_chrome_windows(const ChromeIsInstalled& is_installed,
                                                                   ChromeHost& host);
boost::asio::awaitable<ChromeInstallResult> install_chrome_macos(
    ChromeHost& host, std::filesystem::path work_dir, std::optional<std::filesystem::path> applications);
boost::asio::awaitable<ChromeInstallResult> install_chrome_linux(const ChromeIsInstalled& is_installed);

using ChromePlatformSteps =
    std::function<boost::asio::awaitable<ChromeInstallResult>(const ChromeIsInstalled&)>;

// The install of this build (the Linux steps).
boost::asio::awaitable<ChromeInstallResult> install_chrome(ChromeIsInstalled is_installed);
// The same frame over other steps: the lock, the first check, the attempt, the work folder's
// removal and the final check.
boost::asio::awaitable<ChromeInstallResult> install_chrome_with(ChromeIsInstalled is_installed,
                                                                ChromePlatformSteps steps);

// A download into `dest` with the install's limits and counters.
boost::asio::awaitable<Result<>> download_chrome_file(std::string url, std::filesystem::path dest);

}  // namespace tavrin::services
