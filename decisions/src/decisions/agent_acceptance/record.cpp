/*
 * Turns acceptance records into JSON text and back, and works out the next record after an
 * acceptance or a decline. The two update functions do no file access: they take the current
 * record and return a new value, which the caller has to store.
 */
#include "decisions/agent_acceptance/record.h"

#include <algorithm>

#include "codec/json_read.h"
#include "codec/json_write.h"
#include "decisions/using_the_app/edition.h"
#include "text/trim.h"

namespace tavrin::decisions {

std::string acceptance_record_json(const AcceptanceRecord& record) {
  try {
    return codec::to_json_text(record, codec::JsonStyle::pretty);
  } catch (...) {
    return "{}";
  }
}

// The trimmed copy serves the check of the first character alone; the parser gets the text as it
// was given.
std::optional<AcceptanceRecord> read_acceptance_record(std::string_view text) {
  // The record is an object; the positional array form of other records is no acceptance file.
  if (!text::trim_chars_start(text, " \t\r\n").starts_with('{')) return std::nullopt;
  auto read = codec::from_json_text<AcceptanceRecord>(text);
  if (!read) return std::nullopt;
  return std::move(*read);
}

AcceptanceRecord acceptance_record_for_trigger(
    const std::optional<AcceptanceRecord>& existing, std::string_view accepted_at,
    const std::optional<std::string>& trigger,
    const std::optional<std::pair<std::string, std::string>>& question) {
  // Presence decides, not content: a record whose acceptedAt is an empty string counts as accepted
  // too.
  if (existing && existing->acceptedAt) return *existing;
  AcceptanceRecord out;
  out.acceptedAt = std::string(accepted_at);
  out.wording = kAcceptanceWording;
  out.product = std::string(edition_info(kThisEdition).display_name);
  out.atTrigger = trigger.value_or(std::string(kDefaultAcceptanceTrigger));
  if (question) {
    out.atQuestion = question->first;
    out.atQuestionText = question->second;
  }
  // Carried over by name because `out` starts blank, so an old question or trigger does not
  // survive into the new record.
  if (existing) out.declined = existing->declined;
  return out;
}

AcceptanceRecord acceptance_add_trigger(const std::optional<AcceptanceRecord>& existing,
                                        const std::optional<std::string>& trigger) {
  AcceptanceRecord out = existing.value_or(AcceptanceRecord{});
  std::string text = trigger.value_or(std::string(kDefaultAcceptanceTrigger));
  // The comparison is exact, so triggers that differ in case are separate entries.
  if (std::find(out.declined.begin(), out.declined.end(), text) == out.declined.end())
    out.declined.push_back(std::move(text));
  return out;
}

}  // namespace tavrin::decisions
