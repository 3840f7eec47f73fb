/*
 * Builds what the model is given for a triage request: the prompt text, filled in from an embedded
 * template, and a JSON schema for the shape of its answer. Both are pure functions of their
 * arguments.
 */
#include "workers/triage_processor/triage_prompt.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "texts/embedded_texts.h"

namespace tavrin::workers {

std::string triage_prompt(std::string_view text, std::string_view domain_list, std::string_view model) {
  // Small local models answer faster without their thinking phase.
  const std::string_view suffix = model.starts_with("qwen3") ? " /no_think" : "";
  // The template is not known at compile time, hence fmt::runtime; a placeholder other than text,
  // domains or no_think throws when this runs, and literal braces in the template must be doubled.
  return fmt::format(fmt::runtime(texts::triage_prompt()), fmt::arg("text", text),
                     fmt::arg("domains", domain_list), fmt::arg("no_think", suffix));
}

nlohmann::json triage_schema() {
  using nlohmann::json;
  const json text{{"type", "string"}};
  const json task{{"type", "object"},
                  {"properties",
                   {{"task", text}, {"urgency", {{"type", "string"}, {"enum", {"now", "soon", "someday"}}}}}},
                  {"required", {"task", "urgency"}}};
  // The double braces around a single pair matter: {{"type", "boolean"}} is an object, while
  // {"type", "boolean"} would become an array of two strings.
  return json{{"type", "object"},
              {"properties",
               {{"is_task", {{"type", "boolean"}}},
                {"needs_claude", {{"type", "boolean"}}},
                {"life_domains", {{"type", "array"}, {"items", text}}},
                {"extracted_tasks", {{"type", "array"}, {"items", task}}}}},
              {"required", {"is_task", "needs_claude", "life_domains", "extracted_tasks"}}};
}

}  // namespace tavrin::workers
