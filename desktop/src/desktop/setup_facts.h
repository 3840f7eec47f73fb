// The set-up screen's facts (decisions/setup_checklist/setup_facts.h) as the page sends them
// with `setup_screen`. Read strictly: an object (members in any order, unknown ones ignored, a
// member given twice refused) or an array of the values in the record's order; a fact of null
// is no fact.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "decisions/setup_checklist/setup_facts.h"

namespace tavrin::desktop {

using decisions::AnswerFact;
using decisions::CheckFact;
using decisions::Facts;
using decisions::VoiceFact;

// The `facts` member of a command's argument text (the whole JSON object the page sent), read
// from the text itself so that a member given twice is seen; the error is the reader's reason.
Result<Facts> read_facts_argument(std::string_view args_json);

}  // namespace tavrin::desktop
