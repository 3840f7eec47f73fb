// What you own: the money home's `holdings` member. The newest holdings snapshot of the set is
// summed per account and set against the one before it (with what was put in), beside the funds
// and the research questions about them, the loans, the newest year of fund costs, the pensions
// and the round's research answers. Reads the texts the money home gathered; writes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "decisions/i18n/locale.h"

namespace tavrin::decisions {
struct Holding;
}

namespace tavrin::desktop::money {

struct HomeInputs;

// Null when the set has no snapshot named by a date, the newest holds no holding, or no holding
// of it carries a read date; else the view's object.
nlohmann::json holdings_view(const HomeInputs& in);

// A question the person can ask about what they own: {"account","holding","isin","key","kind",
// "label"}; without a holding its three fields are null and the key is "<kind>|".
nlohmann::json research_row(const decisions::UiLocale& locale, std::string_view kind,
                            const decisions::Holding* holding);

// The euro amount without a currency or with "EUR"; else the grouped figure, a no-break space
// and the code ("1 234,50 SEK").
std::string money_amount_in_currency(std::int64_t cents, const std::optional<std::string>& currency,
                                     const decisions::UiLocale& locale);

// "±0", a negative amount with its own sign, or "+" and the amount.
std::string money_change_in_currency(std::int64_t cents, const std::optional<std::string>& currency,
                                     const decisions::UiLocale& locale);

}  // namespace tavrin::desktop::money
