// A bet: one experiment of a growth map's plan, a file `bets/<bet>.md` in the map folder with
// its hypothesis, metric, review dates and, once done, its verdict. The reader keeps what the
// file says and lists what is missing or wrong in it; it never refuses a file.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/describe.h"
#include "decisions/other_editions/naf_records/problem.h"

namespace tavrin::decisions {

struct Bet {
  std::string slug;  // the file name before its first ".md"
  std::string file;
  std::optional<std::string> title{};
  std::optional<std::string> sector{};  // as written, also when it is no sector
  std::optional<std::string> stage{};
  std::optional<std::string> status{};
  std::optional<std::string> curve{};
  std::optional<double> probability{};  // only a number from 0 to 1
  std::vector<std::string> review{};    // the review dates as written, bad ones too
  std::optional<std::string> verdict{};
  friend bool operator==(const Bet&, const Bet&) = default;
};
template <class V>
void describe(V& v, Bet& r) {
  using codec::field;
  v.record("Bet");
  v(field("slug", r.slug));
  v(field("file", r.file));
  v(field("title", r.title));
  v(field("sector", r.sector));
  v(field("stage", r.stage));
  v(field("status", r.status));
  v(field("curve", r.curve));
  v(field("probability", r.probability));
  v(field("review", r.review));
  v(field("verdict", r.verdict));
}

// Reads one bet file at `path`; every fault is appended to `problems` (without a line) and
// reading goes on.
Bet read_bet(std::string_view path, std::string_view slug, std::string_view text, Problems& problems);

// The trimmed value of `key` (none when missing or blank), reported when it is absent or not
// one of `accepted` (compared exactly). The value is returned either way.
std::optional<std::string> bet_choice_field(std::string_view text, std::string_view key,
                                            std::span<const std::string_view> accepted, std::string_view path,
                                            Problems& problems);

}  // namespace tavrin::decisions
