/*
 * Takes parameter blocks back out of a context text and places them. repair_ask_question_context
 * calls parse_parameter_blocks, which cuts the text at the markers and cleans the head and each
 * value with strip_trailing_close_tags; the pairs then go to note, suggested_actions or swallowed.
 * A suggested_actions block stays raw text, as parse_suggested_actions_json is a separate step
 * that this path does not call.
 */
#include "decisions/ask_question_repair/ask_question_repair.h"

#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

constexpr std::string_view kMarker = "<parameter name=\"";
constexpr std::string_view kNameEnd = "\">";

}  // namespace

std::string strip_trailing_close_tags(std::string_view text) {
  text = text::trim(text);
  for (;;) {
    const std::size_t open = text.rfind("</");
    if (open == std::string_view::npos || !text.ends_with('>') ||
        text.find('\n', open) != std::string_view::npos)
      return std::string(text);
    text = text::trim_end(text.substr(0, open));
  }
}

std::optional<ParameterBlocks> parse_parameter_blocks(std::string_view text) {
  std::size_t marker = text.find(kMarker);
  if (marker == std::string_view::npos) return std::nullopt;
  ParameterBlocks blocks{strip_trailing_close_tags(text.substr(0, marker)), {}};
  while (marker != std::string_view::npos) {
    const std::size_t name_at = marker + kMarker.size();
    const std::size_t name_end = text.find(kNameEnd, name_at);
    // The blocks already read are kept, and the text from this marker on is left out of the
    // result.
    if (name_end == std::string_view::npos) break;
    const std::size_t value_at = name_end + kNameEnd.size();
    // A value runs to the next marker, not to its own closing tag, so a block that was never
    // closed still reads.
    const std::size_t next = text.find(kMarker, value_at);
    const std::string_view value =
        text.substr(value_at, next == std::string_view::npos ? std::string_view::npos : next - value_at);
    blocks.params.emplace_back(std::string(text.substr(name_at, name_end - name_at)),
                               strip_trailing_close_tags(value));
    marker = next;
  }
  // Returning nothing here keeps the caller from cutting its context at a marker that gave no
  // parameter.
  if (blocks.params.empty()) return std::nullopt;
  return blocks;
}

AskQuestionRepair repair_ask_question_context(const std::optional<std::string>& context,
                                              const std::optional<std::string>& note,
                                              bool suggested_actions_given) {
  std::optional<ParameterBlocks> blocks;
  if (context) blocks = parse_parameter_blocks(*context);
  if (!blocks) return AskQuestionRepair{{}, {}, context, note, std::nullopt};

  AskQuestionRepair out{{"context"}, {}, std::move(blocks->head), note, std::nullopt};
  // Whether a block may fill a field depends only on what the call carried, so a later block
  // of the same name replaces an earlier one.
  for (auto& [name, value] : blocks->params) {
    if (name == "note") {
      // This tests the argument, not out.note: blocks "one" and "two" end as "two", and repaired
      // then lists "note" twice.
      if (note || value.empty()) continue;
      out.note = std::move(value);
      out.repaired.emplace_back("note");
    } else if (name == "suggested_actions") {
      if (suggested_actions_given || value.empty()) continue;
      out.suggested_actions = std::move(value);
      out.repaired.emplace_back("suggested_actions");
    } else {
      // Names are compared exactly, so " note" with a space lands here, as does a block named
      // "context".
      out.swallowed.emplace_back(std::move(name), std::move(value));
    }
  }
  return out;
}

std::optional<std::vector<SuggestedActionParam>> parse_suggested_actions_json(std::string_view text) {
  auto value = codec::parse_json(text::trim(text));
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<SuggestedActionParam> buttons;
  for (const auto& element : *value) {
    if (!element.is_object()) return std::nullopt;
    const auto label = element.find("label");
    // One bad element rejects the whole list, so the caller never gets only part of the buttons.
    if (label == element.end() || !label->is_string()) return std::nullopt;
    SuggestedActionParam button{label->get<std::string>(), std::nullopt};
    // An answer of another type, such as 3, is passed over and the button is kept without one.
    if (const auto answer = element.find("answer"); answer != element.end() && answer->is_string())
      button.answer = answer->get<std::string>();
    buttons.push_back(std::move(button));
  }
  return buttons;
}

}  // namespace tavrin::decisions
