/*
 * Walks a folder of Markdown time logs and builds or re-checks the parsed data of each one. The
 * notes are collected, sorted by path and handled one at a time; the path relative to the source
 * folder decides both the output folder and the label. A note that fails is listed in the summary
 * and the run goes on, while a failed walk or a parser that cannot be made ends the run with an
 * error.
 */
#include "utils/time_logs/time_log_batch.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "base/log.h"
#include "text/number_text.h"
#include "utils/io_error.h"

namespace tavrin::time_logs {

namespace {

constexpr std::string_view kBatchLog = "tavrin::utils::time_logs::time_log_batch";

Result<> collect_into(const std::filesystem::path& folder, std::vector<std::filesystem::path>& out) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return fail(utils::io_error(ec));
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return fail(utils::io_error(ec));
    const auto& entry = *it;
    std::error_code unresolved;  // a dangling link is no folder
    const bool directory = entry.is_directory(unresolved);  // follows links
    if (directory) {
      if (auto walked = collect_into(entry.path(), out); !walked) return walked;
    } else if (entry.path().extension() == ".md") {
      // A dangling link named day.md lands here too and fails later as a note, if at all; a folder
      // named day.md is walked instead.
      out.push_back(entry.path());
    }
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops without
  // reaching its inner check. Without this test a half-read folder would pass as complete.
  if (ec) return fail(utils::io_error(ec));
  return {};
}

// Path order, component by component with each compared as text: for paths without empty
// components that is their text compared with the separator below every other byte.
bool path_order(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::string& x = a.native();
  const std::string& y = b.native();
  // The separator ranks 0 and other bytes 1 to 256, so a/b sorts before a-b although '-' is the
  // smaller byte. The unsigned cast keeps bytes above 0x7F after ASCII.
  const auto rank = [](char c) { return c == '/' ? 0 : static_cast<unsigned char>(c) + 1; };
  return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                      [&](char l, char r) { return rank(l) < rank(r); });
}

std::string minutes_text(std::optional<double> minutes) {
  return minutes ? text::decimal_text(*minutes) : std::string("(none)");
}

}  // namespace

Result<std::vector<std::filesystem::path>> collect_time_log_sources(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> notes;
  if (auto walked = collect_into(folder, notes); !walked) return fail(std::move(walked.error()));
  return notes;
}

std::optional<std::filesystem::path> time_log_relative_path(const std::filesystem::path& path,
                                                            const std::filesystem::path& base) {
  // The walk joins names onto the folder as given, so the text usually shows it at once.
  const std::string& text = path.native();
  const std::string& prefix = base.native();
  if (!prefix.empty() && prefix.back() != '/' && text.size() > prefix.size() + 1 && text.starts_with(prefix) &&
      text[prefix.size()] == '/' && text[prefix.size() + 1] != '/') {
    return std::filesystem::path(text.substr(prefix.size() + 1));
  }
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++p) {
    if (b->empty()) continue;  // a trailing separator of the base
    if (p == path.end() || *p != *b) return std::nullopt;
  }
  std::filesystem::path rest;
  for (; p != path.end(); ++p) rest /= *p;
  return rest;
}

std::filesystem::path time_log_output_dir(const std::filesystem::path& parsed_dir,
                                          const std::filesystem::path& relative) {
  // Only the last extension goes: 2024/a.md becomes the folder 2024/a under parsed_dir, and
  // day.1.md becomes day.1.
  return parsed_dir / std::filesystem::path(relative).replace_extension();
}

std::string time_log_source_label(const std::filesystem::path& relative) {
  return "time-logs/" + relative.string();
}

Result<TimeLogBatchSummary> parse_time_log_source_file(const std::filesystem::path& source_dir,
                                                       const std::filesystem::path& parsed_dir, double factor,
                                                       bool force) {
  // Made when the first log needs a parse: re-checking unchanged logs costs no script evaluation.
  LazyJsTimeParser parser;

  std::vector<std::filesystem::path> notes;
  std::error_code ec;
  (void)std::filesystem::status(source_dir, ec);
  // A source folder that does not exist sets the error code, so the run succeeds with an empty
  // summary.
  if (!ec) {
    auto collected = collect_time_log_sources(source_dir);
    if (!collected) return fail(std::move(collected.error()));
    notes = std::move(*collected);
    // Directory order is unspecified; sorting makes the processing order and the lists in the
    // summary repeatable.
    std::sort(notes.begin(), notes.end(), path_order);
  }

  TimeLogBatchSummary summary;
  for (const auto& note : notes) {
    auto relative = time_log_relative_path(note, source_dir);
    if (!relative) return fail("Failed to compute relative path");
    const std::string label = time_log_source_label(*relative);
    auto outcome = build_time_log_data_file(note, time_log_output_dir(parsed_dir, *relative), label, factor,
                                            parser, force);
    // Checked before the outcome, because a parser that cannot be made would otherwise be reported
    // as an error of the single note.
    if (parser.failure()) return fail(Error(*parser.failure()).context("Failed to create JsTimeParser"));
    if (!outcome) {
      std::string text = note.string() + ": " + outcome.error().outermost();
      TV_WARN(kBatchLog, "Error parsing time log: {}", text);
      summary.errors.push_back(std::move(text));
      continue;
    }
    if (std::holds_alternative<TimeLogFileUnchanged>(*outcome)) {
      TV_DEBUG(kBatchLog, "Skipped (unchanged): {}", note.string());
      ++summary.skipped;
      continue;
    }
    auto& parsed = std::get<TimeLogFileParsed>(*outcome);
    TV_INFO(kBatchLog, "Parsed: {}", note.string());
    // A first parse is logged, and so is a change of 0.01 minutes or more: 90 to 90.5 is, 90 to
    // 90.005 is not.
    if (!parsed.previous_minutes || std::abs(parsed.minutes - *parsed.previous_minutes) >= 0.01) {
      TV_INFO(kBatchLog, "Tracked minutes changed for {}: {} -> {}", parsed.source_path,
              minutes_text(parsed.previous_minutes), text::decimal_text(parsed.minutes));
    }
    // Moved from only after the log lines above have read it.
    summary.written.push_back(std::move(parsed));
    ++summary.parsed;
  }
  // Equals parsed plus skipped plus the number of errors, since each note ends in exactly one of
  // the three.
  summary.total = notes.size();
  return summary;
}

}  // namespace tavrin::time_logs
