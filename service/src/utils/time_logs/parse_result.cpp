/*
 * Converts parse results to and from JSON text through the codec, and turns a result's errors into
 * short texts for people. Each such text starts with the message's first line, then takes the log
 * lines quoted in the message, then the rows in the error's data, formatted by row_line. The two
 * sources are limited separately, so one error can show up to ten indented lines.
 */
#include "utils/time_logs/parse_result.h"

#include "codec/json_read.h"
#include "codec/json_write.h"

#include <nlohmann/json.hpp>

namespace tavrin::time_logs {

Result<TimeLogParseResult> parse_result_from_json(std::string_view text) {
  return codec::from_json_text<TimeLogParseResult>(text);
}

std::string parse_result_to_json(const TimeLogParseResult& result, bool pretty) {
  return codec::to_json_text(result, pretty ? codec::JsonStyle::pretty : codec::JsonStyle::compact);
}

namespace {

constexpr std::size_t kLinesPerProblem = 5;
constexpr std::size_t kLineChars = 120;

// "line N: text" for a row record of the parser's diagnostics; empty when it names no line.
std::string row_line(const nlohmann::json& record) {
  if (!record.is_object()) return {};
  const auto number = record.find("sourceLine");
  const auto text = record.find("line");
  // A number held as floating point, such as 12.0, counts as naming no line.
  if (number == record.end() || !number->is_number_integer()) return {};
  std::string out = "line " + std::to_string(number->get<std::int64_t>());
  if (text != record.end() && text->is_string()) {
    std::string line = text->get<std::string>();
    if (line.size() > kLineChars) line = line.substr(0, kLineChars) + "...";
    out += ": " + line;
  }
  return out;
}

}  // namespace

std::vector<std::string> parse_problem_texts(const TimeLogParseResult& result) {
  std::vector<std::string> out;
  for (const auto& error : result.errors) {
    // The ref stands in only for an absent message; one that is present but empty is used as it
    // is.
    const std::string message = error.message.value_or(error.ref.value_or("unknown problem"));
    std::string text = message.substr(0, message.find('\n'));
    // Several lines: they name the log lines themselves ("line 4: entry timestamped ...").
    if (message.find('\n') != std::string::npos) {
      std::size_t shown = 0, at = message.find('\n');
      while (at != std::string::npos && shown < kLinesPerProblem) {
        const std::size_t next = message.find('\n', at + 1);
        const std::string line =
            message.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        if (line.starts_with("line ") || line.starts_with("Problem line:")) {
          text += "\n  " + line;
          ++shown;
        }
        at = next;
      }
    }
    // The rows the check names: a list of them, or one row under "metadata".
    nlohmann::json rows = nlohmann::json::array();
    if (error.data && error.data->is_array()) {
      rows = *error.data;
    } else if (error.data && error.data->is_object() && error.data->contains("metadata")) {
      // Depends on the contains check: operator[] on a const json must not be given a missing key.
      rows.push_back((*error.data)["metadata"]);
    }
    {
      std::size_t shown = 0, named = 0;
      for (const auto& record : rows) {
        std::string line = row_line(record);
        if (line.empty()) continue;
        if (shown < kLinesPerProblem) {
          text += "\n  " + line;
          ++shown;
        }
        ++named;
      }
      // Counting goes on past the limit: with 7 rows that name a line, shown stops at 5, named
      // reaches 7 and the tail reads "(2 more)". Up to 5 the two are equal and no tail is added.
      if (named > shown) text += "\n  (" + std::to_string(named - shown) + " more)";
    }
    out.push_back(std::move(text));
  }
  return out;
}

}  // namespace tavrin::time_logs
