// What the triage model is asked: the fixed instructions around the note's text and the JSON
// schema its answer must follow.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace tavrin::workers {

// The prompt with the text (quoted, unchanged), the life domains joined by ", " and, for models
// whose name begins with "qwen3", the " /no_think" suffix.
std::string triage_prompt(std::string_view text, std::string_view domain_list, std::string_view model);

// {"type": "object", "properties": {...}, "required": [...]}.
nlohmann::json triage_schema();

}  // namespace tavrin::workers
