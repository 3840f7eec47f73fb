// The keys of the period-close and bug-report tool parameters, in declaration order. A call's
// argument keys are matched whole and case-sensitively; any other key is read past and dropped,
// never refused.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace tavrin::mcp {

inline constexpr std::array<std::string_view, 6> kPeriodCloseRoundParamsKeys = {
    "status", "current_activity", "swept_from", "swept_to", "scanned", "produced"};
inline constexpr std::array<std::string_view, 4> kPeriodCloseMarkSentParamsKeys = {
    "period", "books", "evidence", "current_activity"};
inline constexpr std::array<std::string_view, 6> kPeriodCloseSetPhaseParamsKeys = {
    "period", "phase", "steps", "current_activity", "status", "accountant"};
inline constexpr std::array<std::string_view, 19> kPeriodCloseUpsertMaterialParamsKeys = {
    "line_key", "period",     "kind",         "sort_order", "date",       "vendor", "amount",
    "currency", "category",   "receipt_path", "staged_as",  "confidence", "status", "question_slug",
    "why",      "photo_uuid", "source",       "instrument", "allocation"};
inline constexpr std::array<std::string_view, 7> kPeriodCloseUpsertDeliverableParamsKeys = {
    "period", "key", "label", "source", "status", "detail", "sort_order"};
inline constexpr std::array<std::string_view, 5> kSubmitBugReportParamsKeys = {
    "description", "reporter_email", "asked_by", "user_approved", "follows_report"};

// The index of `key` among `keys`, or none (the skip marker).
constexpr std::optional<std::size_t> identify_key(std::span<const std::string_view> keys,
                                                  std::string_view key) {
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == key) return i;
  return std::nullopt;
}

}  // namespace tavrin::mcp
