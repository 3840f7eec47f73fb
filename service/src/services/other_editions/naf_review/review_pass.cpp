/*
 * Takes one growth record from its file through an agent's review and back into the file.
 * review_pass_run drives it: under a lock on the record it reads the text, extracts the outgoing
 * words and the subject, and lets prepare either block the record or fill in a prompt. Only then
 * does agent_turn choose Claude or Codex and run_turn start it in the sandbox. The agent's answer
 * is parsed, the record is read a second time, and the review is written only if the outgoing
 * words are still the ones that were reviewed.
 */
#include "services/other_editions/naf_review/review_pass.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "decisions/card_frontmatter/card_frontmatter.h"
#include "decisions/other_editions/life_records/scheme_words.h"
#include "decisions/other_editions/naf_records/map_analysis.h"
#include "decisions/other_editions/naf_review/outgoing_words.h"
#include "decisions/other_editions/naf_review/review_answer.h"
#include "decisions/other_editions/naf_review/review_checks.h"
#include "decisions/other_editions/naf_review/review_section.h"
#include "platform/child_process.h"
#include "platform/program_lookup.h"
#include "services/config_service.h"
#include "services/home_guard/engine_sandbox.h"
#include "services/other_editions/naf_companies/company_cache.h"
#include "services/other_editions/naf_review/growth_notes.h"
#include "services/prerequisites/program_lookup.h"
#include "services/registry_index/queries/local_day.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "texts/embedded_texts.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"
#include "utils/keyed_mutex.h"
#include "utils/map_notes.h"

namespace tavrin::services {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Passes on one record take turns: each re-reads and rewrites the same file.
utils::KeyedMutex::Guard lock_record(const fs::path& file) {
  // The normalised path is the key, so drafts/./a.md and drafts/a.md share one lock. The guard is
  // returned, and the record stays locked for as long as the caller keeps it.
  static utils::KeyedMutex* locks = new utils::KeyedMutex();  // never destroyed: passes may outlive statics
  return locks->lock(file.lexically_normal().string());
}

// Read below the vault without passing through a link, regular files only and within the map
// notes' limit: a record linked out of the vault, a FIFO or a huge file is never read.
Result<std::string> read_record(const fs::path& vault, const std::string& relative, std::string_view given) {
  // The given spelling of the path is used only in the error text; the file is opened by the
  // relative one. Text that is not valid UTF-8 is turned into a failure first, so it gets the same
  // "cannot read" message around its cause.
  auto text = utils::file_io::read_text_beneath(vault, fs::path(relative), utils::kMapNoteLimit);
  if (text && !text::is_valid_utf8(*text)) text = fail("stream did not contain valid UTF-8");
  if (!text) return std::unexpected(std::move(text.error()).context(fmt::format("cannot read {}", given)));
  return text;
}

std::string blocked(const std::string& reason) {
  return json{{"blocked", reason}, {"status", "blocked"}}.dump();
}

// The prompt with its subject filled in, or the blocked result.
struct Prepared {
  // Left empty when blocked is set, so blocked must be looked at first.
  std::string prompt;
  std::optional<std::string> blocked;
};

// Decides from the map whether the record may be reviewed at all. An outer failure means the
// question could not be answered, such as a missing map; a filled blocked field is a proper answer
// saying why the record must not go out. An asset goes through the draft check and gets the
// listing prompt, a party goes through the contact checks and gets the message prompt.
Result<Prepared> prepare(const fs::path& vault, std::string_view record, const std::string& map_name,
                         const std::string& text, const decisions::RecordSubject& subject,
                         const std::string& today, decisions::Edition edition) {
  const auto notes = utils::naf_notes_snapshot(vault);
  const auto map = decisions::load_growth_map(notes, map_name);
  if (!map) return fail(fmt::format("no map `{}`", map_name));
  const auto analysis = decisions::analyse_growth_map(*map);
  const std::string map_dir = fmt::format("{}/maps/{}", utils::kGrowthNotesRoot, map_name);
  Prepared out;
  if (subject.kind == decisions::RecordSubject::Kind::asset) {
    if (auto reason = decisions::check_asset_draft(analysis, text, subject.slug, today))
      return Prepared{{}, *reason};
    // A record without a channel still gets its review, with an empty channel in the prompt.
    const std::string channel = decisions::card_frontmatter_value(text, "channel").value_or("");
    out.prompt = listing_review_prompt(record, fmt::format("{}/assets/{}.md", map_dir, subject.slug), channel,
                                       map_dir, today);
  } else {
    if (auto reason = decisions::check_message_party(analysis, subject.slug, today))
      return Prepared{{}, *reason};
    // These two checks apply to drafts only. A booking for a party that was never contacted goes
    // straight on to its prompt, while a draft to that same party is blocked until the first-touch
    // check passes. The marketing check needs the party's organisation and is skipped when there
    // is none.
    if (decisions::review_record_kind(text) == decisions::ReviewRecordKind::draft) {
      if (auto reason = decisions::check_first_touch(analysis, subject.slug)) return Prepared{{}, *reason};
      if (auto org = decisions::party_organisation(analysis, subject.slug)) {
        // Blocks only on an answer that equals true.
        if (company_marketing_opt_out(vault, org->domain, org->market, org->registry_id) == true)
          return Prepared{{},
                          fmt::format("{} has opted out of marketing, so no message goes to `{}`", org->name,
                                      subject.slug)};
      }
    }
    const auto words = decisions::map_scheme_words(edition);
    // An edition without scheme words gets the same moves as one whose meetings mode is off.
    out.prompt =
        message_review_prompt(record, fmt::format("{}/parties/{}.md", map_dir, subject.slug), map_dir,
                              words && words->meetings_mode ? "meetings" : "conversation_free_first", today);
  }
  return out;
}

// Codex is used only when the configuration loads and names it; a configuration that cannot be
// loaded leads to Claude. An agent that is not installed is a failure, with no fallback to the
// other one.
Result<AgentTurn> agent_turn(const std::string& prompt, const ReviewPassOptions& options) {
  const auto config = load_app_config();
  if (config && config->agent_harness == models::AgentHarnessKind::codex) {
    const auto codex = find_program_executable("codex");
    if (!codex.is_found()) return fail("Codex is not installed, so the review cannot run");
    return codex_review_turn(codex.path, prompt, false);
  }
  auto claude = claude_review_command_line(prompt, false, options.engines);
  if (!claude) return fail(claude.error());
  return std::move(*claude);
}

// The agent's standard output, or the failure of the turn.
Result<std::string> run_turn(const AgentTurn& turn, const fs::path& vault, std::chrono::milliseconds limit) {
  // The engine runs in the agents' sandbox like every round, or the pass does not run.
  auto sandboxed = sandboxed_run_argv(client::SandboxedRun::engine_run, turn.argv, vault, "the review pass");
  if (!sandboxed) return fail(std::move(sandboxed.error()));
  platform::ChildSpec spec;
  spec.argv = std::move(*sandboxed);
  // The backend's variables travel here and not in the argv, which the sandbox call has already
  // wrapped.
  spec.env = turn.env;
  spec.working_dir = vault;
  spec.time_limit = limit;
  Result<platform::ChildResult> run;
  // An exception from run_child becomes an ordinary failure, as a failure it returns does.
  try {
    run = platform::run_child(spec);
  } catch (const std::exception& e) {
    return fail(Error(e.what()).context("the review pass stopped"));
  }
  if (!run) return fail(Error(run.error()).context("the review pass could not start"));
  // Checked before the exit status, so that a turn that was cut off is reported as too long and
  // its partial output is not read. The limit is given in whole minutes: 900 seconds reads as 15.
  if (run->timed_out)
    return fail(fmt::format("the review pass took more than {} minutes",
                            std::chrono::duration_cast<std::chrono::minutes>(limit).count()));
  std::string output = text::utf8_lossy(run->out);
  // A failing exit code alone does not discard the answer. Exit 1 with an answer on standard
  // output goes on to be parsed; exit 3 with only blanks there fails, and the message carries the
  // trimmed standard error.
  if (!run->success() && text::trim_ascii(output).empty())
    return fail(fmt::format("the review pass failed: {}", text::trim_ascii(text::utf8_lossy(run->err))));
  return output;
}

Result<> write_record(const fs::path& file, std::string_view given, const std::string& text) {
  // The record keeps its permission bits; a killed write leaves only a temporary the sync skips.
  if (auto written = utils::atomic_rewrite_file_blocking(file, text); !written)
    return fail(std::move(written.error()).context(fmt::format("cannot replace {}", given)));
  return {};
}

}  // namespace

std::string message_review_prompt(std::string_view record, std::string_view party_file,
                                  std::string_view map_dir, std::string_view moves, std::string_view today) {
  // The template is only known at run time, hence fmt::runtime. Arguments are matched by name, so
  // these names must agree with the placeholders in the text. Inserted values are not parsed
  // again.
  return fmt::format(fmt::runtime(texts::review_message()), fmt::arg("record", record),
                     fmt::arg("party_file", party_file), fmt::arg("map_dir", map_dir),
                     fmt::arg("moves", moves), fmt::arg("today", today));
}

std::string listing_review_prompt(std::string_view record, std::string_view asset_file,
                                  std::string_view channel, std::string_view map_dir,
                                  std::string_view today) {
  return fmt::format(fmt::runtime(texts::review_listing()), fmt::arg("record", record),
                     fmt::arg("asset_file", asset_file), fmt::arg("channel", channel),
                     fmt::arg("map_dir", map_dir), fmt::arg("today", today));
}

Result<std::string> review_pass_run(const fs::path& vault, std::string_view record,
                                    const ReviewPassOptions& options) {
  auto map_name = check_growth_note_path(record);
  if (!map_name) return fail(map_name.error());
  // Windows reads a backslash as a separator; so does the check above, and so must the join.
  std::string relative(record);
  std::replace(relative.begin(), relative.end(), '\\', '/');
  const fs::path file = vault / fs::path(relative);
  // Held to the end of the function, agent turn included. A second pass on this record therefore
  // waits, then reads the file with the first review already in it.
  const auto hold = lock_record(file);

  auto text = read_record(vault, relative, record);
  if (!text) return fail(text.error());
  auto words = decisions::outgoing_words(*text);
  if (!words) return fail(words.error());
  auto subject = decisions::record_subject(*text);
  if (!subject) return fail(subject.error());
  // Taken once, so that the checks and the prompt agree on the date even when midnight falls
  // between them.
  const std::string today = today_local_date_text();
  auto prepared = prepare(vault, record, *map_name, *text, *subject, today, options.edition);
  if (!prepared) return fail(prepared.error());
  // A blocked record is a successful result, and it returns before an agent is chosen or the file
  // is touched.
  if (prepared->blocked) return blocked(*prepared->blocked);

  auto turn = agent_turn(prepared->prompt, options);
  if (!turn) return fail(turn.error());
  auto output = run_turn(*turn, vault, options.time_limit);
  if (!output) return fail(output.error());

  auto outcome = decisions::read_pass_output(*output);
  if (!outcome) return fail(outcome.error());
  // The person may have saved the record during the turn, which can last minutes, so the first
  // text is out of date by now.
  auto again = read_record(vault, relative, record);
  if (!again) return fail(again.error());
  auto words_now = decisions::outgoing_words(*again);
  if (!words_now) return fail(words_now.error());
  // Only the outgoing words are compared. A changed sentence in the message throws the review
  // away; a new frontmatter key does not.
  if (*words_now != *words)
    return fail(fmt::format("{} changed while it was being reviewed; review it again", record));

  const std::string stamp = now_local_minute_stamp();
  const std::string digest = decisions::words_stamp(*words);
  // The review goes into the text just read. Using the first text would undo whatever was edited
  // outside the outgoing words during the turn.
  auto updated = decisions::write_review(*again, *outcome, stamp, digest);
  if (!updated) return fail(updated.error());
  if (auto written = write_record(file, record, *updated); !written) return fail(written.error());

  json checked = json::array();
  for (const auto& c : outcome->checked) checked.push_back({{"source", c.source}, {"what", c.what}});
  json doubts = json::array();
  for (const auto& d : outcome->doubts)
    doubts.push_back({{"about", d.about}, {"source", d.source}, {"why", d.why}});
  // nlohmann's json keeps object keys sorted, so dump gives them in ascending order. The result is
  // returned only after the record was written, with the same stamp and digest that went into it.
  return json{{"blocked", nullptr},
              {"card_note", decisions::review_summary(*outcome)},
              {"checked", std::move(checked)},
              {"doubts", std::move(doubts)},
              {"reviewed_at", stamp},
              {"status", outcome->verdict},
              {"words", digest}}
      .dump();
}

}  // namespace tavrin::services
