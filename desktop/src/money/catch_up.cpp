/*
 * Finds the changes listed in the money skill's text that are neither done nor already asked for,
 * and bundles them into one offer. catch_up_offer gathers the texts from disk, and catch_up_from
 * decides from those texts and the list of put-off releases. That list is held in memory behind a
 * mutex, so it starts empty with each run of the program.
 */
#include "money/catch_up.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

#include "decisions/i18n/catalog_table.h"
#include "decisions/money_round/books_folders.h"
#include "decisions/money_round/money_text.h"
#include "decisions/money_round/round_file.h"
#include "desktop/app_paths.h"
#include "money/money_files.h"
#include "text/char_class.h"
#include "text/trim.h"

namespace tavrin::desktop::money {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBlockBegin = "<!-- skill-changes: begin -->";
constexpr std::string_view kBlockEnd = "<!-- skill-changes: end -->";
// The UTF-8 form of the middle dot is two bytes long, so cutting past it must use its size, not 1.
constexpr std::string_view kMiddleDot = "\xC2\xB7";

// Guards put_off_list; each function that touches the list takes this lock first.
std::mutex put_off_lock;
std::vector<std::string> put_off_list;

bool is_dotted_version(std::string_view text) {
  if (text.empty()) return false;
  // Each part needs at least one digit and nothing else, so "0.2.0" passes while "0..2" and "v1"
  // do not.
  for (std::string_view part : decisions::split_on(text, '.'))
    if (part.empty() || !std::ranges::all_of(part, text::is_ascii_digit)) return false;
  return true;
}

// Two whole numbers written in digits, however long.
int compare_numbers(std::string_view a, std::string_view b) {
  while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
  while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
  // With leading zeros gone, more digits means a larger number, and equal lengths compare as text.
  // Nothing is converted to an integer, so long numbers cannot overflow.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

std::vector<std::string_view> split_on_middle_dots(std::string_view text) {
  std::vector<std::string_view> fields;
  for (;;) {
    const auto at = text.find(kMiddleDot);
    fields.push_back(text::trim(text.substr(0, at)));
    // The field is pushed before this test, so text after the last dot counts and the result holds
    // at least one field.
    if (at == std::string_view::npos) return fields;
    text.remove_prefix(at + kMiddleDot.size());
  }
}

// Takes a line like "- `some-id` · fetch · 0.2.0 · What is new" and returns nothing for any other
// shape.
std::optional<SkillChange> skill_change_line(std::string_view raw) {
  std::string_view line = text::trim(raw);
  if (!line.starts_with("- `")) return std::nullopt;
  line.remove_prefix(3);
  const auto close = line.find('`');
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view id = text::trim(line.substr(0, close));
  if (id.empty()) return std::nullopt;
  const auto fields = split_on_middle_dots(line.substr(close + 1));
  // The text after the closing backtick starts with a dot, so field 0 must be empty; kind, release
  // and text follow at 1, 2 and 3.
  if (fields.size() < 4 || !fields[0].empty()) return std::nullopt;
  SkillChange change;
  if (fields[1] == "reshape")
    change.kind = SkillChangeKind::reshape;
  else if (fields[1] == "fetch")
    change.kind = SkillChangeKind::fetch;
  else
    return std::nullopt;
  if (!is_dotted_version(fields[2])) return std::nullopt;
  change.id = std::string(id);
  change.release = std::string(fields[2]);
  // The description may contain middle dots itself, so the remaining fields are joined again with
  // the same separator.
  for (std::size_t i = 3; i < fields.size(); ++i) {
    if (i > 3) change.text += " \xC2\xB7 ";
    change.text += fields[i];
  }
  return change;
}

// Whether an earlier catch-up ask already covers the change.
bool covered_by(const decisions::RoundFile& ask, const SkillChange& change) {
  const auto order = compare_releases(ask.release, change.release);
  // An ask covers a change only when both releases can be compared and the ask's is the same or
  // later.
  if (!order || *order < 0) return false;
  // An ask that names no ids covers each change up to its release. One with ids covers those, and
  // in reports mode also the fetch changes it does not name.
  return ask.skill_changes.empty() ||
         std::ranges::find(ask.skill_changes, change.id) != ask.skill_changes.end() ||
         (ask.mode == decisions::RoundMode::reports && change.kind == SkillChangeKind::fetch);
}

}  // namespace

std::vector<SkillChange> skill_changes_block(std::string_view skill_text) {
  const auto begin = skill_text.find(kBlockBegin);
  if (begin == std::string_view::npos) return {};
  const std::string_view after = skill_text.substr(begin + kBlockBegin.size());
  const auto end = after.find(kBlockEnd);
  // Without the closing marker the block is ignored altogether, so the rest of the text is not
  // read as changes.
  if (end == std::string_view::npos) return {};
  std::vector<SkillChange> changes;
  for (std::string_view line : decisions::split_on(after.substr(0, end), '\n'))
    if (auto change = skill_change_line(line)) changes.push_back(std::move(*change));
  return changes;
}

std::optional<int> compare_releases(std::string_view a, std::string_view b) {
  if (!is_dotted_version(a) || !is_dotted_version(b)) return std::nullopt;
  const auto pa = decisions::split_on(a, '.');
  const auto pb = decisions::split_on(b, '.');
  for (std::size_t i = 0; i < pa.size() && i < pb.size(); ++i)
    if (const int c = compare_numbers(pa[i], pb[i]); c != 0) return c;
  // When the shared parts are equal the longer release is the later one: "0.2" comes before
  // "0.2.0". Parts compare as numbers, so "0.10" is later than "0.9".
  if (pa.size() == pb.size()) return 0;
  return pa.size() < pb.size() ? -1 : 1;
}

std::optional<CatchUp> catch_up_from(const CatchUpSources& sources, const std::vector<std::string>& put_off) {
  const std::vector<std::string> done =
      sources.round ? decisions::read_skill_changes(*sources.round) : std::vector<std::string>{};
  std::vector<decisions::RoundFile> asked;
  // An ask that cannot be read covers nothing.
  for (const std::string& ask : sources.asks)
    if (auto read = decisions::read_round_file(ask)) asked.push_back(std::move(*read));

  std::vector<SkillChange> left;
  for (SkillChange& change :
       sources.skill ? skill_changes_block(*sources.skill) : std::vector<SkillChange>{}) {
    // Done changes are matched by id alone, whatever their release.
    if (std::ranges::find(done, change.id) != done.end()) continue;
    if (std::ranges::any_of(asked, [&](const decisions::RoundFile& ask) { return covered_by(ask, change); }))
      continue;
    left.push_back(std::move(change));
  }
  if (left.empty()) return std::nullopt;
  // Points into left, so left must not change until the release has been copied into the offer.
  const SkillChange* newest = &left.front();
  for (const SkillChange& change : left)
    if (compare_releases(change.release, newest->release) > 0) newest = &change;
  // Only the newest release is looked up. Once a later one appears, the offer returns and includes
  // the older changes that were put off with it.
  if (std::ranges::find(put_off, newest->release) != put_off.end()) return std::nullopt;

  CatchUp offer;
  offer.release = newest->release;
  // Moves the changes out, which also empties the string newest points to; offer.release is
  // therefore set first.
  for (SkillChange& change : left)
    (change.kind == SkillChangeKind::reshape ? offer.reshape : offer.fetch).push_back(std::move(change));
  return offer;
}

std::optional<CatchUp> catch_up_offer(bool enabled, bool held, bool respect_put_off) {
  // Returns before any file is read.
  if (!enabled || held) return std::nullopt;
  CatchUpSources sources;
  const fs::path asks = money_file_path(decisions::BooksEntry::Asks);
  for (const std::string& name : list_markdown_names(asks)) {
    auto text = read_money_file(asks / name);
    if (text && decisions::front_matter_key_values(*text, "verb") == "catch up")
      sources.asks.push_back(std::move(*text));
  }
  // A missing skill file means no changes and so no offer, while a missing round file only means
  // nothing counts as done.
  sources.skill = read_money_file(current_vault_dir() / ".claude" / "skills" / "money-act" / "SKILL.md");
  sources.round = read_money_file(money_file_path(decisions::BooksEntry::Round));
  // When the put-off list is not to be respected, an empty one is passed, so a release put off
  // earlier is offered again.
  return catch_up_from(sources, respect_put_off ? put_off_releases() : std::vector<std::string>{});
}

// Returns a copy made under the lock, so the caller can go through it while others add to the
// list.
std::vector<std::string> put_off_releases() {
  std::lock_guard hold(put_off_lock);
  return put_off_list;
}

// The same release may be added twice; the list is only searched, so that does not change the
// outcome.
void put_off_release(std::string release) {
  std::lock_guard hold(put_off_lock);
  put_off_list.push_back(std::move(release));
}

void clear_put_off_releases() {
  std::lock_guard hold(put_off_lock);
  put_off_list.clear();
}

// Gives nothing both for an id not listed here and for a listed one whose text the catalogue does
// not have.
std::optional<std::string> catch_up_item_text(const decisions::UiLocale& locale, std::string_view id) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kKnown{{
      {"0.2.0-what-you-own", "catch_up_what_0_2_0_what_you_own"},
      {"0.2.0-late-fees", "catch_up_what_0_2_0_late_fees"},
      {"0.2.0-bills", "catch_up_what_0_2_0_bills"},
  }};
  for (const auto& [known, key] : kKnown)
    if (known == id)
      if (auto text = decisions::i18n_text("money", key, locale)) return std::string(*text);
  return std::nullopt;
}

}  // namespace tavrin::desktop::money
