/*
 * Answers the page's commands about accepting the agent terms. Each question about a sheet reads
 * the acceptance file afresh, reduces it to one of three decisions and sends the sheet's texts
 * along only when it must be shown. The answers go the other way: the existing record is read, a
 * new one is derived from it, written, and read back before the page is told true or false. The
 * banner differs in that the daemon's consent state, not the file, decides whether it appears.
 */
#include "desktop/acceptance_commands.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "codec/json_write.h"
#include "decisions/agent_acceptance/sheet.h"
#include "decisions/i18n/screen_text.h"
#include "decisions/question_cards/question_cards.h"
#include "decisions/using_the_app/edition.h"
#include "desktop/acceptance_file.h"
#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/daemon_http.h"
#include "desktop/first_run_files.h"
#include "desktop/screen_locale.h"
#include "desktop/shell_commands.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace tavrin::desktop {
namespace {

std::string product_name() {
  return std::string(decisions::edition_info(decisions::kThisEdition).display_name);
}

// Writes the record and reads the file again, so the answer reports what is on disk.
Result<std::optional<decisions::AcceptanceRecord>> store_and_read_back(
    const decisions::AcceptanceRecord& record) {
  // The folder is looked up once, so the write and the read that checks it use the same vault. A
  // failed write returns before the read, which could otherwise report an older record as the
  // result.
  const fs::path vault = current_vault_dir();
  if (auto written = write_acceptance_record(vault, record); !written) return fail(written.error());
  return read_acceptance_file(vault);
}

// The sheet for the configured engine; null when it cannot be written as JSON (a catalog text
// that is not UTF-8), so the page falls back rather than failing the whole reply.
json sheet_or_null(bool quit_on_decline, const std::optional<std::string>& locale) {
  const auto sheet = decisions::agent_acceptance_payload(quit_on_decline, agent_harness_is_codex(),
                                                         resolve_ui_locale(locale));
  // Building the value does not check the encoding, but dump() throws on a string that is not
  // UTF-8. The trial dump brings that error out here, where it can be caught, and not in the
  // caller's dump of the whole reply.
  try {
    json copy = consent_payload_json(sheet);
    (void)copy.dump();
    return copy;
  } catch (const json::exception&) {
    return nullptr;
  }
}

// Both keys are present in each reply. `copy` is null unless the decision is `present`, so an
// accepted record gives `{"copy":null,"decision":"proceed"}`.
std::string decision_reply(AcceptanceDecision decision, bool quit_on_decline,
                           const std::optional<std::string>& locale) {
  json reply;
  reply["decision"] = acceptance_decision_word(decision);
  reply["copy"] =
      decision == AcceptanceDecision::present ? sheet_or_null(quit_on_decline, locale) : json(nullptr);
  return reply.dump();
}

// A false answer is still a successful reply; only a Result that holds an error becomes a page
// error.
CommandResult bool_reply(const Result<bool>& answer) {
  if (!answer) return page_error(answer.error());
  return std::string(*answer ? "true" : "false");
}

CommandResult acceptance_answer(const CommandArgs& args, Shell&) {
  const std::string slug = args.text("slug");
  const auto question = args.text_opt("questionText");
  const bool accept = args.boolean("accept");
  return bool_reply(record_acceptance_answer(slug, question, accept));
}

CommandResult acceptance_accept_for_close(const CommandArgs&, Shell&) {
  return bool_reply(accept_terms_for_close());
}

// A null decision says that the question does not arise for this card, which is different from
// `proceed`, where an acceptance is on file.
CommandResult acceptance_for(const CommandArgs& args, Shell&) {
  const auto kind = args.text_opt("kind");
  const std::string slug = args.text("slug");
  const auto locale = args.text_opt("locale");
  // Only a login card hands the person's sign-in to the agent; other cards need no acceptance.
  if (decisions::parse_question_kind(kind) != decisions::QuestionKind::login)
    return std::string(R"({"decision":null})");
  // The slug is the trigger, so one declined login does not withhold another. The `false` picks
  // the form of the sheet in which declining does not quit the application.
  return decision_reply(acceptance_decision(slug, read_acceptance_file(current_vault_dir())), false, locale);
}

// No trigger means the default one, the same that accept_terms_for_close records. Declining at
// this point quits, hence the `true`.
CommandResult acceptance_before_close(const CommandArgs& args, Shell&) {
  const auto locale = args.text_opt("locale");
  return decision_reply(acceptance_decision(std::nullopt, read_acceptance_file(current_vault_dir())), true,
                        locale);
}

CommandResult consent_banner(const CommandArgs& args, Shell&) {
  const auto locale = args.text_opt("locale");
  // The first-run screens ask for the acceptance themselves.
  if (first_run_on_screen()) return std::string("null");
  // Without a service there is no banner; a service that refuses or fails the request is the
  // page's failure (it hides the banner too), never a state read from a refusal.
  const bool service = read_vault_daemon_port(current_vault_dir()).has_value();
  // A failed request counts as an error only if a port was found beforehand. Without one, the
  // empty reply goes on to consent_banner_json, which turns it into `null`.
  auto reply = daemon_get_json("/consent");
  if (!reply && service) return page_error(reply.error());
  return consent_banner_json(reply ? std::optional<std::string>(std::move(*reply)) : std::nullopt, locale);
}

CommandResult consent_banner_answer(const CommandArgs& args, Shell& shell) {
  if (args.boolean("accept")) return bool_reply(accept_terms_for_close());
  // A decline ends the application whatever the write does: the next start asks again, since
  // the record still holds no acceptance.
  const fs::path vault = current_vault_dir();
  // No trigger is given, so the default one joins the declined list and whatever the record
  // already held is the starting point.
  const auto declined = decisions::acceptance_add_trigger(read_acceptance_file(vault), std::nullopt);
  (void)write_acceptance_record(vault, declined);
  // Quitting comes after the write, so the decline has had its chance to reach the disk. The reply
  // is `false` whether or not that write succeeded.
  quit_application(shell);
  return std::string("false");
}

// These words are fixed English in the code, unlike the banner's, which are looked up for the
// page's locale. Only the product name and the tray check change them.
CommandResult close_notice(const CommandArgs&, Shell&) {
  const std::string app = product_name();
  json notice;
  notice["title"] = app + " keeps working after you close this window";
  // A desktop without a tray host (stock GNOME) has no notification area to promise.
  notice["body"] = tray_is_shown() ? "You'll find " + app +
                                         " in the notification area, by the clock \u2014 click it to open "
                                         "this window again, or to quit properly."
                                   : "To bring this window back, open " + app +
                                         " again from your applications \u2014 or quit it now if you are "
                                         "done.";
  notice["keep"] = "Close the window, keep working";
  notice["quit"] = "Quit " + app;
  return notice.dump();
}

}  // namespace

fs::path acceptance_file_path() {
  return acceptance_file_path(current_vault_dir());
}

// Two layers come back: an error when writing or reading failed, and an empty optional when the
// file holds no record. The empty one gives false here, whereas record_acceptance_answer makes it
// an error.
Result<bool> accept_terms_for_close() {
  const auto record = decisions::acceptance_record_for_trigger(read_acceptance_file(current_vault_dir()),
                                                               utc_now_civil(), std::nullopt, std::nullopt);
  auto back = store_and_read_back(record);
  if (!back) return fail(back.error());
  return *back && (*back)->acceptedAt.has_value();
}

Result<bool> record_acceptance_answer(const std::string& slug,
                                      const std::optional<std::string>& question_text, bool accept) {
  // The new record is derived from the stored one, which is how an earlier acceptance and the
  // earlier declines survive this answer.
  const auto existing = read_acceptance_file(current_vault_dir());
  std::optional<std::pair<std::string, std::string>> question;
  if (question_text) question.emplace(slug, *question_text);
  const auto record =
      accept ? decisions::acceptance_record_for_trigger(existing, utc_now_civil(), slug, question)
             : decisions::acceptance_add_trigger(existing, slug);
  auto back = store_and_read_back(record);
  if (!back) return fail(back.error());
  if (!*back) return fail(ErrorKind::io, "it did not read back");
  const auto& declined = (*back)->declined;
  // The check follows the answer given. An acceptance is confirmed by any stored time, even one
  // from an earlier question. A decline is confirmed by the slug being listed, even if an
  // acceptance also stands: accepting `login-op` and then declining it returns true both times.
  return accept ? (*back)->acceptedAt.has_value()
                : std::find(declined.begin(), declined.end(), slug) != declined.end();
}

json consent_payload_json(const decisions::AcceptanceSheet& sheet) {
  return codec::to_json_value(sheet);
}

// Without a default label, a compiler's switch warning can point out a new enumerator that has no
// word yet. The last return covers a value outside the enum.
std::string_view acceptance_decision_word(AcceptanceDecision decision) {
  switch (decision) {
    case AcceptanceDecision::proceed:
      return "proceed";
    case AcceptanceDecision::present:
      return "present";
    case AcceptanceDecision::withheld:
      return "withheld";
  }
  return "present";
}

// An acceptance is tested before the declined list and outweighs it: a record with a time in
// `acceptedAt` and `login-nordea` among the declined gives `proceed` for `login-nordea`. Swapping
// the two tests would keep withholding cards after the person has accepted.
AcceptanceDecision acceptance_decision(const std::optional<std::string>& trigger,
                                       const std::optional<decisions::AcceptanceRecord>& record) {
  if (!record) return AcceptanceDecision::present;
  if (record->acceptedAt) return AcceptanceDecision::proceed;
  // The view points into `trigger`, which outlives this call's use of it, so no string is copied.
  const std::string_view wanted = trigger ? std::string_view(*trigger) : decisions::kDefaultAcceptanceTrigger;
  const bool declined =
      std::find(record->declined.begin(), record->declined.end(), wanted) != record->declined.end();
  return declined ? AcceptanceDecision::withheld : AcceptanceDecision::present;
}

std::string consent_banner_json(const std::optional<std::string>& consent_reply,
                                const std::optional<std::string>& locale) {
  if (!consent_reply) return "null";
  // Text that does not parse becomes a JSON null, so the object test below stops it together with
  // arrays and plain values.
  const json state = codec::parse_json(*consent_reply).value_or(json());
  if (!state.is_object()) return "null";
  // Each key is tested for presence, then type, then value, and the order matters: get<bool>()
  // throws on a number or a string, so `"required":1` has to stop at is_boolean().
  const auto required = state.find("required");
  const auto answered = state.find("answered");
  // Shown only on a plain "required and not answered": anything unclear leaves the banner away,
  // and the service keeps refusing agent rounds until the acceptance is stored.
  if (required == state.end() || !required->is_boolean() || !required->get<bool>()) return "null";
  if (answered == state.end() || !answered->is_boolean() || answered->get<bool>()) return "null";
  const auto ui = resolve_ui_locale(locale);
  const std::vector<decisions::PlaceholderPair> app{{"app", product_name()}};
  json banner;
  banner["title"] = decisions::i18n_text_or_marker("shell", "consent_banner_title", app, ui);
  banner["detail"] = decisions::i18n_text_or_marker("shell", "consent_banner_detail", app, ui);
  banner["read"] = decisions::i18n_text_or_marker("shell", "consent_banner_read", app, ui);
  // The `true` matches consent_banner_answer, where a decline quits. The sheet may be null while
  // the banner's own texts are still sent.
  banner["copy"] = sheet_or_null(true, locale);
  return banner.dump();
}

const CommandTable& acceptance_command_table() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. `consent_banner` is the one entry run as a task, and its handler is the one here that
  // sends a request to the daemon.
  static const CommandTable table = {
      {"acceptance_accept_for_close", {Runs::direct, acceptance_accept_for_close}},
      {"acceptance_answer", {Runs::direct, acceptance_answer}},
      {"acceptance_before_close", {Runs::direct, acceptance_before_close}},
      {"acceptance_for", {Runs::direct, acceptance_for}},
      {"close_notice", {Runs::direct, close_notice}},
      {"consent_banner", {Runs::task, consent_banner}},
      {"consent_banner_answer", {Runs::direct, consent_banner_answer}},
  };
  return table;
}

}  // namespace tavrin::desktop
