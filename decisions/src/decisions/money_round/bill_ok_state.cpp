/*
 * Sorts the OK on a bill file into one state by testing validity first, then use, then age.
 */
#include "decisions/money_round/bill_ok_state.h"

namespace tavrin::decisions {

BillOkState bill_ok_state(std::string_view vault, std::string_view name, std::string_view text,
                          StampMatches matches, const StampSpent& spent, std::int64_t now) {
  if (!bill_file_says_approved(text) || bill_payable_problems(vault, name, text, matches))
    return BillOkState::none;
  // Tested before age, so an OK that was handed on and has since grown too old stays spent, and
  // bill_ok_in_place still holds for it.
  if (spent(bill_file_field(text, "approved_stamp").value_or(""))) return BillOkState::spent;
  if (person_ok_expired(bill_file_field(text, "approved_at").value_or(""), now)) return BillOkState::expired;
  return BillOkState::standing;
}

bool bill_ok_in_place(BillOkState state) {
  return state == BillOkState::standing || state == BillOkState::spent;
}

}  // namespace tavrin::decisions
