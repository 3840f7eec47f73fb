/*
 * Decides which commands a page can call, with which arguments, and what answers each one. A fixed
 * list of rows gives the name, the way of running and the argument kinds; the handlers come from
 * the tables of the separate features, merged into one working table on first use. The two are
 * then joined by name, and the rows lead: a handler without a row is left out, and a row without a
 * handler answers with an error text. Commands whose names carry an edition prefix are wrapped so
 * that their edition's gate is asked before the handler. A new command therefore needs both a row
 * and a merged handler.
 */
#include "desktop/command_table.h"

#include <fmt/format.h>

#include "desktop/acceptance_commands.h"
#include "desktop/account/account_commands.h"
#include "desktop/daemon_commands.h"
#include "desktop/demo/demo_commands.h"
#include "desktop/document_open.h"
#include "desktop/engine/engine_commands.h"
#include "desktop/engine/engine_progress.h"
#include "desktop/first_run/first_run_brief.h"
#include "desktop/first_run/first_run_commands.h"
#include "desktop/first_run/setup_card_commands.h"
#include "desktop/first_run/shell_words.h"
#include "desktop/inbox/inbox_commands.h"
#include "desktop/inbox/inbox_view.h"
#include "desktop/inbox/question_card_commands.h"
#include "desktop/material_review.h"
#include "desktop/material_verdicts.h"
#include "desktop/mic/microphone.h"
#include "desktop/other_editions/map_home/map_gate.h"
#include "desktop/other_editions/map_home/map_view.h"
#include "desktop/pay/pay_control.h"
#include "desktop/period_steer.h"
#include "desktop/pty/pty_session.h"
#include "desktop/report/problem_report.h"
#include "desktop/review/review_commands.h"
#include "desktop/session_commands.h"
#include "desktop/sessions/sessions_page.h"
#include "desktop/sessions/step_sessions.h"
#include "desktop/setup_screen.h"
#include "desktop/setup_screen/verify_check.h"
#include "desktop/shared_ops/shared_ops.h"
#include "desktop/shell_commands.h"
#include "desktop/speech/voice.h"
#include "desktop/stage.h"
#include "desktop/voice_model_commands.h"
#include "letter_send/letter_commands.h"
#include "money/locale_step.h"
#include "money/money_commands.h"
#include "other_editions/life_edition/life_edition.h"
#include "other_editions/screens/screen_gate.h"
#include "vault/period_commands.h"

namespace tavrin::desktop {
namespace {

using K = CommandArgs::Kind;

// `session_open`, `step_start` and `screen_daemon_post` take values a page could forge: their
// handlers accept only the multiplexer attach, known step kinds and listed service paths.
const std::vector<CommandRow>& rows() {
  // Built once and never changed, because others hold on to its elements: command_rows() hands out
  // a span over it, and the wrapped handlers keep references to single rows. Each argument key is
  // the name under which the call carries the value, so renaming one here must go along with the
  // handler and the page. Kinds describe the shape of a value, not its use: the `cols` and `rows`
  // of a terminal are K::port_u16. The rows stand in byte order of their names, where "_" sorts
  // before letters, so "step_start" comes before "stepper"; the join below does not depend on that
  // order.
  static const std::vector<CommandRow> table = {
      {"acceptance_accept_for_close", Runs::direct, {}},
      {"acceptance_answer",
       Runs::direct,
       {{"slug", K::text}, {"questionText", K::text_opt}, {"accept", K::boolean}}},
      {"acceptance_before_close", Runs::direct, {{"locale", K::text_opt}}},
      {"acceptance_for", Runs::direct, {{"kind", K::text_opt}, {"slug", K::text}, {"locale", K::text_opt}}},
      {"account", Runs::task, {{"locale", K::text_opt}}},
      {"account_choose_team", Runs::task, {{"workspaceId", K::text}}},
      {"account_send_code", Runs::task, {{"email", K::text}}},
      {"account_set_favour", Runs::task, {{"asking", K::boolean}}},
      {"account_sign_out", Runs::task, {}},
      {"account_verify", Runs::task, {{"email", K::text}, {"code", K::text}}},
      {"agent_engine_choice", Runs::task, {}},
      {"agent_engine_choose", Runs::task, {{"engine", K::text}}},
      {"allocation_fill", Runs::direct, {{"draft", K::text}, {"choice", K::text}}},
      {"answer_question", Runs::task, {{"slug", K::text}, {"text", K::text}}},
      {"answer_setup_question", Runs::task, {{"text", K::text}, {"locale", K::text_opt}}},
      {"ask_setup_question", Runs::task, {{"locale", K::text_opt}}},
      {"bill_ok_take_back", Runs::task, {{"name", K::text}, {"locale", K::text_opt}}},
      {"bill_pay_view", Runs::task, {{"file", K::text}, {"locale", K::text_opt}, {"bill", K::text_opt}}},
      {"books_scopes", Runs::task, {{"current", K::text}, {"period", K::text_opt}}},
      {"claude_account", Runs::task, {{"locale", K::text_opt}}},
      {"claude_sign_out", Runs::task, {}},
      {"clip_transcript", Runs::task, {{"filePath", K::text}}},
      {"clip_wait_verdict",
       Runs::direct,
       {{"status", K::text}, {"elapsedSecs", K::unsigned_u64}, {"transcriptPresent", K::boolean}}},
      {"close_notice", Runs::direct, {}},
      {"consent_banner", Runs::task, {{"locale", K::text_opt}}},
      {"consent_banner_answer", Runs::direct, {{"accept", K::boolean}}},
      {"create_vault", Runs::direct, {}},
      {"daemon_banner", Runs::task, {}},
      {"daemon_banner_restart", Runs::task, {}},
      {"daemon_banner_reveal_log", Runs::task, {}},
      {"daemon_get", Runs::task, {{"path", K::text}}},
      {"demo_offer", Runs::direct, {{"placement", K::text}}},
      {"dismiss_question", Runs::task, {{"slug", K::text}, {"reason", K::text_opt}}},
      {"engine_change_apply", Runs::task, {{"backend", K::text}, {"locale", K::text_opt}}},
      {"engine_change_sheet", Runs::task, {{"picked", K::text_opt}, {"locale", K::text_opt}}},
      {"engine_check", Runs::task, {{"previous", K::text}, {"locale", K::text_opt}}},
      {"engine_download_bytes", Runs::task, {}},
      {"engine_gate", Runs::task, {}},
      {"engine_step", Runs::task, {{"locale", K::text_opt}}},
      {"favour_try", Runs::task, {{"period", K::text}}},
      {"first_run_brief", Runs::task, {{"locale", K::text_opt}}},
      {"first_run_finished_now", Runs::direct, {}},
      {"first_run_on_screen", Runs::direct, {{"showing", K::boolean}}},
      {"first_run_reached", Runs::direct, {{"step", K::text_opt}, {"phase", K::text_opt}}},
      {"first_run_report_line", Runs::direct, {{"phase", K::text}, {"locale", K::text_opt}}},
      {"helper_path", Runs::direct, {{"name", K::text}}},
      {"inbox", Runs::task, {{"books", K::text}, {"period", K::text}, {"status", K::text_opt}}},
      {"inbox_layout",
       Runs::direct,
       {{"slugs", K::texts}, {"focused", K::text_opt}, {"expanded", K::boolean}}},
      {"inbox_more_label", Runs::direct, {{"hidden", K::unsigned_u64}}},
      {"ledger_rows",
       Runs::task,
       {{"books", K::text}, {"period", K::text}, {"groupSep", K::text}, {"decimalSep", K::text}}},
      {"letter", Runs::task, {{"books", K::text}, {"period", K::text}}},
      {"letter_ask_if_arrived", Runs::task, {{"books", K::text}, {"period", K::text}}},
      {"letter_go_ahead", Runs::task, {{"books", K::text}, {"period", K::text}, {"request", K::text}}},
      {"letter_mark_filed", Runs::task, {{"books", K::text}, {"period", K::text}, {"activity", K::text}}},
      {"letter_mark_received", Runs::task, {{"books", K::text}, {"period", K::text}}},
      {"letter_mark_sent", Runs::task, {{"books", K::text}, {"period", K::text}}},
      {"letter_open_in_mail", Runs::task, {{"books", K::text}, {"period", K::text}}},
      {"letter_reveal_files", Runs::task, {{"books", K::text}, {"period", K::text}}},
      {"letter_send_for_me", Runs::task, {{"books", K::text}, {"period", K::text}}},
      {"letter_set_up_in_mail", Runs::task, {{"books", K::text}, {"period", K::text}}},
      {"locale_choose", Runs::task, {{"language", K::text}, {"region", K::text}}},
      {"locale_step", Runs::direct, {{"osLanguages", K::texts}, {"osRegion", K::text_opt}}},
      {"map_home",
       Runs::task,
       {{"map", K::text_opt}, {"today", K::text}, {"offsetMin", K::integer}, {"dismissed", K::integer_opt}}},
      {"map_manage",
       Runs::task,
       {{"action", K::text}, {"name", K::text_opt}, {"map", K::text_opt}, {"scan", K::boolean_opt}}},
      {"map_party",
       Runs::task,
       {{"map", K::text_opt}, {"party", K::text}, {"today", K::text}, {"locale", K::text_opt}}},
      {"map_say", Runs::task, {{"map", K::text}, {"words", K::text}, {"about", K::text_opt}}},
      {"map_view",
       Runs::task,
       {{"map", K::text_opt},
        {"view", K::text},
        {"today", K::text},
        {"locale", K::text_opt},
        {"opts", K::any_opt}}},
      {"material_review", Runs::task, {{"books", K::text}, {"period", K::text}, {"decided", K::record}}},
      {"merged_answer", Runs::direct, {{"existing", K::text_opt}, {"transcript", K::text}}},
      {"mic_probe_enabled", Runs::direct, {}},
      {"mic_probe_report", Runs::direct, {{"report", K::text}}},
      {"microphone_report",
       Runs::direct,
       {{"webviewInputs", K::uint32_opt}, {"getusermediaError", K::text_opt}}},
      {"money_ask",
       Runs::task,
       {{"verb", K::text},
        {"rows", K::texts},
        {"group", K::text_opt},
        {"words", K::text_opt},
        {"period", K::text_opt},
        {"stamp", K::text_opt},
        {"catchUp", K::text_opt}}},
      {"money_bill", Runs::task, {{"name", K::text}, {"locale", K::text_opt}}},
      {"money_demo_leave", Runs::task, {}},
      {"money_demo_offer", Runs::task, {{"placement", K::text}, {"locale", K::text_opt}}},
      {"money_demo_open", Runs::task, {{"locale", K::text_opt}}},
      {"money_home",
       Runs::task,
       {{"period", K::text_opt},
        {"axis", K::text_opt},
        {"settling", K::texts_opt},
        {"locale", K::text_opt},
        {"today", K::text_opt}}},
      {"money_item", Runs::task, {{"slug", K::text}}},
      {"money_research",
       Runs::task,
       {{"kind", K::text},
        {"holding", K::text_opt},
        {"isin", K::text_opt},
        {"account", K::text_opt},
        {"stamp", K::text_opt},
        {"locale", K::text_opt}}},
      {"money_select_set", Runs::task, {{"slug", K::text}, {"locale", K::text_opt}}},
      {"money_sets", Runs::task, {{"locale", K::text_opt}}},
      {"money_start", Runs::task, {{"handover", K::boolean_opt}}},
      {"money_view", Runs::task, {{"slug", K::text}}},
      {"money_words", Runs::task, {{"locale", K::text_opt}}},
      {"open_document", Runs::task, {{"books", K::text}, {"period", K::text}, {"key", K::text}}},
      {"open_questions", Runs::task, {}},
      {"opening_period", Runs::direct, {{"books", K::text}, {"chosen", K::text_opt}, {"fallback", K::text}}},
      {"pane_link", Runs::direct, {{"tail", K::text}}},
      {"pay_bill",
       Runs::task,
       {{"file", K::text}, {"shown", K::text}, {"locale", K::text_opt}, {"bill", K::text_opt}}},
      {"period_rail", Runs::task, {{"books", K::text}, {"period", K::text}}},
      {"problem_report_open",
       Runs::task,
       {{"place", K::text}, {"period", K::text_opt}, {"answers", K::boolean_opt}, {"locale", K::text_opt}}},
      {"problem_report_preview", Runs::task, {{"description", K::text_opt}}},
      {"problem_report_screenshot", Runs::task, {{"locale", K::text_opt}}},
      {"problem_report_submit",
       Runs::task,
       {{"description", K::text},
        {"email", K::text_opt},
        {"place", K::text_opt},
        {"period", K::text_opt},
        {"screenshot", K::text_opt},
        {"reportRef", K::text_opt},
        {"followUpOffered", K::boolean_opt},
        {"followUp", K::boolean_opt},
        {"locale", K::text_opt}}},
      {"provision_demo", Runs::task, {}},
      {"quit_app", Runs::direct, {}},
      {"relative_age", Runs::direct, {{"secs", K::integer}}},
      {"review_images", Runs::task, {{"path", K::text}, {"srcs", K::texts}}},
      {"review_link", Runs::task, {{"current", K::text}, {"href", K::text}}},
      {"review_open_web", Runs::task, {{"url", K::text}, {"asked", K::boolean_opt}}},
      {"review_render", Runs::task, {{"path", K::text}, {"layer", K::text_opt}}},
      {"review_steer", Runs::task, {{"path", K::text}, {"words", K::text}}},
      {"run_liveness", Runs::task, {{"books", K::text}, {"period", K::text}}},
      {"screen_daemon_action", Runs::direct, {{"action", K::text}}},
      {"screen_daemon_post", Runs::direct, {{"path", K::text}, {"body", K::any_opt}}},
      {"screen_daemon_state", Runs::direct, {}},
      {"screen_gpu", Runs::direct, {}},
      {"screen_processing", Runs::direct, {}},
      {"screen_reveal", Runs::direct, {{"path", K::text}}},
      {"screen_timeline", Runs::direct, {}},
      {"screen_timeline_rows",
       Runs::direct,
       {{"year", K::int32_opt}, {"types", K::texts}, {"onlyFailed", K::boolean}, {"query", K::text}}},
      {"screen_year_applies", Runs::direct, {{"target", K::text}, {"title", K::text}}},
      {"screen_year_next", Runs::direct, {{"years", K::int32s}, {"current", K::int32_opt}}},
      {"screen_years", Runs::direct, {}},
      {"session_detach", Runs::direct, {}},
      {"session_end", Runs::task, {{"name", K::text}}},
      {"session_open",
       Runs::direct,
       {{"program", K::text},
        {"args", K::texts},
        {"cols", K::port_u16},
        {"rows", K::port_u16},
        {"workspace", K::text_opt}}},
      {"session_resize", Runs::direct, {{"cols", K::port_u16}, {"rows", K::port_u16}}},
      {"session_send_line", Runs::direct, {{"line", K::text}}},
      {"session_start", Runs::task, {}},
      {"session_terminal", Runs::direct, {{"name", K::text}}},
      {"session_write", Runs::direct, {{"data", K::text}}},
      {"sessions_overview", Runs::task, {{"locale", K::text_opt}}},
      {"sessions_page", Runs::task, {}},
      {"sessions_screen", Runs::task, {}},
      {"set_material_verdict",
       Runs::task,
       {{"books", K::text}, {"period", K::text}, {"lineKey", K::text}, {"status", K::text}}},
      {"setup_screen", Runs::direct, {{"facts", K::record}, {"locale", K::text_opt}}},
      {"shell_words", Runs::task, {{"locale", K::text_opt}}},
      {"skip_setup_question", Runs::direct, {}},
      {"stage", Runs::direct, {}},
      {"start_close", Runs::task, {{"period", K::text}, {"books", K::text_opt}}},
      {"start_daemon", Runs::task, {}},
      {"start_first_work", Runs::task, {}},
      {"steer_period",
       Runs::task,
       {{"books", K::text}, {"period", K::text}, {"text", K::text}, {"status", K::text_opt}}},
      {"step_alive", Runs::task, {{"name", K::text}}},
      {"step_end", Runs::task, {{"name", K::text}}},
      {"step_start", Runs::task, {{"name", K::text}, {"line", K::text}, {"workspace", K::text_opt}}},
      {"stepper", Runs::task, {{"books", K::text}, {"period", K::text}}},
      {"submit_clip", Runs::task, {{"bytes", K::bytes}, {"mime", K::text}, {"answersSetup", K::boolean_opt}}},
      {"sv_bring_to_front", Runs::direct, {}},
      {"sv_first_run_words", Runs::direct, {}},
      {"sv_history", Runs::direct, {}},
      {"sv_open_requests", Runs::direct, {}},
      {"sv_row_action", Runs::direct, {{"action", K::text}, {"path", K::text}, {"language", K::text_opt}}},
      {"sv_row_words", Runs::direct, {}},
      {"sv_shell", Runs::direct, {}},
      {"sv_stop_label", Runs::direct, {{"secs", K::unsigned_u64}}},
      {"takes_seen", Runs::task, {{"session", K::text}, {"kind", K::text}, {"at", K::integer}}},
      {"tv_dreamer_kill", Runs::direct, {{"name", K::text}}},
      {"tv_dreamer_message", Runs::direct, {{"text", K::text}, {"cadence", K::text}}},
      {"tv_dreamer_trigger",
       Runs::direct,
       {{"cadence", K::text}, {"era", K::any_opt}, {"period", K::text_opt}, {"note", K::text_opt}}},
      {"tv_eras", Runs::direct, {}},
      {"tv_home", Runs::direct, {{"year", K::int32_opt}}},
      {"tv_home_copy", Runs::direct, {}},
      {"tv_in_play", Runs::direct, {}},
      {"tv_knowledge", Runs::direct, {{"segment", K::text}, {"year", K::int32_opt}}},
      {"tv_life_book", Runs::direct, {}},
      {"tv_life_map", Runs::task, {{"view", K::text}, {"focus", K::text_opt}, {"sync", K::boolean}}},
      {"tv_life_person", Runs::task, {{"slug", K::text}}},
      {"tv_life_say", Runs::task, {{"slug", K::text}, {"who", K::text}, {"words", K::text}}},
      {"tv_media_folders", Runs::task, {}},
      {"tv_month_photos", Runs::task, {{"period", K::text}, {"limit", K::uint32_opt}}},
      {"tv_pane_attach", Runs::direct, {{"name", K::text}, {"cols", K::port_u16}, {"rows", K::port_u16}}},
      {"tv_pick_file", Runs::task, {}},
      {"tv_pick_media_folder", Runs::task, {}},
      {"tv_questions", Runs::direct, {}},
      {"tv_reading", Runs::direct, {}},
      {"tv_set_media_folders", Runs::task, {{"folders", K::texts}}},
      {"tv_shell", Runs::direct, {}},
      {"tv_shell_words", Runs::direct, {}},
      {"tv_story", Runs::task, {{"now", K::text}}},
      {"tv_story_month", Runs::task, {{"period", K::text}}},
      {"tv_story_save", Runs::task, {{"period", K::text}, {"body", K::text}}},
      {"tv_trail_add", Runs::task, {{"source", K::any}}},
      {"tv_trail_remove", Runs::task, {{"id", K::text}}},
      {"tv_trail_setup", Runs::task, {{"kind", K::text}}},
      {"tv_trail_sync", Runs::task, {{"id", K::text}}},
      {"tv_trail_toggle", Runs::task, {{"id", K::text}, {"enabled", K::boolean}}},
      {"tv_trails", Runs::task, {}},
      {"tv_what_it_reads", Runs::direct, {}},
      {"verify_browser_progress", Runs::task, {{"locale", K::text_opt}}},
      {"verify_check", Runs::task, {{"kind", K::text}, {"locale", K::text_opt}}},
      {"voice_model_prefetch", Runs::task, {}},
      {"voice_model_remove", Runs::task, {}},
      {"voice_model_stalled", Runs::direct, {{"samples", K::u64s}}},
      {"voice_model_status", Runs::task, {}},
      {"window_close_keep_running", Runs::direct, {{"remember", K::boolean}}},
  };
  // The same vector on each call, so an address taken from it stays good until the process's
  // static objects are destroyed.
  return table;
}

using EditionGate = Result<void> (*)(std::string_view name);

// Gives the map edition's check the exact signature of EditionGate. That type is a plain function
// pointer, which adapts neither argument nor return types, so this small function does any
// conversion instead.
Result<void> map_edition_gate(std::string_view name) {
  return require_map_edition(name);
}

// The commands of other editions' screens: after their arguments are read, and before anything
// else, the edition decides whether they run at all.
EditionGate edition_gate_of(std::string_view name) {
  // Only the start of the name counts, and the underscore belongs to the prefix: "screen_years" is
  // gated here, while "setup_screen" and "sessions_screen" are not. The four prefixes exclude one
  // another, so the order of the tests does not matter. A new row whose name begins with one of
  // them is gated without further change, and renaming a command out of its prefix takes the gate
  // away.
  if (name.starts_with("screen_")) return screens::screen_edition_gate;
  if (name.starts_with("tv_")) return life::require_life_edition;
  if (name.starts_with("map_")) return map_edition_gate;
  if (name.starts_with("sv_")) return require_dictation_edition;
  // Null means that no edition has a say. The caller tests for it before calling, and it is one of
  // the two conditions for using a handler unwrapped.
  return nullptr;
}

}  // namespace

// A view of the rows without a copy. It covers the rows that have no handler as well, so a name
// found here may still answer with not_available_text(). The span stays valid because the vector
// behind it is static and constant.
std::span<const CommandRow> command_rows() {
  return rows();
}

// The error text for a row that has no handler: for the name "abc" it reads "`abc` is not
// available in this build yet". It does not look the name up, so it gives the same wording for a
// name that is in no row.
std::string not_available_text(std::string_view name) {
  return fmt::format("`{}` is not available in this build yet", name);
}

// Builds the table on the first call and returns the same object afterwards; the language makes
// callers on other threads wait until that first build is done. Nothing called during the build
// may call app_command_table() itself, as re-entering the initialiser of a static is undefined.
// rows() is complete before this table is, so at exit the table is destroyed first and the row
// references held by its handlers do not outlive the rows.
const CommandTable& app_command_table() {
  static const CommandTable table = [] {
    // The working table, in which handlers are gathered before the rows are applied. It starts
    // with the shell's commands, and as with the standard maps, merge() and emplace() leave an
    // entry alone when its name is already present. If two features used one name, the one added
    // earlier would win, so the order of these lines matters for such a pair.
    CommandTable built = shell_command_table();
    // merge() takes entries out of the table it is given. Wrapping the call in CommandTable(...)
    // makes a temporary for it to empty, so a table that its feature keeps and returns by constant
    // reference stays whole. The calls without the wrapper hand over their result directly.
    built.merge(CommandTable(daemon_command_table()));
    built.merge(CommandTable(acceptance_command_table()));
    built.merge(account::account_command_table());
    built.merge(CommandTable(vault::period_command_table()));
    built.merge(CommandTable(letter_send::letter_command_table()));
    built.merge(CommandTable(session_command_table()));
    built.merge(CommandTable(material_review_command_table()));
    built.merge(CommandTable(material_verdict_command_table()));
    built.merge(CommandTable(steer_command_table()));
    built.merge(CommandTable(document_open_command_table()));
    built.merge(pty_command_table());
    built.merge(microphone_command_table());
    built.merge(voice_command_table());
    built.merge(shared_ops_command_table());
    built.merge(review::review_command_table());
    built.merge(report::problem_report_command_table());
    built.merge(voice_model_command_table());
    built.merge(engine_command_table());
    built.merge(engine_progress_command_table());
    built.merge(sessions::sessions_command_table());
    built.merge(sessions::sessions_page_command_table());
    built.merge(first_run_command_table());
    built.merge(demo_command_table());
    built.merge(inbox_command_table());
    built.merge(question_inbox_command_table());
    built.merge(question_card_command_table());
    built.merge(pay_control_command_table());
    built.merge(setup_card_command_table());
    built.merge(first_run_brief_command_table());
    built.merge(shell_words_command_table());
    built.merge(money::locale_command_table());
    built.merge(money::money_command_table());
    built.merge(map_home_command_table());
    // These last three have no feature table of their own. The stage is worked out inside the
    // handler, so each call reports the current one and not the one at the time the table was
    // built. Neither the arguments nor the shell are needed for it.
    built.emplace("stage", CommandEntry{Runs::direct, [](const CommandArgs&, Shell&) -> CommandResult {
                                          return stage_json(current_stage());
                                        }});
    // The Runs value given here is not the one that takes effect: the join below reads only the
    // handler from these entries and takes Runs from the row. The two agree today for all three
    // commands added by hand; to change how one runs, change its row.
    built.emplace("setup_screen", CommandEntry{Runs::direct, setup_screen_command});
    built.emplace("verify_check", CommandEntry{Runs::task, verify_check_command});
    // A second table, not an edit of the first, so that it ends up with exactly the names that
    // have a row. Handlers merged above under any other name are dropped with `built` when the
    // build ends.
    CommandTable out;
    // `row` must stay a reference: the wrapped handlers below capture it by reference, and a copy
    // made for each turn of the loop would be gone by the time a page calls.
    for (const CommandRow& row : rows()) {
      auto it = built.find(row.name);
      // A missing entry and an entry with an empty handler come out the same, as an empty handler,
      // and the tests below treat both as not available. The handler is copied, so `built` is not
      // changed while it is being searched.
      CommandHandler handler = it != built.end() ? it->second.handler : nullptr;
      EditionGate gate = edition_gate_of(row.name);
      // The plain case: "stage" has a handler and no prefix, so its handler goes in as it is, and
      // this loop adds no argument check in front of it. A "map_" command always takes the wrapped
      // path, and so does a row without a handler, whether gated or not.
      if (handler && !gate) {
        // The handler is moved away here, so it must not be used again in this turn; the
        // `continue` sees to that. The name is copied into a string that the table owns.
        out.emplace(std::string(row.name), CommandEntry{row.runs, std::move(handler)});
        continue;
      }
      // A gated command's arguments are read here too, so a handler built later cannot run
      // before the gate.
      out.emplace(std::string(row.name),
                  CommandEntry{row.runs,
                               [&row, gate, handler](const CommandArgs& args, Shell& shell) -> CommandResult {
                                 // Arguments are checked in the order in which the row lists them,
                                 // and before the gate, so a call with several bad arguments is
                                 // judged on the first one listed. The check also runs for a row
                                 // that has no handler. `row` is held by reference, while `gate`
                                 // and `handler` are the lambda's own copies, because those two
                                 // are locals of the loop. The return type is spelled out since
                                 // the returns below have different types.
                                 for (const CommandArg& a : row.args) args.check(a.key, a.kind);
                                 // The gate is null for a command that is wrapped only because it
                                 // has no handler. Otherwise it is asked anew on each call, so its
                                 // answer is not fixed when the table is built. A refusal ends the
                                 // call with the gate's own error, turned into the form a page
                                 // receives, and the handler is not reached.
                                 if (gate)
                                   if (auto let_through = gate(row.name); !let_through)
                                     return page_error(let_through.error());
                                 // Reached only when the arguments have been checked and the gate,
                                 // if there is one, has let the call through.
                                 if (handler) return handler(args, shell);
                                 // A gated command without a handler gets here only after its gate
                                 // agrees, so where the edition refuses, the page sees the gate's
                                 // error and not this text. For an ungated command without a
                                 // handler, this is the answer to each call whose arguments pass.
                                 return std::unexpected(not_available_text(row.name));
                               }});
    }
    return out;
  }();
  // The finished table is constant, so once it is built, callers can look names up without a lock.
  return table;
}

}  // namespace tavrin::desktop
