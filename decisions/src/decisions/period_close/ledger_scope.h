// Which lines of a bookkeeping period count, and where the proof of a line comes from. Pure.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/period_close/material_line.h"

namespace tavrin::decisions {

// Where a line's proof comes from; `other` carries the source as written, trimmed.
struct EvidenceSource {
  enum class Kind { photos, mail, card, bank, login, nothing, you_said, other };
  Kind kind = Kind::nothing;
  std::string other;
  friend bool operator==(const EvidenceSource&, const EvidenceSource&) = default;
};

// A line's field trimmed; "" when absent. A view into the field.
std::string_view trimmed_field(const std::optional<std::string>& value);

bool is_deliverable_line(const std::vector<MaterialLine>& lines, std::size_t index);

// Not a deliverable, and a status other than exactly "excluded" or "candidate".
bool line_in_scope(const std::vector<MaterialLine>& lines, std::size_t index);

// The positions of the lines in scope, leaving out a non-transaction line whose document or
// photo a transaction in scope already points at: it shows once, on the transaction.
std::vector<std::size_t> lines_in_scope(const std::vector<MaterialLine>& lines);

// "asking" or "ask", trimmed and case-blind.
bool is_asking_status(const std::optional<std::string>& status);

EvidenceSource evidence_source(const std::optional<std::string>& source,
                               const std::optional<std::string>& status);

// "your photos", "from your bank" ...; none for `nothing` and a blank `other`.
std::optional<std::string> evidence_source_phrase(const EvidenceSource& source);

}  // namespace tavrin::decisions
