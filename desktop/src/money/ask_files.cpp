/*
 * Turns an ask from the page into a Markdown file in the asks folder and then hands its text to
 * the money round. money_ask_body drives it: it settles the stamp, takes either the catch-up path
 * or the ordinary one, writes the file and only then calls send_ask_to_round. The file is written
 * first so that the ask stays on disk when the round can't be reached. The body of the file and
 * the message to the round come from the same text function with the same arguments, so the two
 * agree.
 */
#include "money/ask_files.h"

#include <algorithm>

#include <fmt/format.h>

#include "decisions/money_round/ask_text.h"
#include "decisions/money_round/books_folders.h"
#include "desktop/app_log.h"
#include "money/money_files.h"
#include "money/round_client.h"
#include "text/trim.h"
#include "time/rfc3339.h"

namespace tavrin::desktop::money {
namespace {

namespace fs = std::filesystem;

// How many seconds past a taken stamp are tried before giving up.
constexpr int kStampTries = 120;

// Control characters go first, then double quotes become apostrophes, so that the only double
// quotes left are the outer pair: said "yes" gives "said 'yes'".
std::string quoted_verb(std::string_view verb) {
  std::string v = one_line_value(verb);
  std::ranges::replace(v, '"', '\'');
  return "\"" + v + "\"";
}

std::vector<std::string> change_ids(const std::vector<SkillChange>& changes) {
  std::vector<std::string> ids;
  for (const SkillChange& c : changes) ids.push_back(c.id);
  return ids;
}

std::string catch_up_text(const CatchUp& offer, decisions::RoundMode mode) {
  return decisions::catch_up_ask_text(change_ids(offer.reshape), change_ids(offer.fetch),
                                      mode == decisions::RoundMode::reports);
}

// The set's rows whose id was asked for, in file order and then row order.
std::vector<decisions::MoneyRow> selected_rows(const std::vector<std::string>& ids) {
  // An id found in no file is dropped without an error, and a file that can't be read is skipped,
  // so the result can be shorter than `ids`.
  std::vector<decisions::MoneyRow> out;
  if (ids.empty()) return out;
  const fs::path folder = money_file_path(decisions::BooksEntry::Rows);
  for (const std::string& name : list_markdown_names(folder)) {
    const auto text = read_money_file(folder / name);
    if (!text) continue;
    for (decisions::MoneyRow& row : decisions::parse_money_row(*text))
      if (std::ranges::find(ids, row.id) != ids.end()) out.push_back(std::move(row));
  }
  return out;
}

}  // namespace

std::optional<std::string> write_ask_file(std::string_view stamp, std::int64_t now, std::string_view text) {
  const fs::path folder = money_file_path(decisions::BooksEntry::Asks);
  // Needs a stamp of the 17-character form: 2026-05-01-120000 is cut into 2026-05-01T12:00:00Z.
  // is_ask_stamp checks only digits and dashes, so the parse can still fail here.
  const auto base = timefmt::parse_rfc3339_secs(fmt::format(
      "{}T{}:{}:{}Z", stamp.substr(0, 10), stamp.substr(11, 2), stamp.substr(13, 2), stamp.substr(15, 2)));
  std::string name(stamp);
  for (int i = 1; i <= kStampTries; ++i) {
    // An error ends the search, true means the file was written, and false means the name is taken
    // and the next second is tried.
    auto written = write_new_books_file(folder / (name + ".md"), text);
    if (!written) return "asks/: " + written.error().to_string();
    if (*written) return std::nullopt;
    // Counted from the fixed base, not from the last name: 120000 is followed by 120001, then
    // 120002.
    name = ask_stamp_at(base.value_or(now) + i);
  }
  return fmt::format("asks/: no free name within {} seconds of {}", kStampTries, stamp);
}

bool is_ask_stamp(std::string_view text) {
  // The stamp becomes a file name, so slashes, dots and anything else but ASCII digits and the
  // three dashes are refused.
  if (text.size() != 17) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 4 || i == 7 || i == 10;
    if (dash ? text[i] != '-' : (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

std::string ask_stamp_at(std::int64_t secs) {
  const std::string t = utc_civil_text(secs);  // YYYY-MM-DDTHH:MM:SSZ
  return fmt::format("{}-{}{}{}", t.substr(0, 10), t.substr(11, 2), t.substr(14, 2), t.substr(17, 2));
}

std::string one_line_value(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, because a plain char may be signed and bytes from 0x80 up would then compare as
    // below 0x20 and be blanked.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      out += ' ';
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out += ' ';  // U+0080 to U+009F, NEL among them
      // Skips the second byte, so the two-byte character becomes one blank. Other characters led
      // by 0xC2, such as the middle dot (C2 B7), are copied whole.
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string ordinary_ask_file(std::string_view asked_at, const AskRequest& ask,
                              const std::vector<decisions::MoneyRow>& selected) {
  std::string out =
      fmt::format("---\nstatus: open\nasked_at: {}\nverb: {}\n", asked_at, quoted_verb(ask.verb));
  if (ask.period && !ask.period->empty()) out += fmt::format("period: {}\n", one_line_value(*ask.period));
  if (ask.group && !ask.group->empty()) {
    if (ask.verb == "said about a payment")
      out += fmt::format("item: {}\n", one_line_value(*ask.group));
    else
      out += fmt::format("group: \"{}\"\n", one_line_value(*ask.group));
  }
  if (!selected.empty()) {
    out += "rows:\n";
    for (const decisions::MoneyRow& row : selected) out += fmt::format("  - {}\n", one_line_value(row.id));
  }
  out += "---\n\n";
  return out + decisions::money_ask_text(ask.verb, selected, ask.group, ask.words) + "\n";
}

std::string catch_up_ask_file(std::string_view asked_at, const CatchUp& offer, decisions::RoundMode mode) {
  std::vector<std::string> answered = change_ids(offer.reshape);
  const std::vector<std::string> fetch = change_ids(offer.fetch);
  // In mode reports the fetch ids are left out of the answered list, though catch_up_text still
  // receives them.
  if (mode == decisions::RoundMode::all) answered.insert(answered.end(), fetch.begin(), fetch.end());
  return fmt::format(
      "---\nstatus: open\nasked_at: {}\nverb: \"catch up\"\nmode: {}\nrelease: {}\nskill_changes: "
      "{}\n---\n\n{}\n",
      asked_at, mode == decisions::RoundMode::reports ? "reports" : "all", one_line_value(offer.release),
      one_line_value(fmt::format("{}", fmt::join(answered, ", "))), catch_up_text(offer, mode));
}

std::optional<std::string> money_ask_body(const AskRequest& ask) {
  const auto now = static_cast<std::int64_t>(unix_now_secs());
  const std::string asked_at = utc_civil_text(now);
  const std::string stamp = ask.stamp && is_ask_stamp(*ask.stamp) ? *ask.stamp : ask_stamp_at(now);

  if (ask.catch_up) {
    const std::string& choice = *ask.catch_up;
    // Handled before the offer is read, since a put-off release is not offered and "again" has to
    // work just then.
    if (choice == "again") {
      clear_put_off_releases();
      return std::nullopt;
    }
    const auto offer = catch_up_offer(true, false, true);
    if (!offer) return "there is nothing new to catch up on";
    if (choice == "later") {
      put_off_release(offer->release);
      return std::nullopt;
    }
    const auto mode = decisions::parse_round_mode(choice);
    if (!mode) return choice + " is not a catch-up choice";
    if (auto failed = write_ask_file(stamp, now, catch_up_ask_file(asked_at, *offer, *mode))) return failed;
    return send_ask_to_round(catch_up_text(*offer, *mode));
  }

  // Only the exact verb "said" needs words; this check comes before any file is written.
  if (ask.verb == "said" && (!ask.words || text::trim(*ask.words).empty())) return "nothing was said";
  const std::vector<decisions::MoneyRow> rows = selected_rows(ask.rows);
  if (auto failed = write_ask_file(stamp, now, ordinary_ask_file(asked_at, ask, rows))) return failed;
  return send_ask_to_round(decisions::money_ask_text(ask.verb, rows, ask.group, ask.words));
}

}  // namespace tavrin::desktop::money
