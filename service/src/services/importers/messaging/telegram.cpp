/*
 * Turns the recent chat messages printed by an outside command into breadcrumb entries and hands
 * them to the breadcrumb writer. import_telegram works out how far back to ask, runs the command
 * and passes its output to telegram_entries, which takes either one JSON array or one JSON value
 * per line. A record must pass the chat filter, the text check and the date check in that order,
 * and the first one it fails is the reason counted in the tally. The helpers above them look a
 * field up under several key names.
 */
#include "services/importers/messaging/telegram.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <limits>

#include "base/error.h"
#include "codec/json_lines.h"
#include "codec/json_read.h"
#include "services/importers/breadcrumb_time.h"
#include "services/importers/entry_order.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "time/rfc3339.h"
#include "time/strptime.h"

namespace tavrin::services::importers {
namespace {

using nlohmann::json;

// The value of the first of `keys` present in the record, whatever it holds.
const json* first_present(const json& record, std::initializer_list<const char*> keys) {
  // A record that is no object gives null for every lookup, so telegram_entries skips it instead
  // of failing the import.
  if (!record.is_object()) return nullptr;
  for (const char* key : keys) {
    auto it = record.find(key);
    // The pointer leads into the record itself and is valid only while that record lives
    // unchanged.
    if (it != record.end()) return &*it;
  }
  return nullptr;
}

// The first key present decides, even when its value is no string: {"chat": 7, "chat_name": "A"}
// gives "unknown", not "A". The chat filter compares against this word as well.
std::string label_of(const json& record, std::initializer_list<const char*> keys) {
  const json* value = first_present(record, keys);
  return value && value->is_string() ? value->get<std::string>() : std::string("unknown");
}

// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z: times outside are no dates a message carries.
constexpr std::int64_t kEarliestSecond = -62135596800;
constexpr std::int64_t kLatestSecond = 253402300799;

// Seconds since the epoch from a number tg-cli may give in seconds or in milliseconds: a value
// outside the years 1 to 9999 as seconds is read as milliseconds, and one outside them even so is
// no time.
std::optional<std::int64_t> plausible_seconds(std::int64_t value) {
  // For example 1700000000000 lies past kLatestSecond, so it becomes 1700000000 and passes the
  // second check; 1700000000 itself is left alone.
  if (value < kEarliestSecond || value > kLatestSecond) value /= 1000;
  if (value < kEarliestSecond || value > kLatestSecond) return std::nullopt;
  return value;
}

// A string is tried as RFC 3339 first and then as a date and time parted by a space. Digits in
// quotes are not taken as a number, so "1700000000" gives no time.
std::optional<std::int64_t> time_of(const json& record) {
  const json* value = first_present(record, {"timestamp", "date", "ts"});
  if (!value) return std::nullopt;
  if (value->is_string()) {
    const auto& text = value->get_ref<const std::string&>();
    if (auto t = timefmt::parse_rfc3339(text)) return t->instant().seconds;
    if (auto t = timefmt::parse_datetime(text, "%Y-%m-%d %H:%M:%S")) return timefmt::to_instant(*t).seconds;
    return std::nullopt;
  }
  // Only whole numbers written without a fraction or an exponent are times.
  if (value->is_number_unsigned()) {
    // is_number_integer() is true for unsigned values too, so this branch has to come first: a
    // value above the signed maximum would turn negative in the cast.
    const auto u = value->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return plausible_seconds(static_cast<std::int64_t>(u));
  }
  if (value->is_number_integer()) return plausible_seconds(value->get<std::int64_t>());
  return std::nullopt;
}

}  // namespace

std::int64_t telegram_window_hours(const std::optional<std::string>& last_imported_at, std::int64_t now) {
  if (!last_imported_at) return 168;
  auto last = timefmt::parse_rfc3339(*last_imported_at);
  if (!last) return 168;
  const std::int64_t hours = (now - last->instant().seconds) / 3600;
  // The division drops the part hour, so the added one keeps the window from starting after the
  // last import: 5400 seconds ago gives 1 + 1 = 2 hours. The result is at least 1.
  return (hours < 0 ? 0 : hours) + 1;
}

Result<std::vector<BreadcrumbEntry>> telegram_entries(std::string_view output,
                                                      const std::vector<std::string>& filter_chats,
                                                      ImportTally* tally) {
  ImportTally own_tally;
  // With no tally from the caller the counts go to a local one, so the code below never has to
  // test for null.
  ImportTally& counts = tally ? *tally : own_tally;
  counts.unit = "messages";
  std::vector<json> records;
  // The first character after leading white space picks the format. Empty output therefore goes to
  // the line reader and is not an array error.
  if (text::trim_start(output).starts_with('[')) {
    auto array = codec::parse_json(output);
    if (!array || !array->is_array())
      return fail(ErrorKind::malformed,
                  "Failed to parse tg-cli JSON array: " +
                      (array ? std::string("invalid type: expected a sequence") : array.error().outermost()));
    // Moves the elements out instead of copying them; `array` is not used after this.
    records = std::move(array->get_ref<json::array_t&>());
  } else {
    std::size_t unreadable = 0;
    records = codec::json_lines_values(output, &unreadable);
    // `records` holds just the values that were read, so the unreadable lines are added to the
    // total here.
    counts.read += unreadable;
    if (unreadable > 0) counts.skip("unreadable", unreadable);
  }
  std::vector<BreadcrumbEntry> entries;
  counts.read += records.size();
  for (const json& record : records) {
    const std::string chat = label_of(record, {"chat", "chat_name", "dialog"});
    if (!filter_chats.empty() &&
        std::find(filter_chats.begin(), filter_chats.end(), chat) == filter_chats.end()) {
      counts.skip("other chat");
      continue;
    }
    const std::string sender = label_of(record, {"sender", "from", "sender_name"});
    const json* text = first_present(record, {"text", "message", "content"});
    // The type test must stand before get_ref, which throws when the value is not a string.
    if (!text || !text->is_string() || text->get_ref<const std::string&>().empty()) {
      counts.skip("no text");
      continue;
    }
    auto ts = time_of(record);
    // A time of exactly 0 counts as no date, just like one that does not read.
    if (!ts || *ts == 0) {
      counts.skip("undated");
      continue;
    }
    // Added only after the checks, so a skipped record leaves no half-filled entry. The reference
    // holds until the next emplace_back.
    BreadcrumbEntry& entry = entries.emplace_back();
    entry.ts = *ts;
    entry.source = "Telegram";
    entry.source_detail = chat;
    entry.date = local_date_of_timestamp(*ts);
    entry.hours = 0.0;
    entry.text = one_line_entry_text(sender + ": " + text->get<std::string>());
    // The offset in force at the message, so times across a clock change read right.
    entry.tz = local_utc_offset_text_at(*ts);
  }
  sort_entries_by_ts(entries);
  counts.imported += entries.size();
  return entries;
}

ImportResult import_telegram(const models::BreadcrumbSource& source,
                             const std::vector<std::string>& filter_chats,
                             const std::filesystem::path& registry_dir,
                             const std::filesystem::path& notes_dir, std::chrono::milliseconds time_limit,
                             ImportTally* tally) {
  const char* home = std::getenv("HOME");
  // A HOME that is unset or not valid UTF-8 counts as empty. The program is then still looked for
  // in the other places, and no data folder is passed to the run.
  const std::string home_text = home && text::is_valid_utf8(home) ? home : "";
  auto program = find_messaging_program(
      {home_text + "/.local/bin/tg", "/opt/homebrew/bin/tg", "/usr/local/bin/tg"}, "tg", "tg-cli");
  if (!program)
    return fail(ErrorKind::unavailable, "tg-cli is not installed. Install with: uv tool install kabi-tg-cli");
  const std::int64_t hours = telegram_window_hours(source.last_imported_at, timefmt::now().seconds);
  std::vector<std::string> argv = {*program,  "recent", "--hours", std::to_string(hours),
                                   "--limit", "100000", "--json",  "--sync-first"};
  // tg-cli keeps its session and its synced messages in ~/.tg-cli.
  auto run = run_messaging_program(
      "tg-cli", std::move(argv), {{"OUTPUT", "json"}}, time_limit,
      home_text.starts_with('/') ? std::filesystem::path(home_text) / ".tg-cli" : std::filesystem::path());
  if (!run) return fail(run.error());
  if (run->exit_code != 0)
    return fail("tg-cli failed: " + std::string(text::trim(text::utf8_lossy(run->err))));
  // Broken bytes are replaced before parsing, so that one damaged message does not make the JSON
  // around it unreadable. An empty result still goes on to the writer.
  auto entries = telegram_entries(text::utf8_lossy(run->out), filter_chats, tally);
  if (!entries) return fail(entries.error());
  return write_breadcrumb_files(*entries, {}, source, registry_dir, notes_dir, "telegram");
}

}  // namespace tavrin::services::importers
