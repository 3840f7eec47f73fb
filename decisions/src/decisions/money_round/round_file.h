// What the money screens read of the round's own files: the catch-up keys of a front matter
// (`round.md` and catch-up ask files), the running total of verified savings in `ledger.md`,
// one commitment of the ledger and one source of `round.md`. Pure; never fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::decisions {

enum class RoundMode { all, reports };

struct RoundFile {
  std::string release;  // never empty
  std::vector<std::string> skill_changes;
  std::optional<RoundMode> mode;
  friend bool operator==(const RoundFile&, const RoundFile&) = default;
};

// The catch-up keys; none without a non-empty "release".
std::optional<RoundFile> read_round_file(std::string_view text);

// "all" or "reports" once trimmed (case counts); none for anything else.
std::optional<RoundMode> parse_round_mode(std::string_view text);

// The ids of the front-matter list "skill_changes" ("[a, 'b']" or "a, b"), without quotes and
// empty pieces; empty without the key.
std::vector<std::string> read_skill_changes(std::string_view text);

// The pieces of a line between "**" markers; empty pieces are kept.
std::vector<std::string> split_on_bold_markers(std::string_view line);

// The yearly total in the bold part after "Running total of verified savings:" on the same
// line ("**€1,240 a year**"); none when it is missing, not yearly or not above zero.
std::optional<std::int64_t> yearly_verified_savings(std::string_view text);

// The cents of the first figure of a phrase shown to people ("€1,240 a year"): the first run of
// digits, "," and "." read by the amount reader, except that one separator followed by exactly
// three digits groups thousands. None without a figure that reads.
std::optional<std::int64_t> phrase_amount_cents(std::string_view text);

struct CommitmentRow {
  std::optional<std::int64_t> yearly_cents;
  std::string name;  // never empty
  std::optional<std::string> link;
  std::string cadence;
  std::string last_seen;
  std::string recoverable;
  std::string status;
  friend bool operator==(const CommitmentRow&, const CommitmentRow&) = default;
};

// One row of the ledger's commitments table (`commitment` at `index`); none without a name.
std::optional<CommitmentRow> read_commitment_row(const std::vector<std::string>& header,
                                                 const std::vector<std::string>& row, std::size_t index);

struct SourceRow {
  std::string name;
  std::string rows;
  std::string window_label;
  std::string first_date;
  std::string last_date;
  std::string status;
  friend bool operator==(const SourceRow&, const SourceRow&) = default;
};

// One row of `round.md`'s sources table (`source` at `index`), its window's dates written in
// `language`; none for an empty source, one starting with "—", or rows "0".
std::optional<SourceRow> read_source_row(const std::vector<std::string>& header,
                                         const std::vector<std::string>& row, std::size_t index,
                                         std::string_view language);

}  // namespace tavrin::decisions
