/*
 * Turns one time log into its data.json, or reports that the log has not changed. The log's text
 * is hashed and compared with the hash stored in the existing data file, and a parse follows only
 * when they differ or the caller forces it. A build then picks the reporting factor, parses the
 * entries, totals their hours and writes everything as one JSON text. The old file is also read
 * for its tracked minutes, so that the outcome carries the figures before and after.
 */
#include "utils/time_logs/time_log_data_file.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "codec/json_text_sink.h"
#include "codec/json_write.h"
#include "text/frontmatter_split.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "time/rfc3339.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"
#include "utils/time_logs/data_file_head.h"
#include "utils/time_logs/source_hash.h"

namespace tavrin::time_logs {

namespace {

// What the data file already there says: its hash and its tracked minutes, when it has them.
struct PreviousFile {
  std::optional<std::string> hash;
  std::optional<double> minutes;
};

// Missing, unreadable or malformed files give an empty result, not an error, so the log simply
// counts as changed. Hash and minutes are filled independently: a file may yield one without the
// other.
PreviousFile read_previous(const std::filesystem::path& file) {
  PreviousFile previous;
  auto text = utils::file_io::read_utf8_text(file);
  if (!text) return previous;
  auto value = codec::parse_json(*text);
  if (!value || !value->is_object()) return previous;
  if (auto metadata = value->find("metadata"); metadata != value->end() && metadata->is_object()) {
    if (auto hash = metadata->find("sourceHash"); hash != metadata->end() && hash->is_string())
      previous.hash = hash->get<std::string>();
  }
  // An empty entries array yields 0 minutes, while a missing one leaves minutes unset. Entries
  // without a numeric "hours" add nothing.
  if (auto entries = value->find("entries"); entries != value->end() && entries->is_array()) {
    double hours = 0;
    for (const auto& entry : *entries) {
      if (!entry.is_object()) continue;
      if (auto h = entry.find("hours"); h != entry.end() && h->is_number()) hours += h->get<double>();
    }
    previous.minutes = tracked_minutes(hours);
  }
  return previous;
}

// A decimal number as the frontmatter writes it: an optional sign, digits with an optional
// point, an optional exponent ("1.25", "+2", "-0.5", "1e0", ".5").
std::optional<double> read_decimal(std::string_view text) {
  // std::from_chars takes a leading minus but no plus, so one plus is dropped here.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  // The whole text must be used up: "1.5x" stops at the x and gives none, as does a value out of
  // double's range.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

// Rounds to hundredths of a minute, which hides small errors in fractional hours: 0.3333 h is
// 19.998 minutes and becomes 20.
double tracked_minutes(double hours) {
  return std::round(hours * 60 * 100) / 100;
}

double frontmatter_reporting_factor(std::string_view text, double fallback) {
  auto span = text::find_frontmatter(text, text::kHandEditedFrontmatter);
  if (!span) return fallback;
  text = text.substr(span->frontmatter_begin, span->close - span->frontmatter_begin);
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view trimmed = text::trim(text.substr(0, end));
    // Moves past the line before the key test, so the continue below cannot loop on the same line.
    // A last line without a newline leaves the text empty and ends the loop.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    constexpr std::string_view kKey = "reporting_factor:";
    if (!trimmed.starts_with(kKey)) continue;
    // A factor that is no finite number would make the file unreadable for the time rollups,
    // so it counts as not given.
    if (auto factor = read_decimal(text::trim(trimmed.substr(kKey.size()))); factor && std::isfinite(*factor))
      return *factor;
    // The first line with the key decides. If its value is unusable the fallback applies, and
    // later lines are not tried.
    break;
  }
  return fallback;
}

Result<TimeLogFileOutcome> build_time_log_data_file(const std::filesystem::path& source,
                                                    const std::filesystem::path& output_dir,
                                                    std::string_view source_label, double default_factor,
                                                    JsTimeParser& parser, bool force) {
  // Wraps the caller's parser so that both overloads share one build path.
  LazyJsTimeParser ready(parser);
  return build_time_log_data_file(source, output_dir, source_label, default_factor, ready, force);
}

Result<TimeLogFileOutcome> build_time_log_data_file(const std::filesystem::path& source,
                                                    const std::filesystem::path& output_dir,
                                                    std::string_view source_label, double default_factor,
                                                    LazyJsTimeParser& lazy, bool force,
                                                    utils::StagedWrites* staged) {
  auto content = utils::file_io::read_text(source);
  // The offset lets a person find the stray byte in an editor.
  if (content) {
    // Runs before hashing and parsing. Storing the failure in content lets bad bytes and read
    // errors share the return below, with the same context.
    if (const std::size_t bad = text::first_invalid_utf8(*content); bad != std::string::npos)
      content = fail("stream did not contain valid UTF-8 (first invalid byte at offset " +
                     std::to_string(bad) + ")");
  }
  if (!content)
    return fail(std::move(content.error()).context("Failed to read source file: " + source.string()));
  // Covers the log's text, frontmatter included, but not default_factor: a new default reaches an
  // unchanged log only when forced.
  std::string hash = source_hash(*content);

  const std::filesystem::path data_file = output_dir / "data.json";
  // Most logs are unchanged; their files' heads and tails settle it without a full read.
  if (!force && data_file_quick_hash(data_file) == hash) return TimeLogFileUnchanged{};
  // Needed on forced runs too, since it supplies the earlier minutes for the outcome.
  const PreviousFile previous = read_previous(data_file);
  if (!force && previous.hash == hash) return TimeLogFileUnchanged{};

  const double factor = frontmatter_reporting_factor(*content, default_factor);
  // Asked for only once a parse is certain, so unchanged logs never cause a parser to be made.
  auto parser = lazy.get();
  if (!parser) return fail(std::move(parser.error()).context("Failed to create JsTimeParser"));
  auto result = js_time_parser_parse(**parser, *content, "UTC");
  if (!result) return fail(std::move(result.error()).context("Failed to parse: " + source.string()));

  // Entries pass through generic values, which puts their keys in byte order.
  const nlohmann::json entries = codec::to_json_value(result->entries);
  // Summed and rounded as in read_previous, so old and new minutes can be compared: one 1.5 h
  // entry gives 90.
  double hours = 0;
  for (const auto& entry : result->entries) hours += entry.hours;
  const double minutes = tracked_minutes(hours);

  std::string text;
  {
    codec::JsonTextSink out(text, codec::JsonStyle::pretty);
    out.begin_object();
    out.key("metadata");
    out.begin_object();
    // read_previous looks up this name, as well as "metadata", "entries" and "hours"; a rename
    // here must be matched there.
    out.key("sourceHash");
    out.string(hash);
    out.key("parseStatus");
    out.string(result->status);
    out.key("timestamp");
    out.string(timefmt::config_timestamp_text(timefmt::now()));
    out.key("sourcePath");
    out.string(source_label);
    out.key("reportingFactor");
    // Stored beside the entries only; neither their hours nor the tracked minutes are multiplied
    // by it here.
    out.f64(factor);
    out.end_object();
    out.key("entries");
    out.value(entries);
    out.end_object();
  }

  // Reached only after a successful parse, so a log that fails earlier creates no folder and
  // leaves an existing data file as it was.
  if (auto made = utils::file_io::make_dirs(output_dir); !made)
    return fail(std::move(made.error()).context("Failed to create output dir: " + output_dir.string()));
  // Atomic, so a crash never leaves a cut file for the watchers to index.
  if (auto written =
          staged ? staged->stage(data_file, text) : utils::atomic_rewrite_file_blocking(data_file, text);
      !written)
    return fail(std::move(written.error()).context("Failed to write: " + data_file.string()));

  return TimeLogFileParsed{previous.minutes, std::string(source_label), std::move(result->status), minutes,
                           parse_problem_texts(*result)};
}

}  // namespace tavrin::time_logs
