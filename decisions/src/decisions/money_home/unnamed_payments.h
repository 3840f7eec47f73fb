// The payments the round has not named yet, each with its neighbours on the same account, so
// the person can tell what a payment was from what was paid around it. Near-linear: the rows are
// sorted once per account and each payment's neighbours are found by search. Pure.
#pragma once

#include <cstddef>
#include <vector>

#include "decisions/money_round/ledger_rows.h"

namespace tavrin::decisions {

// Indexes into the rows given.
struct UnnamedPayment {
  std::size_t row = 0;
  std::vector<std::size_t> before;  // at most two, in (date, id) order
  std::vector<std::size_t> after;   // at most two, in (date, id) order
  friend bool operator==(const UnnamedPayment&, const UnnamedPayment&) = default;
};

// The unnamed rows by (date, id), ties in the rows' order. A payment whose date is a calendar
// day has as neighbours the rows of the same account with another id and a calendar day at most
// three days away, ordered by (date, id): `before` holds the last two that sort before the
// payment's own (date, id), `after` the first two that sort after. Other payments have none.
std::vector<UnnamedPayment> unnamed_payments(const std::vector<MoneyRow>& rows);

}  // namespace tavrin::decisions
