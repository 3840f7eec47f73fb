/*
 * Builds the prompt that has an agent session repair browser automation, and starts Chrome on a
 * web address. The prompt is assembled from embedded templates: the pieces that depend on the
 * engine, the Node.js form and the language are made first and then put into the main text as
 * named arguments. The page address comes from one function, so the prompt and other callers with
 * the same locale get the same page.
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
#include "text/case.h"
#include "texts/embedded_texts.h"

namespace tavrin::daemon::verify {
namespace {

// These three state one range and have to change together: a caret on a 0.x version holds the
// minor number, so ^0.7.1 takes 0.7.1 up to but not including 0.8.0.
constexpr std::string_view kLowestVersion = "0.7.1";
constexpr std::string_view kFirstRejectedVersion = "0.8.0";
constexpr std::string_view kVersionRange = "^0.7.1";

// The templates are handed to fmt at run time, so a placeholder without a matching argument throws
// while formatting instead of failing the build.
std::string node_sentence(const services::NodeRuntime& node) {
  if (node.form == services::NodeRuntime::Form::Managed)
    return fmt::format(fmt::runtime(texts::browser_repair_node_managed()), fmt::arg("version", node.version),
                       fmt::arg("bin_dir", services::node_exe_in(node.folder).parent_path().string()));
  return fmt::format(fmt::runtime(texts::browser_repair_node_machine()), fmt::arg("version", node.version));
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() <= prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (text::ascii_lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

BrowserCheckPage browser_check_page(std::optional<std::string_view> locale) {
  return {decisions::browser_check_page_url(locale), std::string(kBrowserCheckPageTitle)};
}

std::string browser_repair_prompt(const BrowserRepairInputs& in, const services::NodeRuntime& node) {
  const std::string url = browser_check_page(in.locale).url;
  // Codex cannot see the browser the app started, so the app opens the page itself afterwards;
  // Claude Code launches, checks and brings the browser forward on its own.
  const std::string step_5_end =
      in.codex ? std::string(texts::browser_repair_step_5_codex())
               : fmt::format(fmt::runtime(texts::browser_repair_step_5_claude()),
                             fmt::arg("program", in.browser_program), fmt::arg("url", url));
  // An empty rule leaves nothing behind in the prompt, so English needs no template of its own.
  const std::string language_rule = in.language ? fmt::format(fmt::runtime(texts::browser_repair_language()),
                                                              fmt::arg("language", *in.language))
                                                : std::string();
  return fmt::format(fmt::runtime(texts::browser_repair()), fmt::arg("lowest_version", kLowestVersion),
                     fmt::arg("first_rejected_version", kFirstRejectedVersion),
                     fmt::arg("version_range", kVersionRange), fmt::arg("node", node_sentence(node)),
                     fmt::arg("step_4", in.codex ? texts::browser_repair_step_4_codex()
                                                 : texts::browser_repair_step_4_claude()),
                     fmt::arg("tab", kBrowserCheckTab), fmt::arg("url", url),
                     fmt::arg("title", kBrowserCheckPageTitle), fmt::arg("step_5_end", step_5_end),
                     fmt::arg("result_path", in.result_path.string()),
                     fmt::arg("language_rule", language_rule));
}

Result<> open_in_chrome(std::string_view address) {
  if (!starts_with_nocase(address, "http://") && !starts_with_nocase(address, "https://"))
    return fail("only http and https addresses are opened in the browser");
  if (auto refused = platform::default_app_refusal(address)) return fail(std::move(*refused));
  const auto program = chrome_program();
  if (!program) return fail(ErrorKind::not_found, "no Chrome or Chromium was found");
  // The address is an argument of its own, so characters such as & and $ reach the browser as they
  // are. Success means that the program was started, not that the page loaded.
  if (auto started = platform::start_detached({program->string(), std::string(address)}); !started)
    return fail(std::strerror(started.error()));
  return {};
}

}  // namespace tavrin::daemon::verify
