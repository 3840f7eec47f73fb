/*
 * Takes a command line to a tool call and a tool list to printed text. BridgeConnection writes a
 * request as one line and reads lines until the answer with the same id arrives. The result of a
 * list request goes through sorted_tool_list, whose array the catalogue printer and
 * find_tool_by_name take; the tool found there supplies the help text and the input schema by
 * which tool_args_from_cli types key=value words. JSON from the server is read leniently, with
 * fallbacks for missing members, while the user's arguments are refused with a message when they
 * do not fit.
 */
#include "mcp/tool_bridge.h"

#include <fmt/core.h>

#include <algorithm>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "mcp/mcp_connection.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "utils/files/file_io.h"

namespace tavrin::mcp {
namespace {

// Gives the fallback when the value is no object, the key is absent or the member is not a string,
// so callers can pass server JSON without checking its shape first.
std::string text_member(const nlohmann::json& object, std::string_view key, std::string_view fallback) {
  if (!object.is_object()) return std::string(fallback);
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::string(fallback);
  return it->get<std::string>();
}

std::string first_sentence(std::string_view description) {
  std::string_view trimmed = text::trim(description);
  // The period must be followed by a blank, so "Reads v1.2 files. Slow." gives "Reads v1.2 files."
  // The + 1 below keeps the period and drops the blank.
  auto stop = trimmed.find(". ");
  if (stop == std::string_view::npos) return std::string(trimmed);
  return std::string(trimmed.substr(0, stop + 1));
}

// Names a type for the help text: "string" stays as it is, ["string","null"] becomes
// "string|null", and a property without a usable `type` is "object" when it has `anyOf` or `$ref`,
// else "any".
std::string property_type(const nlohmann::json& property) {
  if (property.is_object()) {
    if (auto type = property.find("type"); type != property.end()) {
      if (type->is_string()) return type->get<std::string>();
      if (type->is_array()) {
        std::string joined;
        for (const auto& t : *type) {
          if (!t.is_string()) continue;
          if (!joined.empty()) joined += "|";
          joined += t.get<std::string>();
        }
        return joined;
      }
    }
    if (property.contains("anyOf") || property.contains("$ref")) return "object";
  }
  return "any";
}

// Whether the schema's property for `key` says string: "string", or a list of nothing but
// "string" and "null" that holds "string".
bool says_string(const nlohmann::json& schema, const std::string& key) {
  // Each unexpected shape on the way down gives false, which makes the caller try the value as
  // JSON instead of failing.
  if (!schema.is_object()) return false;
  auto props = schema.find("properties");
  if (props == schema.end() || !props->is_object()) return false;
  auto prop = props->find(key);
  if (prop == props->end() || !prop->is_object()) return false;
  auto type = prop->find("type");
  if (type == prop->end()) return false;
  if (type->is_string()) return *type == "string";
  if (!type->is_array()) return false;
  bool has_string = false;
  for (const auto& t : *type) {
    if (t == "string") {
      has_string = true;
    } else if (t != "null") {
      // One other type decides it: with ["string","integer"] the word 7 should still be able to
      // arrive as a number.
      return false;
    }
  }
  // A list of "null" alone passes the loop, so the flag is needed to tell it from a string type.
  return has_string;
}

Result<nlohmann::json> parse_arguments(std::string_view text, std::string_view label) {
  auto value = codec::parse_json(text);
  if (!value) return fail(value.error().flattened(fmt::format("{} is not valid JSON", label)));
  // Valid JSON is not enough: `[1]` or `3` parses but has no argument names, so it is refused
  // here.
  if (!value->is_object())
    return fail(
        fmt::format("{} must be a JSON object of arguments, e.g. {{\"period\": \"2026-09\"}}", label));
  return std::move(*value);
}

Result<nlohmann::json> arguments_from_file(const std::string& path) {
  auto text = utils::file_io::read_text(path, kMaxMessageBytes);
  // Bad UTF-8 is turned into a failed read, so the next line reports both kinds of failure with
  // the path in front.
  if (text && !text::is_valid_utf8(*text)) text = fail("stream did not contain valid UTF-8");
  if (!text) return fail(text.error().flattened(fmt::format("cannot read {}", path)));
  return parse_arguments(text::trim(*text), path);
}

}  // namespace

BridgeConnection::BridgeConnection(McpTransport& transport)
    : transport_(transport), reader_(transport, std::numeric_limits<std::size_t>::max()) {}

boost::asio::awaitable<Result<>> BridgeConnection::send_line(const nlohmann::json& message) {
  // The compact dump escapes newlines inside strings, so the one pushed below is the only one and
  // marks the end of the message. The replace handler substitutes invalid UTF-8 where the default
  // would throw.
  std::string line = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  line.push_back('\n');
  if (!co_await transport_.write_all(line)) co_return fail("the tool server is gone");
  co_return Result<>{};
}

boost::asio::awaitable<Result<nlohmann::json>> BridgeConnection::request(std::string method,
                                                                         nlohmann::json params) {
  // The id is used up even when the write fails, so a late answer to an earlier request cannot
  // match a later one.
  std::int64_t id = next_id_++;
  nlohmann::json message = {
      {"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
  // A write to a server that is gone shows as its missing answer below.
  co_await send_line(message);
  for (;;) {
    LineReader::Next next = co_await reader_.next();
    if (next.status == LineReader::Status::end)
      co_return fail("the tool server closed before answering " + method);
    if (next.status != LineReader::Status::line) continue;
    // A line that does not parse becomes null, which the object test below skips like any other
    // noise.
    auto answer = codec::parse_json(next.text).value_or(nlohmann::json());
    if (!answer.is_object()) continue;
    auto got = answer.find("id");
    // The type is tested before the value is taken, so an id of "1" or 1.0 does not match request
    // 1.
    if (got == answer.end() || !got->is_number_integer() || got->get<std::int64_t>() < 0 ||
        got->get<std::int64_t>() != id)
      continue;
    // `error` is looked at before `result`, so an answer holding both counts as failed. An error
    // without a text message leaves nothing after "failed: ".
    if (auto error = answer.find("error"); error != answer.end())
      co_return fail(fmt::format("{} failed: {}", method, text_member(*error, "message", "")));
    auto result = answer.find("result");
    co_return result == answer.end() ? nlohmann::json(nullptr) : std::move(*result);
  }
}

nlohmann::json sorted_tool_list(const nlohmann::json& list_result) {
  // Starting from an empty array means the sort and the callers get a list even when the result
  // holds none.
  nlohmann::json tools = nlohmann::json::array();
  if (list_result.is_object()) {
    if (auto it = list_result.find("tools"); it != list_result.end() && it->is_array()) tools = *it;
  }
  std::stable_sort(tools.begin(), tools.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
    // A tool without a text name sorts as "", ahead of the named ones. Byte order puts "Zoo"
    // before "add".
    return text_member(a, "name", "") < text_member(b, "name", "");
  });
  return tools;
}

// Returns a copy, so the result does not depend on `tools` staying alive.
std::optional<nlohmann::json> find_tool_by_name(const nlohmann::json& tools, std::string_view name) {
  if (!tools.is_array()) return std::nullopt;
  for (const auto& tool : tools) {
    if (!tool.is_object()) continue;
    auto it = tool.find("name");
    if (it != tool.end() && it->is_string() && it->get_ref<const std::string&>() == name) return tool;
  }
  return std::nullopt;
}

std::string print_tool_catalogue(const nlohmann::json& tools, std::string_view program) {
  std::string out;
  for (const auto& tool : tools) {
    // The width of 32 is a minimum: a longer name is printed whole and pushes its description to
    // the right.
    out += fmt::format("{:<32} {}\n", text_member(tool, "name", "?"),
                       first_sentence(text_member(tool, "description", "")));
  }
  out += fmt::format("\n{} tool help <name>   what a tool does and the arguments it takes\n", program);
  return out;
}

std::string print_tool_help(const nlohmann::json& tool, std::string_view program) {
  std::string name = text_member(tool, "name", "?");
  std::string out = name + "\n\n" + text_member(tool, "description", "") + "\n";
  // Both point into `tool`, which outlives this call, and stay null when the schema lacks a usable
  // member.
  const nlohmann::json* properties = nullptr;
  const nlohmann::json* required = nullptr;
  if (tool.is_object()) {
    if (auto schema = tool.find("inputSchema"); schema != tool.end() && schema->is_object()) {
      // An empty `properties` object is left as null, so such a tool gets the "Takes no arguments"
      // line rather than an empty heading.
      if (auto p = schema->find("properties"); p != schema->end() && p->is_object() && !p->empty())
        properties = &*p;
      if (auto r = schema->find("required"); r != schema->end() && r->is_array()) required = &*r;
    }
  }
  if (properties) {
    out += "\nArguments:\n";
    for (auto it = properties->begin(); it != properties->end(); ++it) {
      bool is_required =
          required && std::find(required->begin(), required->end(), it.key()) != required->end();
      out += fmt::format("  {} ({}, {})\n", it.key(), property_type(it.value()),
                         is_required ? "required" : "optional");
      std::string description = text_member(it.value(), "description", "");
      std::string_view rest = description;
      // The condition only keeps out an empty description, since `description` never changes here;
      // the break after the last line ends the loop. "a\nb" prints two indented lines: `rest` is
      // cut past the newline after "a", then no newline is found after "b".
      while (!description.empty()) {
        auto end = rest.find('\n');
        out += "      " + std::string(text::trim(rest.substr(0, end))) + "\n";
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
      }
    }
  } else {
    out += "\nTakes no arguments.\n";
  }
  out += "\nCall it:\n";
  out += fmt::format("  {} tool {} key=value \u2026\n", program, name);
  out += fmt::format(
      "  {} tool {} '@.tmp/args-<session>.json'   (a JSON object of arguments, written first to a file of "
      "this session's own, since other sessions share .tmp/; the form for prose; quoted, since PowerShell "
      "reads a bare @ as splatting)\n",
      program, name);
  return out;
}

Result<nlohmann::json> tool_args_from_cli(const std::vector<std::string>& words, std::string_view stdin_text,
                                          const nlohmann::json& input_schema) {
  if (words.empty()) return nlohmann::json::object();
  // Needs exactly two words. A lone `-f` falls through to the pair loop and is refused there as
  // not being key=value.
  if (words.size() == 2 && (words[0] == "-f" || words[0] == "--file")) return arguments_from_file(words[1]);
  // The whole-object forms are tried only for a single word, so they cannot be mixed with pairs. A
  // bare "@" names no file and goes on to the pair loop.
  if (words.size() == 1) {
    const std::string& word = words[0];
    if (word.size() > 1 && word[0] == '@') return arguments_from_file(word.substr(1));
    auto first = word.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && word[first] == '{') return parse_arguments(word, "the argument");
    if (word == "-") return parse_arguments(text::trim(stdin_text), "stdin");
  }
  nlohmann::json arguments = nlohmann::json::object();
  for (const auto& word : words) {
    // The first `=` splits the word, so `sql=a=b` gives the key `sql` and the value `a=b`.
    auto eq = word.find('=');
    if (eq == std::string::npos) {
      return fail(
          fmt::format("`{}` is not `key=value`. Pass arguments as key=value pairs, or write them as one JSON "
                      "object to a file "
                      "and pass `@<file>`.",
                      word));
    }
    std::string key = word.substr(0, eq);
    std::string value = word.substr(eq + 1);
    // The schema is asked before JSON is tried, otherwise period=2026 would reach a string
    // property as a number. Without a string type, limit=5 becomes the number 5 and name=Anna,
    // which is not JSON, stays text. A repeated key keeps its last value.
    if (says_string(input_schema, key)) {
      arguments[key] = value;
    } else if (auto parsed = codec::parse_json(value)) {
      arguments[key] = std::move(*parsed);
    } else {
      arguments[key] = value;
    }
  }
  return arguments;
}

}  // namespace tavrin::mcp
