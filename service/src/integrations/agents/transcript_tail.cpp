/*
 * Turns the tail of an agent's JSON-lines transcript into a short list of messages, and a tool
 * call into one line of text. The walk goes from the last line back to the first and stops once
 * enough messages are found, so older lines cost nothing. A parsed line goes to the reader for its
 * engine, which appends items in the line's own order; the walk then takes them backwards, clips
 * them and drops blanks. A final reversal puts the oldest first. No state outlives a call.
 */
#include "integrations/agents/transcript_tail.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "integrations/agents/json_member.h"
#include "integrations/agents/timestamp_seconds.h"
#include "text/trim.h"
#include "text/words.h"

namespace tavrin::integrations::agents {
namespace {

using json = nlohmann::json;
using naf_ask_json::is_true;
using naf_ask_json::member;

// The type is tested first because get_ref throws when the value is not a string.
bool is_string(const json& value, std::string_view text) {
  return value.is_string() && value.get_ref<const std::string&>() == text;
}

std::string string_or(const json& value, std::string_view fallback) {
  return value.is_string() ? value.get<std::string>() : std::string(fallback);
}

// One thing said or done, before clipping. The text may still be empty here; transcript_tail drops
// such items later.
struct Item {
  const char* kind;
  std::string text;
};

void claude_items(const json& line, std::vector<Item>& items) {
  // A boolean true marks a side chain; another value, such as the string "yes", leaves the line
  // in.
  if (!is_string(member(line, "type"), "assistant") || is_true(member(line, "isSidechain"))) return;
  const json& content = member(member(line, "message"), "content");
  if (!content.is_array()) return;
  for (const json& block : content) {
    const json& type = member(block, "type");
    if (is_string(type, "tool_use"))
      items.push_back(
          {"tool", tool_call_summary(string_or(member(block, "name"), "tool"), member(block, "input"))});
    else if (is_string(type, "text"))
      items.push_back({"said", string_or(member(block, "text"), "")});
  }
}

void codex_items(const json& line, std::vector<Item>& items) {
  // Other line types are passed over even when their payload repeats the agent's words, so a
  // message is not listed twice.
  if (!is_string(member(line, "type"), "response_item")) return;
  const json& payload = member(line, "payload");
  const json& type = member(payload, "type");
  const std::string name = string_or(member(payload, "name"), "tool");
  if (is_string(type, "custom_tool_call")) {
    items.push_back({"tool", tool_call_summary(name, member(payload, "input"))});
  } else if (is_string(type, "local_shell_call")) {
    // This call is always shown under the name "shell", whatever the payload's name. Its command
    // is usually an array, which summary_detail joins.
    items.push_back({"tool", tool_call_summary("shell", member(payload, "action"))});
  } else if (is_string(type, "function_call")) {
    const json& arguments = member(payload, "arguments");
    // Stays null when the arguments are not a string or do not parse, and a null input makes the
    // summary the bare tool name.
    json input;
    if (arguments.is_string()) {
      if (auto parsed = codec::parse_json(arguments.get_ref<const std::string&>()))
        input = std::move(*parsed);
    }
    items.push_back({"tool", tool_call_summary(name, input)});
  } else if (is_string(type, "message") && is_string(member(payload, "role"), "assistant")) {
    const json& content = member(payload, "content");
    if (!content.is_array()) return;
    for (const json& block : content)
      if (is_string(member(block, "type"), "output_text"))
        items.push_back({"said", string_or(member(block, "text"), "")});
  }
}

// The first line of a text, without the line feed (or CR LF) that ends it.
std::string_view first_line(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  // A shorter line means a line feed was found, so the CR belongs to the line ending. "a\r\nb"
  // gives "a", while "a\r" keeps its CR.
  if (text.size() > line.size() && line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::optional<std::string> summary_detail(const json& input) {
  // The order is the priority: an input with both "path" and "command" shows the command.
  static constexpr std::array<const char*, 10> kKeys = {
      "command", "cmd", "file_path", "path", "pattern", "url", "query", "description", "prompt", "skill"};
  if (input.is_object()) {
    for (const char* key : kKeys)
      if (const json& value = member(input, key); value.is_string()) return value.get<std::string>();
    // Reached when none of the keys above holds a string, so a string "description" beside a
    // command array wins over the array.
    if (const json& command = member(input, "command"); command.is_array()) {
      std::string joined;
      for (const json& part : command) {
        if (!part.is_string()) continue;
        if (!joined.empty()) joined += ' ';
        joined += part.get_ref<const std::string&>();
      }
      // Returned even when empty: {"command": [1]} gives the bare tool name and the input's other
      // members are not tried.
      return joined;
    }
    // nlohmann::json keeps members in ascending byte order of their names.
    for (const auto& [key, value] : input.items())
      if (value.is_string()) return value.get<std::string>();
    return std::nullopt;
  }
  if (input.is_string()) return std::string(first_line(input.get_ref<const std::string&>()));
  return std::nullopt;
}

}  // namespace

std::optional<AgentHarnessKind> harness_kind_from_name(std::string_view name) {
  return codec::enum_from_word<AgentHarnessKind>(name);
}

std::string tool_call_summary(std::string_view tool, const nlohmann::json& input) {
  const auto detail = summary_detail(input);
  const std::string_view trimmed = detail ? text::trim(*detail) : std::string_view();
  if (trimmed.empty()) return std::string(tool);
  return std::string(tool) + ": " + std::string(trimmed);
}

std::vector<Message> transcript_tail(AgentHarnessKind kind, std::string_view transcript,
                                     std::size_t max_messages, std::size_t max_chars) {
  std::vector<Message> newest_first;
  std::size_t end = transcript.size();
  std::vector<Item> items;
  while (newest_first.size() < max_messages) {
    // At end 0 the subtraction would wrap round and the search would start again from the
    // transcript's last line, so 0 counts as no line feed left. For "a\nb" the first pass has end
    // 3 and finds index 1, giving "b"; the next has end 1 and finds none, giving "a".
    const std::size_t newline = end == 0 ? std::string_view::npos : transcript.rfind('\n', end - 1);
    const std::size_t start = newline == std::string_view::npos ? 0 : newline + 1;
    std::string_view line = transcript.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = text::trim(line);

    if (line.starts_with('{')) {
      if (auto parsed = codec::parse_json(line); parsed && parsed->is_object()) {
        // The buffer is shared between lines; without clearing, a newer line's items would be
        // added again.
        items.clear();
        if (kind == AgentHarnessKind::claude)
          claude_items(*parsed, items);
        else
          codex_items(*parsed, items);
        std::optional<std::int64_t> at;
        if (const json& stamp = member(*parsed, "timestamp"); stamp.is_string())
          at = timestamp_to_unix_seconds(stamp.get_ref<const std::string&>());
        // Items go in last to first to match the newest-first list. The limit is tested here too,
        // since one line can hold more items than there are places left.
        for (auto item = items.rbegin(); item != items.rend() && newest_first.size() < max_messages; ++item) {
          std::string text = text::clip_words(item->text, max_chars);
          // A blank item takes no place, so the walk goes on to older lines to fill the count.
          if (!text.empty()) newest_first.push_back(Message{at, item->kind, std::move(text)});
        }
      }
    }
    if (newline == std::string_view::npos) break;
    end = newline;
  }
  std::reverse(newest_first.begin(), newest_first.end());
  return newest_first;
}

}  // namespace tavrin::integrations::agents
