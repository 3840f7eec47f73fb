// Where the person's OK on a bill file stands: whether the night would pay it now, has already
// handed it to a paying round, or lets it lapse. The app shows the standing OK on the bill and
// its cards, and the night pays only one that stands. Pure; the caller passes the stamp check
// and the record of spent OKs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "decisions/money_round/bills.h"

namespace tavrin::decisions {

enum class BillOkState {
  none,      // no OK of the person's holds on it (bill_payable_problems finds a problem)
  standing,  // the person's OK holds, unspent and within kPersonOkStandsDays: the night pays it
  spent,     // the person's OK holds and was handed to a paying round, or cannot be known unspent
  expired,   // the person's OK holds, unspent, but was given longer ago than it stands
};

// Whether an OK's stamp was handed to a paying round already; true also when that cannot be
// known.
using StampSpent = std::function<bool(const std::string& stamp)>;

// Where the OK on the bill file `text` named `name` in `vault` stands at `now` (seconds since
// 1970). `spent` is asked only about an OK that holds.
BillOkState bill_ok_state(std::string_view vault, std::string_view name, std::string_view text,
                          StampMatches matches, const StampSpent& spent, std::int64_t now);

// Whether an OK of the person's is in place on the bill (standing, or handed to a paying round):
// it is shown as they gave it, and no second one is offered beside it.
bool bill_ok_in_place(BillOkState state);

}  // namespace tavrin::decisions
