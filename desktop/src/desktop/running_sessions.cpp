/*
 * Builds the sessions screen's answer from the service's JSON reply. running_sessions_view gathers
 * the reply, the time and the vault path; running_sessions_answer rejects unusable replies,
 * collects sessions and notes through the cursor-style readers, and joins them by session name
 * into rows. Start times are settled over the whole list before the first row is made, because a
 * later item can supply the time for an earlier one. A summary goes to the log, subject to the
 * throttle.
 */
#include "desktop/running_sessions.h"

#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/json_members.h"
#include "codec/json_read.h"
#include "decisions/i18n/screen_text.h"
#include "decisions/money_round/books_folders.h"
#include "decisions/money_round/log_throttle.h"
#include "decisions/wording/small_texts.h"
#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/daemon_http.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "utils/files/file_io.h"

namespace tavrin::desktop {

namespace {

using json = nlohmann::json;

// round.md is a page of notes and tables; anything near this is not one.
constexpr std::size_t kRoundFileLimit = std::size_t{4} << 20;

// Fractions, text and negative numbers all count as absent. The sign is checked before the cast
// because -1 would otherwise become a huge unsigned time.
std::optional<std::uint64_t> time_member(const json& item, const char* key) {
  auto it = item.find(key);
  if (it == item.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  const auto v = it->get<std::int64_t>();
  if (v < 0) return std::nullopt;
  return static_cast<std::uint64_t>(v);
}

// The result is a reference, either into `object`, which must therefore outlive it, or to the
// static null, which stays valid after the return.
const json& member_or_null(const json& object, std::string_view key) {
  static const json kNull;
  auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

// A file that cannot be read and a file without an activity line both come back as none.
std::optional<std::string> money_round_activity(const std::filesystem::path& vault) {
  const std::filesystem::path round = std::filesystem::path(decisions::books_set_root(true, std::nullopt)) /
                                      decisions::books_entry_relative_path(decisions::BooksEntry::Round);
  auto text = utils::file_io::read_text_beneath(vault, round, kRoundFileLimit);
  if (!text) return std::nullopt;
  auto activity = money_round_activity_in(*text);
  // The JSON library throws by default when it serialises invalid UTF-8, so stray bytes from the
  // file are replaced before the text reaches a row.
  if (activity) *activity = text::utf8_lossy(*activity);
  return activity;
}

// The first note with the name wins. The pointer leads into `notes`, so the vector must stay
// unchanged while it is used.
const SessionNote* note_for(const std::vector<SessionNote>& notes, std::string_view name) {
  for (const SessionNote& n : notes)
    if (n.session == name) return &n;
  return nullptr;
}

// This object has no `now` and no `rows`; a reader has to look at `ok` first.
json no_answer() {
  return json{{"ok", false}, {"empty", kSessionsNoAnswer}};
}

}  // namespace

std::optional<ParsedSession> next_parsed_session(const json& parsed, std::size_t& at) {
  if (!parsed.is_array()) return std::nullopt;
  while (at < parsed.size()) {
    // The position moves before the item is checked, so a skipped item is not met again. For [7,
    // {"session":"a"}] from 0, the number is passed over, "a" is returned and `at` is left at 2.
    const json& item = parsed[at++];
    if (!item.is_object()) continue;
    auto name = codec::text_member(item, "session");
    if (!name) continue;
    return ParsedSession{std::move(*name), codec::text_member(item, "cadence"),
                         codec::text_member(item, "period"), time_member(item, "spawned_at"),
                         codec::text_member(item, "map")};
  }
  return std::nullopt;
}

std::optional<SessionNote> next_session_note(const json& list, std::size_t& at) {
  if (!list.is_array()) return std::nullopt;
  while (at < list.size()) {
    const json& item = list[at++];
    if (!item.is_object()) continue;
    auto name = codec::text_member(item, "session");
    if (!name) continue;
    // The service's note about a session, in this system's words.
    return SessionNote{std::move(*name),
                       *decisions::windows_wording(codec::text_member(item, "message").value_or(""))};
  }
  return std::nullopt;
}

std::vector<SessionNote> session_notes(const json& reply, std::string_view member) {
  std::vector<SessionNote> out;
  // A missing member becomes null, which is no array, so the loop below ends at once with an empty
  // list.
  const json& list = member_or_null(reply, member);
  std::size_t at = 0;
  while (auto note = next_session_note(list, at)) out.push_back(std::move(*note));
  return out;
}

// The key has to start the line; an indented one does not match. A key with nothing after it gives
// an empty text, not none, and ends the search.
std::optional<std::string> money_round_activity_in(std::string_view text) {
  constexpr std::string_view kKey = "current_activity:";
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // Dropping the line just read is what ends the loop; a last line without a newline leaves the
    // rest empty.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.starts_with(kKey)) continue;
    std::string_view value = text::trim(line.substr(kKey.size()));
    while (value.starts_with('"')) value.remove_prefix(1);
    while (value.ends_with('"')) value.remove_suffix(1);
    return std::string(value);
  }
  return std::nullopt;
}

json running_sessions_answer(const Result<std::string>& fetched, std::uint64_t now,
                             const std::filesystem::path& vault) {
  if (!fetched) {
    // A refusal is the service's answer (the call's log line has it); a failure to ask is news.
    if (!fetched.error().is(ErrorKind::invalid_input))
      append_app_log("sessions", fmt::format("could not ask the daemon: {}", fetched.error().to_string()));
    return no_answer();
  }
  auto reply = codec::parse_json(*fetched);
  if (!reply || !reply->is_object()) return no_answer();
  // The type is tested first because get<bool> throws on anything but a boolean; "ok": 1 is
  // therefore no answer.
  if (const json& ok = member_or_null(*reply, "ok"); !ok.is_boolean() || !ok.get<bool>()) return no_answer();

  std::vector<ParsedSession> sessions;
  const json& parsed = member_or_null(*reply, "parsed");
  std::size_t at = 0;
  while (auto s = next_parsed_session(parsed, at)) sessions.push_back(std::move(*s));
  const std::vector<SessionNote> limits = session_notes(*reply, "limits");
  const std::vector<SessionNote> signed_out = session_notes(*reply, "signed_out");

  // Of items sharing a name, the last one that gives a time speaks for all of them.
  std::map<std::string_view, std::uint64_t> spawned_of;
  // The keys are views of names held in `sessions`, so that vector must not grow or change from
  // here on. Given two items "a", the first with time 100 and the second without, both rows show
  // 100.
  for (const ParsedSession& s : sessions)
    if (s.spawned_at) spawned_of[s.name] = *s.spawned_at;

  // Read only when a money round is on the list.
  std::optional<std::optional<std::string>> activity;
  json rows = json::array();
  std::size_t parked = 0, signed_out_rows = 0;
  for (const ParsedSession& s : sessions) {
    const auto found = spawned_of.find(s.name);
    const std::optional<std::uint64_t> spawned =
        found == spawned_of.end() ? std::nullopt : std::optional<std::uint64_t>(found->second);
    // A row without a known time still gets a label, made from none.
    const std::string age = decisions::started_ago_label(spawned, now);

    json row;
    row["name"] = s.name;
    row["spawned_at"] = spawned ? json(*spawned) : json();
    // Without a cadence the detail is the age alone; with one, the cadence goes before it.
    if (!s.cadence) {
      row["title"] = s.period.value_or("A session you started");
      row["detail"] = age;
    } else {
      if (*s.cadence == "studio" && s.map)
        row["title"] = fmt::format("The {} studio is working.", *s.map);
      else
        row["title"] = s.period.value_or("It hasn't said which period yet");
      row["detail"] = fmt::format("{} \u00b7 {}", *s.cadence, age);
    }
    if (s.name.find("money-round") != std::string::npos) {
      // The outer optional tells whether the file was tried and the inner one what it gave, so a
      // failed read is not repeated for the next such row.
      if (!activity) activity = money_round_activity(vault);
      row["activity"] = *activity ? json(**activity) : json();
    } else {
      row["activity"] = nullptr;
    }
    // A session that waits for a sign-in cannot use capacity either, so that state wins.
    if (const SessionNote* n = note_for(signed_out, s.name)) {
      row["state"] = "signed_out";
      row["badge_key"] = "badge_needs_sign_in";
      row["why"] = n->message;
      // Rows are counted, not notes: two rows sharing a name add two, and a note whose session is
      // not listed adds none.
      ++signed_out_rows;
    } else if (const SessionNote* p = note_for(limits, s.name)) {
      row["state"] = "parked";
      row["badge_key"] = "badge_waiting_capacity";
      row["why"] = p->message;
      ++parked;
    } else {
      row["state"] = "working";
      row["badge_key"] = nullptr;
      row["why"] = nullptr;
    }
    rows.push_back(std::move(row));
  }

  // The running figure includes parked and signed-out rows: three rows with one of each give
  // "running=3 parked=1 signed_out=1". It has to be taken before the rows are moved into the
  // answer.
  const std::string summary =
      fmt::format("running={} parked={} signed_out={}", rows.size(), parked, signed_out_rows);
  if (decisions::log_throttle_allows("sessions", summary)) append_app_log("sessions", summary);
  return json{{"ok", true}, {"empty", kSessionsEmpty}, {"now", now}, {"rows", std::move(rows)}};
}

// Only this function gathers live inputs; the building of the answer takes them as arguments and
// can be run on fixed values.
json running_sessions_view() {
  return running_sessions_answer(daemon_get_json("/dreamer/sessions"), unix_now_secs(), current_vault_dir());
}

}  // namespace tavrin::desktop
