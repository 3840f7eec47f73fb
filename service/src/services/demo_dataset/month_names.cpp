/*
 * Recognises month names and picks among them by plain byte comparison. That works because an
 * accepted name has a fixed width with the year first, so byte order is also date order.
 */
#include "services/demo_dataset/month_names.h"

#include <system_error>

namespace tavrin::services::demo {
namespace fs = std::filesystem;
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view without_md(std::string_view name) {
  if (name.ends_with(".md")) name.remove_suffix(3);
  return name;
}

}  // namespace

bool is_year_month_name(std::string_view name) {
  // The length test comes first and keeps the fixed positions read below within the name.
  if (name.size() != 7 || name[4] != '-') return false;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u})
    if (!is_digit(name[i])) return false;
  const int month = (name[5] - '0') * 10 + (name[6] - '0');
  return month >= 1 && month <= 12;
}

std::size_t count_month_entries(const fs::path& folder) {
  std::size_t count = 0;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::string_view name = it->path().filename().native();
    while (name.ends_with(".md")) name.remove_suffix(3);
    if (is_year_month_name(name)) ++count;
  }
  return count;
}

std::optional<std::string> latest_year_month(std::span<const std::string> names) {
  std::optional<std::string> best;
  for (const auto& name : names) {
    const auto month = without_md(name);
    // The name is checked before it is compared, so 2025-13 cannot win over 2025-01. On equal
    // months the first one found stays.
    if (is_year_month_name(month) && (!best || month > *best)) best = std::string(month);
  }
  return best;
}

}  // namespace tavrin::services::demo
