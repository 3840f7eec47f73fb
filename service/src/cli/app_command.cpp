/*
 * Carries out the `app` actions: `status` prints a JSON reading of the app, `start` launches the
 * desktop program and polls until it is ready, and `first-answer` writes the person's answer into
 * the card that waits for it. All three rest on app_status, which takes a fresh reading from the
 * port lookup, the configuration and the vault's cards each time. Failures travel back as Result;
 * run_app_action builds the text and exit code, and run_app_command prints them and may end the
 * process.
 */
#include "cli/app_command.h"

#include <fmt/core.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "codec/json_write.h"
#include "daemon/bridges/app_bridge.h"
#include "daemon/discovery/discovery.h"
#include "decisions/card_frontmatter/card_frontmatter.h"
#include "decisions/question_cards/question_cards.h"
#include "mcp/tools/questions.h"
#include "platform/session_spawn.h"
#include "services/config_service.h"
#include "services/consent_gate/consent_gate.h"
#include "services/path_guard.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "time/civil.h"
#include "time/rfc3339.h"
#include "time/time_zone.h"
#include "utils/app_names.h"
#include "utils/async/blocking_bridge.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"
#include "utils/files/paths.h"

#ifndef QUOBEL_PRODUCT_URL
#error "QUOBEL_PRODUCT_URL names the product's web site (a CMake setting)"
#endif

namespace tavrin::cli {
namespace {

namespace fs = std::filesystem;

// An answer is written twice into the card (frontmatter and section), and the set-up card
// reader passes over a card of more than 1 MiB, so a larger answer would hide the card.
constexpr std::size_t kAnswerReadLimit = 256 * 1024;

// The desktop program's file name; it is installed beside the service's executable.
constexpr std::string_view kDesktopExecutable = "quobel";

// Waits for the port lookup on a thread of its own: its HTTP client blocks, and a lookup that
// throws, or a thread that cannot start, counts as no service.
std::optional<std::uint16_t> running_port() {
  try {
    std::packaged_task<std::optional<std::uint16_t>()> lookup(daemon::find_running_daemon_port_blocking);
    auto answer = lookup.get_future();
    // The task keeps whatever the lookup throws in its future, so get() rethrows it here, inside
    // the try, instead of the exception ending the process from the other thread.
    std::thread(std::move(lookup)).join();
    return answer.get();
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<fs::path> status_vault() {
  if (auto configured = daemon::configured_vault_path()) return fs::path(*configured);
  if (auto home = utils::daemon_home_dir()) return *home / utils::app_name();
  return std::nullopt;
}

bool onboarding_complete() {
  // A configuration that cannot be loaded counts as onboarding not complete.
  auto config = services::load_app_config();
  return config && config->onboarding_complete;
}

std::string local_now_rfc3339() {
  const auto at = timefmt::now();
  // The offset is looked up for the same instant that is printed, so the two agree across a
  // daylight-saving change.
  return timefmt::format_rfc3339(at, timefmt::TimeZone::local().offset_at(at));
}

bool is_waiting(const AppStatus& status) {
  return std::holds_alternative<first_run::Waiting>(status.first_run.kind);
}

Result<std::string> answer_from(const std::optional<std::string>& arg) {
  if (!arg || text::trim(*arg).empty())
    return fail("Give the answer: `app first-answer @answer.md` or the text itself.");
  // Only a leading @ names a file: `@answer.md` reads answer.md, while ` @answer.md` with a space
  // before it is taken as the answer's own text.
  if (!arg->starts_with('@')) return *arg;
  const fs::path file(arg->substr(1));
  auto text = utils::file_io::read_text(file, kAnswerReadLimit);
  // Bad UTF-8 is turned into a read failure first, so both kinds of failure leave below with the
  // file's name.
  if (text && !text::is_valid_utf8(*text)) text = fail("stream did not contain valid UTF-8");
  if (!text)
    return std::unexpected(std::move(text.error()).context(fmt::format("Failed to read {}", file.string())));
  return text;
}

// `answered_via: terminal` on the answered card, replaced whole so the daemon never reads half.
Result<> mark_answered_from_terminal(const fs::path& card) {
  auto text = utils::file_io::read_text(card);
  if (!text)
    return std::unexpected(std::move(text.error()).context(fmt::format("Failed to read {}", card.string())));
  auto marked = decisions::card_rewrite_fields(*text, {{"answered_via", "terminal"}});
  // With no rewritten text the card stays as it is and the call still succeeds; by now
  // first_answer has already stored the answer itself.
  if (!marked) return {};
  if (auto written = utils::atomic_write_file_blocking(card, *marked, 0644); !written)
    return std::unexpected(
        std::move(written.error()).context(fmt::format("Failed to write {}", card.string())));
  return {};
}

Result<std::string> first_answer(const std::optional<std::string>& arg, const AppLookout& lookout) {
  auto given = answer_from(arg);
  if (!given) return std::unexpected(std::move(given.error()));
  const AppStatus status = app_status(lookout);
  const auto* waiting = std::get_if<first_run::Waiting>(&status.first_run.kind);
  if (!waiting) {
    if (std::holds_alternative<first_run::NotStarted>(status.first_run.kind))
      return fail(fmt::format(
          "{}'s first question is not showing yet. Run `app start`, then answer when `app status` shows it.",
          status.app));
    return fail(
        fmt::format("{}'s first run is already done, so there is no first question to answer. Hand the "
                    "request to the app "
                    "instead.",
                    status.app));
  }
  const std::string answer(text::trim(*given));
  // answer_from checks only the argument for blanks, so `@answer.md` naming a file of nothing but
  // white space gets as far as this line.
  if (answer.empty()) return fail("The answer is empty.");
  const fs::path card(waiting->card);
  // The card is rewritten in place: one linked to a file elsewhere is not written through.
  if (!status.vault ||
      !services::path_stays_within(card.string(), (fs::path(*status.vault) / "Registry").string()))
    return fail(fmt::format(
        "The first question's card {} lies outside the vault, so it is not answered here.", card.string()));

  // Read once, so the card's field and the heading of its answer section carry the same time.
  const std::string at = local_now_rfc3339();
  mcp::QuestionStatusChange change{"answered", "user", at, answer,
                                   fmt::format("## Answer ({})\n\n{}\n", at, answer)};
  // A returned value means failure here, the reverse of the Result calls around it. The answer
  // goes in before the terminal mark, so a failure of the mark is reported with the answer already
  // in the card.
  if (auto failed = mcp::set_question_card_status(card, change)) return fail(failed->message);
  if (auto marked = mark_answered_from_terminal(card); !marked)
    return std::unexpected(std::move(marked.error()));
  return fmt::format("Answered {}'s first question.\n  file: {}\n", status.app,
                     text::utf8_lossy(card.string()));
}

AppCommandOutput start_outcome(const AppStatus& status) {
  AppCommandOutput output{app_status_json(status), "", 0};
  // A waiting question counts as ready even when the port lookup found nothing. Otherwise the exit
  // code is 2, and the status is still handed back as output, so a caller can read what was found.
  if (!status.running && !is_waiting(status)) {
    output.err = fmt::format("{} did not become ready within two minutes. Open it and look at its window.\n",
                             status.app);
    output.exit_code = 2;
  }
  return output;
}

Result<> write_app_output(std::FILE* stream, const std::string& text) {
  // Small texts only reach the stream's buffer in fwrite; a full disk or a closed pipe may first
  // show in the flush.
  if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() || std::fflush(stream) != 0)
    return fail("Failed to write to standard output");
  return {};
}

}  // namespace

AppLookout own_app_lookout() {
  AppLookout lookout;
  // When the executable's path is unknown the folder stays empty, and app_status then leaves out
  // the search for the desktop program.
  if (auto exe = daemon::daemon_binary_path()) lookout.service_folder = exe->parent_path();
  return lookout;
}

AppStatus app_status(const AppLookout& lookout) {
  AppStatus status;
  status.app = utils::app_name();
  if (!lookout.service_folder.empty()) {
    const fs::path app = lookout.service_folder / kDesktopExecutable;
    if (utils::file_io::entry_exists(app)) status.app_path = app.string();
  }
  const auto vault = status_vault();
  status.port = running_port();
  status.running = status.port.has_value();
  // Without a vault the first run and the consent keep their defaults, since both are read from
  // it.
  if (!vault) return status;
  status.vault = vault->string();
  std::error_code ec;
  // The error code form does not throw, so a path that cannot be examined reads as no vault
  // folder.
  status.vault_exists = fs::is_directory(*vault, ec);
  status.first_run = read_setup_business_cards(*vault, onboarding_complete());
  // The gate's own answer, so this, GET /consent and the start of a round never disagree.
  if (services::require_agent_consent(*vault)) status.consent = "answered";
  return status;
}

std::string app_status_json(const AppStatus& status) {
  // Paths and card texts are kept as they are for the work; what is printed is valid UTF-8.
  AppStatus shown = status;
  auto lossy = [](std::string& text) { text = text::utf8_lossy(text); };
  auto lossy_if = [&](std::optional<std::string>& text) {
    if (text) lossy(*text);
  };
  lossy_if(shown.app_path);
  lossy_if(shown.vault);
  if (auto* waiting = std::get_if<first_run::Waiting>(&shown.first_run.kind)) {
    lossy(waiting->question);
    lossy_if(waiting->note);
    lossy_if(waiting->prompt);
    lossy(waiting->card);
  } else if (auto* answered = std::get_if<first_run::Answered>(&shown.first_run.kind)) {
    lossy(answered->card);
  }
  return codec::to_json_text(shown, codec::JsonStyle::pretty) + "\n";
}

Result<AppStatus> app_start(const AppLookout& lookout) {
  AppStatus status = app_status(lookout);
  if (status.running) return status;
  if (!status.app_path)
    return fail(
        fmt::format("{} is not installed where this command can find it. Install it from {} and try again.",
                    status.app, QUOBEL_PRODUCT_URL));
  // Success says only that the program was launched; whether it became ready is learned from the
  // readings below.
  if (auto started = platform::start_detached({*status.app_path}); !started)
    return fail(fmt::format("Failed to start {}: {}", *status.app_path,
                            std::generic_category().message(started.error())));
  const auto began = std::chrono::steady_clock::now();
  for (;;) {
    std::this_thread::sleep_for(lookout.step);
    status = app_status(lookout);
    // The limit is tested after a reading, so at least one is taken even with a limit of zero, and
    // the whole wait can run past the limit by about a step and a reading. Running out of time is
    // not an error here: the last status is returned, and start_outcome turns it into exit code 2.
    if (status.running || is_waiting(status) || std::chrono::steady_clock::now() - began > lookout.limit)
      return status;
  }
}

// `lookout` is taken by value so that the coroutine's frame owns it while `start` is awaited, as
// the lambdas below hold it by reference. `command` is a reference, so the caller must keep it
// alive until the result is in.
boost::asio::awaitable<Result<AppCommandOutput>> run_app_action(const App& command, AppLookout lookout) {
  if (command.action == "status") {
    const AppStatus status = utils::run_blocking([&lookout] { return app_status(lookout); });
    co_return AppCommandOutput{app_status_json(status), "", 0};
  }
  if (command.action == "start") {
    // Named, so the awaiting statement holds no temporary lambda.
    auto start = [&lookout] { return app_start(lookout); };
    auto waited = co_await utils::spawn_blocking_and_wait(start);
    if (!waited) co_return std::unexpected(std::move(waited.error()));
    co_return start_outcome(*waited);
  }
  if (command.action == "first-answer") {
    auto answered = utils::run_blocking([&] { return first_answer(command.arg, lookout); });
    if (!answered) co_return std::unexpected(std::move(answered.error()));
    co_return AppCommandOutput{std::move(*answered), "", 0};
  }
  co_return fail(
      fmt::format("No `app {}`. Use `app status`, `app start` or `app first-answer @FILE`.", command.action));
}

boost::asio::awaitable<Result<>> run_app_command(const App& command) {
  auto output = co_await run_app_action(command, own_app_lookout());
  if (!output) co_return std::unexpected(std::move(output.error()));
  // The status goes out before any error text or exit, so it is printed even when the start ran
  // out of time.
  if (auto written = write_app_output(stdout, output->out); !written) co_return written;
  if (output->exit_code != 0) {
    std::fwrite(output->err.data(), 1, output->err.size(), stderr);
    std::fflush(stderr);
    // _Exit runs no destructors or atexit handlers and need not flush open streams, so both
    // streams are flushed by hand before it.
    std::_Exit(output->exit_code);
  }
  co_return Result<>{};
}

}  // namespace tavrin::cli
