// What one round has filed through the card route (daemon/routes/question_card_routes.h), kept in
// its take record (take_records.h) so that its bounds and the cards it may rewrite hold across a
// restart of the service.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec/describe.h"

namespace tavrin::services::round_take {

struct RoundCards {
  std::uint64_t new_cards = 0;
  std::uint64_t filings = 0;
  // The cards it made, below the Registry ("<identity>/questions/<name>.md"): the ones it may
  // rewrite while the person has not answered them.
  std::vector<std::string> filed{};
  friend bool operator==(const RoundCards&, const RoundCards&) = default;
};

template <class V>
void describe(V& v, RoundCards& r) {
  using codec::field;
  v.record("RoundCards");
  v(field("new_cards", r.new_cards).or_default());
  v(field("filings", r.filings).or_default());
  v(field("filed", r.filed).or_default().skip_if_empty());
}

}  // namespace tavrin::services::round_take
