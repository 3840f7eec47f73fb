/*
 * Turns a period view into the rail's reply in two steps: period_rail_reply decides the words and
 * counts, and period_rail_json writes them out. Each row is first put to the decision code, and
 * the states it keeps feed the section tallies, the statement count and the sentence alike, so
 * those figures describe one set of lines. Nothing but the constant section table outlives a call.
 */
#include "vault/rail_reply.h"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/json_text_sink.h"
#include "decisions/period_close/period_label.h"
#include "decisions/period_close/period_rail.h"

namespace tavrin::desktop::vault {

namespace {

using decisions::CloseRunStatus;
using decisions::RailGroup;
using decisions::RailLineState;
using Source = decisions::EvidenceSource::Kind;

// The order here is the order the tallies come out in, because period_rail_reply walks the array
// from front to back.
const std::array<RailGroup, 8>& rail_sections() {
  static const std::array<RailGroup, 8> sections = {{
      {"In your photos", Source::photos},
      {"Found in your mail", Source::mail},
      {"On your card", Source::card},
      {"On your statement", Source::bank},
      {"Sites to sign into", Source::login},
      {"Still looking for", Source::nothing},
      {"You explained", Source::you_said},
      // Every other named source is counted here together, whatever its name.
      {"From somewhere else", Source::other},
  }};
  return sections;
}

}  // namespace

std::optional<std::string> every_line_sentence(std::size_t kept, std::size_t on_statement) {
  if (kept == 0) return std::nullopt;
  constexpr std::string_view kTail = "each with what backs it and where that came from.";
  // The noun follows the count but "of them" does not, so (1, 1) reads "1 line, 1 of them on the
  // statement".
  if (on_statement > 0)
    return fmt::format("{} {}, {} of them on the statement \u2014 {}", kept, kept == 1 ? "line" : "lines",
                       on_statement, kTail);
  return fmt::format("{} {}, {}", kept, kept == 1 ? "transaction" : "transactions", kTail);
}

RailReply period_rail_reply(const PeriodView& view) {
  RailReply out;
  const CloseRunStatus stage = decisions::parse_close_run_status(view.status);
  // One flag drives both the title's ending and stage_allows, so the two cannot disagree about
  // whether the run is still collecting.
  const bool collecting = stage == CloseRunStatus::in_progress || stage == CloseRunStatus::review;
  out.shows_rail = !view.rows.empty();
  out.title = view.period_label + (collecting ? ", so far" : ", in short");
  out.stage_allows = collecting;

  std::vector<RailLineState> kept;
  for (const PeriodLine& line : view.rows) {
    std::optional<std::string> kind;
    // An empty kind is handed over as no kind at all, not as an empty string.
    if (!line.kind.empty()) kind = line.kind;
    // A state that tests false is a line left off the rail. Keeping just the others is what makes
    // the state->kind dereference below valid.
    if (RailLineState state = decisions::period_rail_line_state(kind, line.source, line.status, line.staged))
      kept.push_back(std::move(state));
  }
  std::size_t on_statement = 0;
  for (const RailLineState& state : kept)
    if (state->kind == Source::bank) ++on_statement;
  for (const RailGroup& section : rail_sections())
    if (auto tally = decisions::rail_group_count(kept, section))
      out.tallies.push_back({std::move(tally->first), tally->second});
  out.line = every_line_sentence(kept.size(), on_statement);
  return out;
}

std::string period_rail_json(const RailReply& rail) {
  // ordered_json keeps keys in the order they are inserted, where plain json would sort them.
  // Starting from array() makes a rail without tallies print [] and not null.
  nlohmann::ordered_json tallies = nlohmann::ordered_json::array();
  for (const RailTally& t : rail.tallies) {
    nlohmann::ordered_json entry;
    entry["label"] = t.label;
    entry["count"] = t.count;
    tallies.push_back(std::move(entry));
  }
  nlohmann::ordered_json not_finished;
  not_finished["stage_allows"] = rail.stage_allows;
  not_finished["title"] = "Not finished today";
  not_finished["body"] =
      "This usually takes a few days, in the background. Your PC needs to be awake, not watched.";
  nlohmann::ordered_json every_line;
  every_line["title"] = "Every line, if you want it";
  // Both arms are wrapped so the conditional has one type; without a sentence the key stays and
  // holds null.
  every_line["line"] = rail.line ? nlohmann::ordered_json(*rail.line) : nlohmann::ordered_json(nullptr);
  every_line["action"] = "show me the details";

  nlohmann::ordered_json j;
  j["shows_rail"] = rail.shows_rail;
  j["title"] = rail.title;
  j["tallies"] = std::move(tallies);
  j["not_finished_today"] = std::move(not_finished);
  j["every_line"] = std::move(every_line);
  return codec::dump_json(j);
}

}  // namespace tavrin::desktop::vault
