/*
 * Builds the two halves of a triage request to a language model: the prompt text and the JSON
 * schema for the reply. Both are plain functions without shared state, so neither has to be called
 * first. They are tied by wording: the prompt explains the field names and urgency values that the
 * schema prescribes, so a rename in one has to be made in the other.
 */
#include "workers/triage_processor/triage_prompt.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tavrin::workers {

std::string triage_prompt(std::string_view text, std::string_view domain_list, std::string_view model) {
  // Small local models answer faster without their thinking phase.
  const std::string_view suffix = model.starts_with("qwen3") ? " /no_think" : "";
  // The placeholders take the text, the domain list and the suffix, in that order. Braces inside
  // the arguments are copied as they are, but a literal brace added to this format string would
  // have to be doubled. With model "qwen3:8b" the prompt ends in "Respond with JSON only.
  // /no_think".
  return fmt::format(
      "You are a triage assistant analyzing voice memo transcriptions and photo captions.\n"
      "\n"
      "IMPORTANT: Most voice memos are casual conversations, reflections, stories, or background audio — NOT "
      "tasks. Be VERY conservative. Default to is_task: false.\n"
      "\n"
      "Text to analyze:\n"
      "\"{}\"\n"
      "\n"
      "Available life domains: [{}]\n"
      "\n"
      "Rules:\n"
      "- is_task: ONLY true if the speaker explicitly states a specific action THEY intend to do, addressed "
      "to "
      "themselves as a reminder. Examples of tasks: \"I need to call the dentist tomorrow\", \"Remember to "
      "send the "
      "invoice to Ellund\". Examples of NOT tasks: casual mentions (\"we talked about buying groceries\"), "
      "children's speech, conversations between people, health updates, daily reflections, stories, "
      "background "
      "chatter, AI instructions, or generic phrases.\n"
      "- extracted_tasks: Array of tasks found. ONLY include tasks that are specific, actionable, and "
      "clearly "
      "intentional. Each task must have at least 3 words and describe a concrete action. If no clear tasks, "
      "use "
      "empty array [].\n"
      "  - task: Rewrite as a clear, specific action (e.g., \"Send biography to Ellund\"). Never extract "
      "single "
      "words or vague phrases.\n"
      "  - urgency: \"now\" = must be done today, \"soon\" = this week, \"someday\" = no deadline. Default "
      "to "
      "\"someday\" when unsure.\n"
      "- needs_claude: true only if the text is complex and needs deeper analysis.\n"
      "- life_domains: which domains from the list this relates to.\n"
      "\n"
      "When in doubt, set is_task to false and extracted_tasks to []. It is much better to miss a task than "
      "to "
      "create a false positive.\n"
      "\n"
      "Respond with JSON only.{}",
      text, domain_list, suffix);
}

// The three-word minimum for a task and the choice of domains from the list are asked for only in
// the prompt; a reply that breaks them still fits this schema.
nlohmann::json triage_schema() {
  using nlohmann::json;
  const json text{{"type", "string"}};
  // The json library reads a braced list as an object only if each element is a pair led by a
  // string. {"task", "urgency"} holds plain strings, so it stays an array, as "required" needs.
  const json task{{"type", "object"},
                  {"properties",
                   {{"task", text}, {"urgency", {{"type", "string"}, {"enum", {"now", "soon", "someday"}}}}}},
                  {"required", {"task", "urgency"}}};
  return json{{"type", "object"},
              {"properties",
               {{"is_task", {{"type", "boolean"}}},
                {"needs_claude", {{"type", "boolean"}}},
                {"life_domains", {{"type", "array"}, {"items", text}}},
                {"extracted_tasks", {{"type", "array"}, {"items", task}}}}},
              {"required", {"is_task", "needs_claude", "life_domains", "extracted_tasks"}}};
}

}  // namespace tavrin::workers
