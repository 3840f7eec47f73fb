#include "services/favour_ask/growth_activity.h"

#include <algorithm>
#include <optional>
#include <set>
#include <system_error>

#include "decisions/other_editions/naf_records/map_view.h"
#include "services/registry_index/queries/local_day.h"
#include "text/char_class.h"
#include "text/frontmatter_split.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "utils/files/file_io.h"

namespace tavrin::services {

namespace fs = std::filesystem;

namespace {

// Four digits, "-", two digits, "-", two digits; the values are not checked against a calendar.
bool is_date(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!text::is_ascii_digit(s[i])) return false;
  return true;
}

// Only a regular file is read, opened without blocking, so a FIFO in a map's folder never hangs
// the scan; in the service's guarded vault no link carries the read outside it.
std::optional<std::string> read_text(const fs::path& path) {
  auto text = utils::file_io::read_text(path);
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::vector<fs::path> entries_of(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) out.push_back(it->path());
  return out;
}

// The lines of the frontmatter: the text begins with a "---" line and the frontmatter ends at the
// next one (white space around either ignored). Nothing when there is none.
std::optional<std::vector<std::string_view>> frontmatter_lines(std::string_view text) {
  auto span = text::find_frontmatter(text, text::kHandEditedFrontmatter);
  if (!span) return std::nullopt;
  std::vector<std::string_view> lines;
  std::string_view rest = text.substr(span->frontmatter_begin, span->close - span->frontmatter_begin);
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    lines.push_back(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
  }
  return lines;
}

// The month of a usable "last_scan:" value: quotes and white space off both ends, at least seven
// characters, "YYYY-MM" at the start.
std::optional<std::string> last_scan_month(std::string_view value) {
  value = text::trim(value);
  while (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '"' || value.back() == '\'')) value.remove_suffix(1);
  if (value.size() < 7 || value[4] != '-') return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 5, 6})
    if (!text::is_ascii_digit(value[i])) return std::nullopt;
  return std::string(value.substr(0, 7));
}

// The month of the map's last scan, or else of its first scan; nothing when neither counts.
void add_scan_month(std::string_view map_text, const std::string& first_scan, std::string_view today,
                    std::set<std::string>& months) {
  if (auto lines = frontmatter_lines(map_text)) {
    for (auto line : *lines) {
      if (!line.starts_with("last_scan:")) continue;
      if (auto month = last_scan_month(line.substr(10))) {
        if (*month + "-01" <= today) months.insert(*month);
        return;
      }
      break;  // an unusable value ends the search: the first scan stands in
    }
  }
  if (first_scan <= today) months.insert(first_scan.substr(0, 7));
}

void add_party_months(const fs::path& parties, std::string_view today, std::set<std::string>& months) {
  constexpr std::string_view kDot = " \xC2\xB7 ";  // blank, middle dot, blank
  for (const auto& file : entries_of(parties)) {
    auto text = read_text(file);
    if (!text) continue;
    std::string_view rest = *text;
    while (!rest.empty()) {
      const auto nl = rest.find('\n');
      auto line = rest.substr(0, nl);
      rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (line.size() <= 15 || !line.starts_with("- ")) continue;
      const auto date = line.substr(2, 10);
      if (is_date(date) && line.substr(12, kDot.size()) == kDot && date <= today)
        months.insert(std::string(date.substr(0, 7)));
    }
  }
}

void add_dated_entry_months(const fs::path& dir, std::string_view today, std::set<std::string>& months) {
  for (const auto& entry : entries_of(dir)) {
    const auto name = text::utf8_lossy(entry.filename().native());
    if (name.size() < 10) continue;
    const auto date = std::string_view(name).substr(0, 10);
    if (is_date(date) && date <= today) months.insert(std::string(date.substr(0, 7)));
  }
}

}  // namespace

std::vector<std::string> scan_growth_maps_activity_on(const fs::path& vault, std::string_view today) {
  std::set<std::string> months;
  for (const auto& map : entries_of(vault / "Notes" / "brimlo" / "maps")) {
    auto text = read_text(map / "map.md");
    if (!text) continue;
    auto first_scan = decisions::first_scan_done_date(*text);
    if (!first_scan) continue;
    add_scan_month(*text, *first_scan, today, months);
    add_party_months(map / "parties", today, months);
    add_dated_entry_months(map / "drafts", today, months);
    add_dated_entry_months(map / "campaigns", today, months);
  }
  return {months.begin(), months.end()};
}

std::vector<std::string> scan_growth_maps_activity(const fs::path& vault) {
  return scan_growth_maps_activity_on(vault, today_local_date_text());
}

}  // namespace tavrin::services
