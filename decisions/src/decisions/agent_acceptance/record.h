// The person's acceptance of the agent terms, kept in the vault's `.quobel/browser-handover.json`:
// the record, its text form, its strict reader, and how an acceptance or a decline changes it.
// The desktop writes it; the service reads it before an agent may work as the person.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/describe.h"

namespace tavrin::decisions {

// The file's name inside the vault's `.quobel` folder.
inline constexpr std::string_view kAcceptanceFileName = "browser-handover.json";
// The trigger of an acceptance or decline not asked at a question card.
inline constexpr std::string_view kDefaultAcceptanceTrigger = "setup:browser-check";
// The version of the acceptance sheet's wording.
inline constexpr std::int64_t kAcceptanceWording = 4;

struct AcceptanceRecord {
  std::optional<std::string> acceptedAt;  // UTC, YYYY-MM-DDTHH:MM:SSZ; none until accepted
  std::optional<std::int64_t> wording;
  std::optional<std::string> product;
  std::optional<std::string> atTrigger;
  std::optional<std::string> atQuestion;
  std::optional<std::string> atQuestionText;
  std::vector<std::string> declined;  // each trigger once, in the order of its first decline

  friend bool operator==(const AcceptanceRecord&, const AcceptanceRecord&) = default;
};

template <class V>
void describe(V& v, AcceptanceRecord& r) {
  v.record("AcceptanceRecord");
  v(codec::field("acceptedAt", r.acceptedAt));
  v(codec::field("wording", r.wording));
  v(codec::field("product", r.product));
  v(codec::field("atTrigger", r.atTrigger));
  v(codec::field("atQuestion", r.atQuestion));
  v(codec::field("atQuestionText", r.atQuestionText));
  v(codec::field("declined", r.declined).or_default());
}

// The indented text form: braces alone on their lines, one key a line indented by two spaces,
// `declined` elements on lines of their own indented by four ("[]" when empty), no final line
// feed. "{}" should writing ever fail.
std::string acceptance_record_json(const AcceptanceRecord& record);

// The record a file's text holds: any key order, unknown keys skipped; a key given twice, a
// value of the wrong type (`declined: null` too) or text that is not JSON gives none.
std::optional<AcceptanceRecord> read_acceptance_record(std::string_view text);

// The record to store when the person accepts: `existing` unchanged when it already holds an
// acceptance (the first one stands); else a new one at `accepted_at`, keeping only the declines.
// `question` is the asking card's (slug, question text).
AcceptanceRecord acceptance_record_for_trigger(
    const std::optional<AcceptanceRecord>& existing, std::string_view accepted_at,
    const std::optional<std::string>& trigger,
    const std::optional<std::pair<std::string, std::string>>& question);

// The record to store when the person declines: the trigger ("setup:browser-check" when none)
// added to `declined` unless it is there already; nothing else changes.
AcceptanceRecord acceptance_add_trigger(const std::optional<AcceptanceRecord>& existing,
                                        const std::optional<std::string>& trigger);

}  // namespace tavrin::decisions
