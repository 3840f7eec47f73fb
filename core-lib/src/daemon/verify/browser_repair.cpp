/*
 * Writes the instructions for an agent session that repairs browser automation, and opens web
 * addresses in an installed Chrome. The prompt is put together from numbered steps, a report
 * format and closing rules, with variants for the engine, the Node.js install and the person's
 * language. The check page's address and title come from one place, so the page the agent is told
 * to visit is the one described to other callers. Opening an address is separate from the prompt
 * and passes several refusals before a process is started.
 */
#include "daemon/verify/browser_repair.h"

#include <fmt/format.h>

#include <cstring>
#include <utility>

#include "daemon/verify/browser_install.h"
#include "decisions/i18n/browser_check_page.h"
#include "platform/default_app.h"
#include "platform/session_spawn.h"
#include "services/node_runtime/node_install.h"
#include "services/node_runtime/node_runtime.h"

namespace tavrin::daemon::verify {
namespace {

constexpr std::string_view kWhere = "this PC";
// Completes a sentence in step 2 after a colon, so it starts in lower case and has no full stop.
constexpr std::string_view kNoSweepReason = "they are slow and wander into other accounts' folders";
// These three describe one range and have to change together. In npm a caret on a 0.x version
// fixes the minor number, so ^0.7.1 takes 0.7.1 and 0.7.9 but not 0.8.0, which is what the two
// limits tell the agent in words.
constexpr std::string_view kLowestVersion = "0.7.1";
constexpr std::string_view kFirstRejectedVersion = "0.8.0";
constexpr std::string_view kVersionRange = "^0.7.1";

// The text depends on who owns the Node install. For a managed one it names the folder holding the
// node program and explains why a global npm install needs no sudo; for the other forms it
// promises nothing about the folder and only says to use it.
std::string node_sentence(const services::NodeRuntime& node) {
  if (node.form == services::NodeRuntime::Form::Managed) {
    const auto bin_dir = services::node_exe_in(node.folder).parent_path();
    return fmt::format(
        "The app has already put Node.js {} on your PATH (`{}`), and `npm install -g` installs into that "
        "Node's own "
        "folder, which this account owns — so it needs no sudo. Never use sudo.",
        node.version, bin_dir.string());
  }
  return fmt::format("Node.js {} is installed on this machine and is new enough; use it. Never use sudo.",
                     node.version);
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() <= prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

// The address varies with the locale while the title stays the same, so step 5 of the prompt can
// look for one fixed text.
BrowserCheckPage browser_check_page(std::optional<std::string_view> locale) {
  return {decisions::browser_check_page_url(locale), std::string(kBrowserCheckPageTitle)};
}

// Step numbers are written into the texts and refer to each other: step 4 for Codex points to 5,
// step 5 for Claude points to 6, and step 6 points back to 5. Adding or moving a step means
// changing these too. The result file only signals that the agent has finished; the app's own
// retry decides whether the repair worked.
std::string browser_repair_prompt(const BrowserRepairInputs& in, const services::NodeRuntime& node) {
  const std::string url = browser_check_page(in.locale).url;
  std::string p;
  p += fmt::format(
      "Browser automation is not working on {} and you are here to REPAIR it, as part of app onboarding. "
      "Work "
      "autonomously and finish quickly.\n\n",
      kWhere);
  p += "The app has already tried to drive Chrome itself and failed. It will try again the moment you are "
       "done, and "
       "**its attempt is the verdict** — you are not being asked for an opinion about whether it works, only "
       "to make "
       "it work.\n\n";

  p += "1. Read the `browser-automation` skill in `.claude/skills/browser-automation/SKILL.md`; it documents "
       "the tool.\n";
  p += fmt::format(
      "2. Resolve the tool with `command -v browser-automation`. Do not sweep the file system with `find /` "
      "or "
      "similar: {}.\n",
      kNoSweepReason);
  p += fmt::format(
      "3. When the tool is missing, or `browser-automation --version` is older than {} or is {} or newer, "
      "install "
      "the tested version with `npm install -g \"@ardwyn/browser-automation@{}\"`. {} Node is the app's "
      "responsibility, not the person's: never tell them to install Node, Homebrew or anything else from a "
      "terminal. When `node --version` does not answer, report that as the failure in `error` and keep "
      "`message` to "
      "a plain sentence that the app could not get the browser helper ready.\n",
      kLowestVersion, kFirstRejectedVersion, kVersionRange, node_sentence(node));
  // The Codex session cannot see other processes, so launch and doctor would give misleading
  // ownership warnings there. It is told that Chrome is already started, which the caller must
  // have done.
  if (in.codex)
    p += "4. The app has already started Chrome for this check. This session cannot inspect other processes, "
         "so do NOT "
         "run `browser-automation launch` or `browser-automation doctor`: their ownership warnings here are "
         "expected "
         "and are not a failure. Go straight to step 5.\n";
  else
    p += "4. Run `browser-automation launch` then `browser-automation doctor`, and fix whatever they "
         "complain about.\n";
  // The arguments are numbered because the tab name is used twice, and fmt does not allow numbered
  // and automatic fields in one format string.
  p += fmt::format(
      "5. Confirm the repair the way the app will: `browser-automation goto -s {0} \"{1}\"`, then "
      "`browser-automation read -s {0}`, and confirm that the page text mentions \"{2}\". Use `goto`, not "
      "`new`: "
      "`goto` reuses the session's tab and creates one only when it is absent, so a retry lands in the same "
      "tab.",
      kBrowserCheckTab, url, kBrowserCheckPageTitle);
  if (in.codex)
    p += " The app shows the page to the person itself after you finish; do not try to open or bring Chrome "
         "forward.\n";
  else
    p += fmt::format(
        " **After the goto and read succeed, run the shell command `{} \"{}\"`** (a plain shell command, no "
        "permission prompt). It brings the browser to the front and opens the page in a visible, selected "
        "tab: the "
        "session tab holds the page but is not the active tab, so the person would otherwise see the browser "
        "come "
        "forward on a blank page. This second copy of the page is wanted; the session tab is still the one "
        "step 6 "
        "closes.\n",
        in.browser_program, url);
  p += fmt::format(
      "6. Clean up with `browser-automation close -s {} --tab` whatever happened in step 5, a failure "
      "included: a "
      "check that leaves a tab behind each time it fails makes the person see two tabs and believe the app "
      "ran "
      "twice.\n\n",
      kBrowserCheckTab);

  p += fmt::format(
      "Then write your report to {} (create its parent folders when needed) and stop. The file only tells "
      "the app "
      "that you have finished; it is not read as a verdict, so say what you did and it lands in the log. The "
      "report "
      "is a JSON object with:\n"
      "- `ok`: true or false;\n"
      "- `message`: one short sentence a non-technical user understands;\n"
      "- `detail`: what you changed, or why it could not be changed;\n"
      "- `cli_version`: the output of `browser-automation --version`, or left out;\n"
      "- `error`: only when `ok` is false, the concrete blocker.\n\n",
      in.result_path.string());

  p += "Rules:\n";
  p += fmt::format(
      "- Do not open, log into or touch any of the user's real accounts, banks or email; visit {} only.\n",
      url);
  p += "- Do not change anything in the vault other than the JSON result file.\n";
  p += "- Failing to make it work is a legitimate outcome: report it with a specific error.\n";
  p += "- `message` is read by somebody who has never opened a terminal: it never asks them to run a command "
       "or "
       "install a tool.\n";
  p += "- There is no advantage in claiming success: the app checks for itself immediately afterwards, and a "
       "false "
       "claim only costs the person the real reason.";
  // This has to stay the last piece: the rule before it ends without a line break and this one
  // begins with its own, so the prompt is well formed with or without a language. `language` sets
  // only the wording of `message`, while `locale` chose the page.
  if (in.language)
    p += fmt::format(
        "\n- Write \"message\" in the language whose BCP 47 tag is \"{}\" — the person reads that language — "
        "in the "
        "same register as the app's own screens (German \"du\", never \"Sie\"; Spanish \"tú\"; Italian "
        "\"tu\"; Dutch "
        "\"je\"; the Nordic \"du\"; the informal singular in Russian, Ukrainian, Czech, Polish and Turkish; "
        "French "
        "\"vous\"; Portuguese \"você\"; Japanese and Korean polite). Keep \"detail\" and \"error\" in "
        "English.",
        *in.language);
  return p;
}

// The scheme is checked before anything else, which also means the argument can never start with a
// dash and be taken by Chrome as an option.
Result<> open_in_chrome(std::string_view address) {
  if (!starts_with_nocase(address, "http://") && !starts_with_nocase(address, "https://"))
    return fail("only http and https addresses are opened in the browser");
  // Here a value means refusal and carries the reason; an empty result lets the address through.
  if (auto refused = platform::default_app_refusal(address)) return fail(std::move(*refused));
  const auto program = chrome_program();
  if (!program) return fail(ErrorKind::not_found, "no Chrome or Chromium was found");
  // The address is passed as its own argument, with no shell in between. Success means the program
  // was started, not that the page loaded; on failure the error is an errno number, turned into
  // text by strerror.
  if (auto started = platform::start_detached({program->string(), std::string(address)}); !started)
    return fail(std::strerror(started.error()));
  return {};
}

}  // namespace tavrin::daemon::verify
