// The Chrome install: its small decisions, the frame around an attempt, the Linux refusal and
// the Windows and macOS steps over a stand-in host.
#include "services/node_runtime/chrome_install.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <set>

#include "testing/files.h"
#include "testing/log_lines.h"
#include "testing/temp_dir.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"
#include "utils/files/service_folders.h"

using ::testing::HasSubstr;

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;
using boost::asio::awaitable;

TEST(ChromeInstallChecks, SignaturesAndInstallerProcesses) {
  struct Sig {
    const char* text;
    bool google;
  };
  // The second row shows that spaces around the status and the values are ignored; the last two
  // have no subject at all.
  const Sig authenticode[] = {
      {"Valid|CN=Google LLC, O=Google LLC, L=Mountain View, S=California, C=US", true},
      {"  Valid |CN=Google LLC,  O=Google LLC , C=US", true},
      {"Valid|CN=\"Google LLC\", O=\"Google LLC\", C=US", true},
      {"Valid|CN=\"x, O=Google LLC, y\", O=Evil Corp, C=US", false},  // Google only inside the CN
      {"Valid|CN=Google LLC, C=US", false},
      {"Valid|CN=Google LLC, O=Google LLC Ltd", false},
      {"NotSigned|CN=Google LLC, O=Google LLC", false},
      {"HashMismatch|O=Google LLC", false},
      {"Valid", false},
      {"", false},
  };
  for (const auto& c : authenticode) EXPECT_EQ(authenticode_output_is_google(c.text), c.google) << c.text;

  const std::string team = "TeamIdentifier=EQHXZ8M8AV";
  const std::string authority = "Authority=Developer ID Application: Google LLC (EQHXZ8M8AV)";
  // The lines come in the opposite order to the code's checks, one with leading spaces and one
  // before it ending in \r\n, to show that order and line ends do not matter.
  EXPECT_TRUE(codesign_output_is_google("Executable=x\r\n  " + authority + "\n" + team + "\n"));
  EXPECT_FALSE(codesign_output_is_google(authority + "\n"));
  // The team line alone is not enough when the authority names another team.
  EXPECT_FALSE(
      codesign_output_is_google(team + "\nAuthority=Developer ID Application: Google LLC (OTHER)\n"));

  struct Proc {
    const char* name;
    const char* command;
    bool google;
  };
  // The last row has the right words in its command line but the wrong name: the name is judged
  // first.
  const Proc processes[] = {
      {"ChromeSetup.exe", "C:\\Users\\x\\Downloads\\ChromeSetup.exe", true},
      {"CHROMESETUP-12-34.EXE", "", true},
      {"Updater.exe", "C:\\Program Files\\Google\\GoogleUpdater\\updater.exe --install", true},
      {"updater.exe", "C:\\Program Files\\Other\\updater.exe", false},
      {"chrome.exe", "googleupdater", false},
  };
  for (const auto& c : processes)
    EXPECT_EQ(is_google_installer_process(c.name, c.command), c.google) << c.name;

  EXPECT_EQ(chrome_setup_file_name(4242, 1700000000123), "ChromeSetup-4242-1700000000123.exe");
  EXPECT_EQ(chrome_setup_file_name(7, -5), "ChromeSetup-7-0.exe");
  EXPECT_EQ(chrome_applications_dir(true, "/Users/a"), fs::path("/Applications"));
  EXPECT_EQ(chrome_applications_dir(false, "/Users/a"), fs::path("/Users/a/Applications"));
  EXPECT_EQ(authenticode_script("C:\\Work\\O'Brien\\ChromeSetup-1-2.exe"),
            "$s = Get-AuthenticodeSignature -LiteralPath 'C:\\Work\\O''Brien\\ChromeSetup-1-2.exe'; "
            "\"$($s.Status)|$($s.SignerCertificate.Subject)\"");
  // The URL is pieced together from several literals, so its length catches a character lost or
  // doubled at a seam.
  EXPECT_EQ(kChromeWindowsInstallerUrl.size(), 260u);
  EXPECT_EQ(kChromeMacDiskImageUrl.size(), 71u);
}

TEST(ChromeInstallChecks, FailureWithChromePresentCountsAsDone) {
  testing::LogLines log("tavrin::services::chrome_install");
  // The quotes in the message show that the log escapes them, and the unavailable kind appears
  // there as Download.
  const Error error(ErrorKind::unavailable, "gone \"away\"");
  auto taken = accept_installed_chrome_after_failure(std::unexpected(error), true);
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, std::nullopt);
  EXPECT_TRUE(
      log.has("chrome install: this attempt failed (Download(\"gone \\\"away\\\"\")) but Chrome is "
              "installed; taking that"));
  EXPECT_FALSE(accept_installed_chrome_after_failure(std::unexpected(error), false));
  // A success keeps its path even though the flag says Chrome is not installed.
  auto passed = accept_installed_chrome_after_failure(std::optional<fs::path>("/x"), false);
  EXPECT_EQ(passed.value(), fs::path("/x"));
}

// A scripted host: processes by round, a download that writes the file, programs' answers.
class FakeChromeHost : public ChromeHost {
 public:
  std::deque<std::vector<ChromeProcess>> process_rounds;  // the last one repeats
  // When set, the URL is still recorded but no file is written.
  std::optional<Error> download_error;
  std::string authenticode_out = "Valid|CN=Google LLC, O=Google LLC, C=US";
  std::string authenticode_script_seen;
  ChromeProgramRun installer_run{0, false, "", ""};
  std::function<void()> on_installer;
  bool installer_started = false;
  std::optional<std::string> local_app_data = "C:\\Users\\a\\AppData\\Local";
  // Paths for which exists() says yes. They are plain strings because the Windows paths never
  // exist on the test's disk.
  std::set<std::string> present;
  std::vector<std::string> downloads;
  std::vector<std::vector<std::string>> runs;
  // By default each program succeeds and prints nothing; a test replaces this to script outputs or
  // to create the files a program would leave.
  std::function<ChromeProgramRun(const std::vector<std::string>&)> answer =
      [](const std::vector<std::string>&) {
        return ChromeProgramRun{0, false, "", ""};
      };
  int sleeps = 0;
  std::function<void()> on_sleep;

  std::vector<ChromeProcess> processes() override {
    // The front is copied before it is popped, and the last round is never popped, so a single
    // entry means a process that stays for good.
    auto now = process_rounds.empty() ? std::vector<ChromeProcess>{} : process_rounds.front();
    if (process_rounds.size() > 1) process_rounds.pop_front();
    return now;
  }
  awaitable<Result<>> download(std::string url, fs::path dest) override {
    downloads.push_back(url);
    if (download_error) co_return std::unexpected(*download_error);
    // A real file is needed, because the Windows steps open the download before asking for its
    // signature.
    testing::write_file(dest, "MZ installer");
    co_return Result<>{};
  }
  awaitable<void> sleep(std::chrono::milliseconds) override {
    ++sleeps;
    // Called after the count goes up, so a callback that sees 3 is running within the third sleep.
    if (on_sleep) on_sleep();
    // Returns without waiting, which lets the 450-round wait run in no real time.
    co_return;
  }
  Result<std::string> authenticode(const utils::OwnedFd& installer, const std::string& script) override {
    // The descriptor must still be open both here and in run_installer, as the check and the start
    // share one file.
    EXPECT_GE(installer.get(), 0);
    authenticode_script_seen = script;
    return authenticode_out;
  }
  Result<ChromeProgramRun> run_installer(const utils::OwnedFd& installer, std::vector<std::string> args,
                                         std::chrono::seconds limit) override {
    EXPECT_GE(installer.get(), 0);
    EXPECT_EQ(args, (std::vector<std::string>{"/silent", "/install"}));
    EXPECT_EQ(limit, std::chrono::seconds(900));
    installer_started = true;
    // Runs before the result is returned, so whatever it changes is visible to the first look for
    // chrome.exe.
    if (on_installer) on_installer();
    return installer_run;
  }
  Result<ChromeProgramRun> run(std::vector<std::string> argv) override {
    runs.push_back(argv);
    return answer(argv);
  }
  std::optional<std::string> env(std::string_view name) override {
    return name == "LOCALAPPDATA" ? local_app_data : std::nullopt;
  }
  bool exists(const std::string& path) override { return present.contains(path); }
  // No home, so the macOS steps can succeed on this host only when the caller passes an
  // Applications folder.
  std::optional<fs::path> home() override { return std::nullopt; }
};

class ChromeInstall : public ::testing::Test {
 protected:
  // Goes through install_chrome_with, so the tests also cover the lock, the clean-up and the final
  // check. Capturing host by reference is fine because block_on returns only when the install is
  // over.
  ChromeInstallResult windows(FakeChromeHost& host) {
    auto steps = [&host](const ChromeIsInstalled& check) { return install_chrome_windows(check, host); };
    return utils::block_on(rt_, install_chrome_with([this] { return installed_.load(); }, steps));
  }
  // Has to name the same folder as chrome_install_work_dir under the folders set below, or the
  // checks that it is gone would prove nothing.
  fs::path work() const { return dir_.path() / "data" / "Halvetic" / "chrome-install"; }

  testing::TempDir dir_;
  // Built from dir_, so it must be declared after it. Being destroyed first, it also stops
  // redirecting the service folders before the temporary directory goes.
  utils::ScopedServiceFolders folders_{utils::service_folders_under(dir_.path())};
  std::atomic<bool> installed_{false};
  utils::Runtime rt_{1, 1};
};

// What the steps build from the host's LOCALAPPDATA value; the two must change together.
const std::string kChromeExe = "C:\\Users\\a\\AppData\\Local\\Google\\Chrome\\Application\\chrome.exe";

TEST_F(ChromeInstall, AlreadyInstalledDoesNothing) {
  FakeChromeHost host;
  // An installer appears to be running, yet the frame answers from its first check and the steps
  // never look at the process list.
  host.process_rounds = {{{"ChromeSetup.exe", ""}}};
  installed_ = true;
  auto got = windows(host);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, std::nullopt);
  EXPECT_TRUE(host.downloads.empty());
  EXPECT_FALSE(fs::exists(work()));
}

TEST_F(ChromeInstall, LinuxAsksForThePackageAfterTheCheck) {
  auto got = utils::block_on(rt_, install_chrome([] { return false; }));
  ASSERT_FALSE(got);
  // With Chrome still missing at the final check, the Linux refusal comes through unchanged.
  EXPECT_EQ(got.error(), Error(std::string(kNoLinuxChromeInstaller)));
  auto present = utils::block_on(rt_, install_chrome([] { return true; }));
  ASSERT_TRUE(present);
  EXPECT_EQ(*present, std::nullopt);
}

TEST_F(ChromeInstall, WindowsSignedInstallerRunsFromTheCheckedFile) {
  FakeChromeHost host;
  testing::LogLines log("tavrin::services::chrome_install");
  // chrome.exe appears only once the installer has run, so the path returned comes from the check
  // after it.
  host.on_installer = [&] { host.present.insert(kChromeExe); };
  auto got = windows(host);
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(*got, fs::path(kChromeExe));
  EXPECT_EQ(host.downloads, std::vector<std::string>{std::string(kChromeWindowsInstallerUrl)});
  // The file name holds the process id and the time, so only the folder and the fixed start of the
  // name can be compared.
  EXPECT_THAT(host.authenticode_script_seen, HasSubstr(work().string() + "/ChromeSetup-"));
  EXPECT_TRUE(log.has(
      "chrome install: installer signed by Google (Valid|CN=Google LLC, O=Google LLC, C=US); running it"));
  // Success cleans up too: the downloaded installer and the byte counter are gone once Chrome is
  // in place.
  EXPECT_FALSE(fs::exists(work()));
  EXPECT_EQ(chrome_download_bytes(), 0u);
}

TEST_F(ChromeInstall, WindowsRefusalsAndFailures) {
  {
    SCOPED_TRACE("not Google's");
    FakeChromeHost host;
    // The quoted CN holds a complete O=Google LLC piece; splitting at each comma would accept it.
    // Read with its quotes, the subject has one O, and that is Mallory.
    host.authenticode_out = "Valid|CN=\"Google LLC, O=Google LLC,\", O=Mallory";
    auto got = windows(host);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), Error(ErrorKind::malformed,
                                 "ChromeSetup.exe: Valid|CN=\"Google LLC, O=Google LLC,\", O=Mallory"));
    EXPECT_FALSE(host.installer_started);
    EXPECT_FALSE(fs::exists(work()));
  }
  {
    SCOPED_TRACE("exit 0 without the program");
    FakeChromeHost host;
    auto got = windows(host);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().to_string(), "ChromeSetup.exe: exited Some(0) and " + kChromeExe + " is not there");
    // One sleep follows each of the 60 failed checks; exit code 0 does not shorten the wait.
    EXPECT_EQ(host.sleeps, 60);
  }
  {
    SCOPED_TRACE("time limit");
    FakeChromeHost host;
    // No exit code and timed_out set: the steps stop there and do not go on to look for
    // chrome.exe.
    host.installer_run = {std::nullopt, true, "", ""};
    auto got = windows(host);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().to_string(), "ChromeSetup.exe: did not finish in 15 minutes");
  }
  {
    SCOPED_TRACE("failed download: work folder gone");
    FakeChromeHost host;
    // The work folder is made before the download starts, so its absence afterwards shows that the
    // frame removed it.
    host.download_error = Error(ErrorKind::unavailable, "Download of x failed after 3 attempts");
    auto got = windows(host);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), ErrorKind::unavailable);
    EXPECT_FALSE(fs::exists(work()));
  }
  {
    SCOPED_TRACE("failed, then installed after all");
    FakeChromeHost host;
    // Without LOCALAPPDATA the steps fail after the installer has run, but the installer has set
    // the flag, so the frame's last check turns the failure into success without a path.
    host.local_app_data.reset();
    host.on_installer = [&] { installed_ = true; };
    auto got = windows(host);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, std::nullopt);
    installed_ = false;
  }
}

TEST_F(ChromeInstall, WindowsWaitsForAnInstallerAlreadyRunning) {
  FakeChromeHost host;
  testing::LogLines log("tavrin::services::chrome_install");
  // The single round repeats, so this updater never goes away and only the flag can end the wait
  // early.
  host.process_rounds = {{{"Updater.exe", "C:\\Program Files (x86)\\Google\\GoogleUpdater\\updater.exe"}}};
  host.on_sleep = [&] {
    // Rounds one to three each find Chrome missing and sleep; the fourth sees the flag and leaves
    // the loop without a download.
    if (host.sleeps == 3) installed_ = true;
  };
  auto got = windows(host);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, std::nullopt);
  EXPECT_TRUE(host.downloads.empty());
  EXPECT_TRUE(log.has("chrome install: Google's installer is already running; waiting for it"));
  EXPECT_TRUE(log.has("chrome install: an installer already running finished it; Chrome is installed"));
  // The flag is shared by the whole fixture; left set, it would make the next install return at
  // the first check.
  installed_ = false;

  // One that never goes away: 450 rounds, then an install of our own.
  FakeChromeHost stuck;
  stuck.process_rounds = {{{"ChromeSetup.exe", ""}}};
  stuck.on_installer = [&] { stuck.present.insert(kChromeExe); };
  got = windows(stuck);
  ASSERT_TRUE(got);
  // All 450 sleeps come from the wait. chrome.exe is present at the first check after the
  // installer, so that loop adds none.
  EXPECT_EQ(stuck.sleeps, 450);
  EXPECT_EQ(stuck.downloads.size(), 1u);
}

TEST_F(ChromeInstall, WindowsWithoutAWorkFolder) {
  utils::ServiceFolders none = utils::service_folders_under(dir_.path());
  // Clearing data_home leaves chrome_install_work_dir without a folder, which the steps report as
  // not_found, and the frame hands that back as it is.
  none.data_home.clear();
  utils::ScopedServiceFolders scoped(none);
  FakeChromeHost host;
  auto got = windows(host);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), Error(ErrorKind::not_found, "no home directory"));
}

TEST_F(ChromeInstall, MacCopiesChecksAndMovesIntoPlace) {
  const fs::path apps = dir_.path() / "Applications";
  auto run_mac = [&](FakeChromeHost& host) {
    // Calls the macOS steps directly, without the frame, so nothing here removes the work folder
    // or turns a failure into success.
    return utils::block_on(rt_, install_chrome_macos(host, work(), apps));
  };
  auto scripted = [&](std::string dvv, bool verify_ok) {
    // dvv and verify_ok are copied because they are parameters of the outer lambda, which has
    // returned by the time the host calls this one.
    return [&, dvv, verify_ok](const std::vector<std::string>& argv) {
      // Attaching creates the app folder at the mount point; without it the steps would stop with
      // "is not in it".
      if (argv[0] == "/usr/bin/hdiutil" && argv[1] == "attach")
        fs::create_directories(work() / "mnt" / "Google Chrome.app");
      // argv[2] is ditto's target, the staging folder, so the later rename has something to move.
      if (argv[0] == "/usr/bin/ditto") fs::create_directories(argv[2]);
      if (argv[0] == "/usr/bin/codesign" && argv[1] == "--verify")
        return ChromeProgramRun{verify_ok ? 0 : 1, false, "", verify_ok ? "" : "invalid signature"};
      // Any codesign call other than --verify is the -dvv one; its text goes to err, where the
      // steps read it.
      if (argv[0] == "/usr/bin/codesign") return ChromeProgramRun{0, false, "", dvv};
      return ChromeProgramRun{0, false, "", ""};
    };
  };
  const std::string google =
      "Executable=x\nAuthority=Developer ID Application: Google LLC "
      "(EQHXZ8M8AV)\nTeamIdentifier=EQHXZ8M8AV\n";
  FakeChromeHost good;
  good.answer = scripted(google, true);
  auto got = run_mac(good);
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(*got, apps / "Google Chrome.app");
  EXPECT_TRUE(fs::is_directory(apps / "Google Chrome.app"));
  // The detach comes last on the way to success as well, after the app has been moved.
  EXPECT_EQ(good.runs.back(),
            (std::vector<std::string>{"/usr/bin/hdiutil", "detach", "-force", (work() / "mnt").string()}));

  // Removes the first run's app; otherwise the check below that no app was put in place would
  // fail.
  fs::remove_all(apps);
  FakeChromeHost bad;
  // Fails on both counts: the verification is refused and the team line is missing.
  bad.answer = scripted("Authority=Developer ID Application: Google LLC (EQHXZ8M8AV)\n", false);
  got = run_mac(bad);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), ErrorKind::malformed);
  // The ", " at the end comes from the newline that closes the scripted text: the empty piece
  // after it is joined like a line.
  EXPECT_EQ(
      got.error().to_string(),
      "codesign --verify: invalid signature; Authority=Developer ID Application: Google LLC (EQHXZ8M8AV), ");
  // A refused copy leaves nothing behind, under neither the staging name nor the final one, and
  // the image is still detached.
  EXPECT_FALSE(fs::exists(apps / ".Google Chrome.app.installing"));
  EXPECT_FALSE(fs::exists(apps / "Google Chrome.app"));
  EXPECT_EQ(bad.runs.back()[1], "detach");
}

}  // namespace
}  // namespace tavrin::services
