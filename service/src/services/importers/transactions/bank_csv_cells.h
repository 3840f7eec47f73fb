// The cell-level readers of bank CSV exports: lines and delimiters, header columns, dates,
// times of day and amounts, in the many forms banks write them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "time/civil.h"

namespace tavrin::services::importers {

// The delimiter of a line: the most frequent of ';', '\t' and ','; on equal counts the later of
// the three, so a line with none of them gets ','.
char csv_delimiter(std::string_view line);

// The cells of one line: double quotes open and close quoted text ("" inside is one quote), the
// delimiter outside quotes ends a cell; each cell is trimmed of surrounding white space.
std::vector<std::string> split_csv_line(std::string_view line, char delimiter);

// The same cells as views, for reading many lines without copying: a cell without quotes is a
// slice of `line`, a quoted one is unquoted into `scratch`. The views hold while `line` lives
// and `scratch` is not touched; both `scratch` and `cells` are reused from line to line.
void split_csv_cells(std::string_view line, char delimiter, std::string& scratch,
                     std::vector<std::string_view>& cells);

// The column whose lower-cased header equals one of `names` (tried in order, leftmost cell
// first); failing that, the first that contains one of them. Header cells are given lower-cased.
std::optional<std::size_t> find_header_column(std::span<const std::string> lower_cells,
                                              std::span<const std::string_view> names);

// How the slash dates of one file are read: row by row, or all day first or all month first.
enum class SlashDateOrder { by_row, day_first, month_first };

// A date in the first of "%Y-%m-%d", "%Y/%m/%d", "%d.%m.%Y", "%d.%m.%y", "%Y%m%d" that matches
// the whole text, else a slash date in the given order; by row, "%m/%d/%Y" when the first part is
// at most 12 and the second above 12, else "%d/%m/%Y". "%y" puts 69-99 in the 1900s and 00-68 in
// the 2000s, as POSIX does.
std::optional<timefmt::Date> parse_bank_date(std::string_view text,
                                             SlashDateOrder order = SlashDateOrder::by_row);

// Collects a file's slash dates, so a US file's 03/04 is read as 4 March because another of its
// rows says 03/25: a part above 12 shows which one is the day.
class SlashDateVote {
 public:
  void add(std::string_view date_text);
  // Month first when only month-first dates were seen; day first when only day-first ones or
  // none; row by row when the file holds both.
  SlashDateOrder order() const;

 private:
  bool day_first_ = false;
  bool month_first_ = false;
};

// Hour and minute of "14:30", "14.30", "14:30:00" or "9:05Z"; none for "9:5" or "1430".
std::optional<std::pair<int, int>> parse_time_of_day(std::string_view text);

// A signed amount from texts such as "1 234,56", "1.234,56 kr", "1,234.56", "(12.50)",
// "12.50-" or "−7"; none when no number can be read.
std::optional<double> parse_amount(std::string_view text);

// Inner runs of white space as one blank.
std::string collapse_white_space(std::string_view text);
// The same, appended to `out`.
void append_collapsed_white_space(std::string& out, std::string_view text);

}  // namespace tavrin::services::importers
