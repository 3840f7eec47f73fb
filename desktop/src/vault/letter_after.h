// Once the letter has gone: the thread since it was sent (the newest six entries of a long log),
// whether the silence is settled, the lead and the sent row, how it went, the follow-up after a
// week without an answer, and the question whether the period is finished.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "decisions/i18n/locale.h"

namespace tavrin::desktop::vault {

struct PeriodView;

// Three days after sending the silence is settled; after seven the follow-up asks.
inline constexpr std::int64_t kSettledSecs = 259200;
inline constexpr std::int64_t kFollowUpSecs = 604800;

// The `after` object (keys ascending) for a view in stage "sent" or "filed", from its
// correspondence log at `now` (seconds since 1970); the empty thread's words in `locale`.
std::string after_json(const PeriodView& view, std::string_view correspondence_log, std::int64_t now,
                       const decisions::UiLocale& locale);

}  // namespace tavrin::desktop::vault
