/*
 * Turns a bank's CSV export into breadcrumb entries, one for each row with a readable date and a
 * nonzero amount. transactions_from_csv settles the encoding, looks for the header among the first
 * lines, and then reads each later row through the column indexes kept in Header. Rows may be
 * shorter than the header, so cells are bounds-checked before use. import_transactions_csv wraps
 * this with reading the file and handing the sorted entries to write_breadcrumb_files.
 */
#include "services/importers/transactions/bank_csv.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "decisions/money_round/slugify_ascii.h"
#include "services/importers/breadcrumb_time.h"
#include "services/importers/entry_order.h"
#include "services/importers/transactions/bank_csv_cells.h"
#include "text/case.h"
#include "text/trim.h"
#include "time/time_zone.h"
#include "utils/file_io.h"
#include "utils/utf8.h"

namespace tavrin::services::importers {
namespace {

// Header cells are lower-cased before they are compared, so a name added to these lists must be
// lower case to match.
constexpr std::array<std::string_view, 21> kDateNames = {
    "started date",   "completed date", "transaction date", "booking date", "date",
    "datum",          "bokföringsdag",  "transaktionsdag",  "kirjauspäivä", "maksupäivä",
    "tapahtumapäivä", "päivämäärä",     "arvopäivä",        "buchungstag",  "buchungsdatum",
    "boekdatum",      "fecha",          "date d'opération", "dato",         "bokført",
    "kuupäev"};
// The order matters: read_header walks this list, so it decides how the parts are joined in the
// entry text. With the columns "Reference" and "Payee" the payee comes first, wherever the columns
// stand in the file.
constexpr std::array<std::string_view, 26> kDescriptionNames = {
    "description", "merchant",         "payee",     "counterparty", "name",         "text",     "beskrivning",
    "mottagare",   "saaja/maksaja",    "saaja",     "maksaja",      "selite",       "viesti",   "message",
    "reference",   "verwendungszweck", "empfänger", "omschrijving", "naam",         "concepto", "libellé",
    "tekst",       "beskrivelse",      "selgitus",  "rubrik",       "specifikation"};
constexpr std::array<std::string_view, 9> kTimeNames = {"time", "tid",  "aika",  "kellonaika", "uhrzeit",
                                                        "tijd", "hora", "heure", "kellaaeg"};
constexpr std::array<std::string_view, 11> kAmountNames = {"amount", "belopp", "määrä",      "summa",
                                                           "betrag", "bedrag", "importe",    "montant",
                                                           "beløb",  "beløp",  "summa (eur)"};
constexpr std::array<std::string_view, 6> kDebitNames = {"debit", "paid out", "money out",
                                                         "uttag", "veloitus", "soll"};
constexpr std::array<std::string_view, 6> kCreditNames = {"credit",     "paid in", "money in",
                                                          "insättning", "hyvitys", "haben"};
constexpr std::array<std::string_view, 6> kCurrencyNames = {"currency", "valuta", "valuutta",
                                                            "währung",  "moneda", "devise"};
// Exports may open with lines such as an account summary, so the header is searched for at indexes
// 0 to 14.
constexpr std::size_t kHeaderSearchLines = 15;

// Column positions found in the header line. A date column is required, and at least one of
// amount, debit and credit is set; the rest may be missing and `descriptions` may be empty.
struct Header {
  char delimiter = ',';
  std::size_t line = 0;
  std::size_t date = 0;
  std::vector<std::size_t> descriptions;
  std::optional<std::size_t> time, amount, debit, credit, currency;
};

std::optional<Header> read_header(std::string_view line, std::size_t index) {
  Header h;
  // Taken from the candidate line itself, so earlier lines with other separators do not influence
  // it.
  h.delimiter = csv_delimiter(line);
  h.line = index;
  std::vector<std::string> cells = split_csv_line(line, h.delimiter);
  for (auto& cell : cells) cell = text::to_lower(cell);
  auto date = find_header_column(cells, kDateNames);
  h.amount = find_header_column(cells, kAmountNames);
  h.debit = find_header_column(cells, kDebitNames);
  h.credit = find_header_column(cells, kCreditNames);
  // This is what tells the header from the lines above it: without a date and some amount column
  // the line is rejected and the search moves on.
  if (!date || (!h.amount && !h.debit && !h.credit)) return std::nullopt;
  h.date = *date;
  h.time = find_header_column(cells, kTimeNames);
  // One column must not serve as both date and time. A time inside the date cell is picked up by
  // row_date_time anyway.
  if (h.time == h.date) h.time.reset();
  h.currency = find_header_column(cells, kCurrencyNames);
  for (std::string_view name : kDescriptionNames) {
    // Needs an exact match and stops at the first cell, so of two columns with the same heading
    // only the left one is used.
    auto it = std::find(cells.begin(), cells.end(), name);
    if (it == cells.end()) continue;
    const auto at = static_cast<std::size_t>(it - cells.begin());
    if (std::find(h.descriptions.begin(), h.descriptions.end(), at) == h.descriptions.end())
      h.descriptions.push_back(at);
  }
  return h;
}

// Each Latin-1 byte is the code point of the same number, so bytes from 0x80 up become two UTF-8
// bytes. 0xE4 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x24 = 0xA4, which is "ä". The loop variable is
// unsigned because a signed char would make those bytes negative and pass the ASCII test.
std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// The lines are views into `text`, which must outlive them. Empty lines in the middle are kept,
// but a final newline adds no empty line after it: "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    const auto nl = text.find('\n', start);
    std::string_view line =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (nl == std::string_view::npos) {
      if (!line.empty()) lines.push_back(line);
      break;
    }
    lines.push_back(line);
    start = nl + 1;
  }
  return lines;
}

// An empty `time` means the row gave only a date, which is not the same as midnight.
struct RowTime {
  timefmt::Date date;
  std::optional<std::pair<int, int>> time;
};

std::optional<RowTime> row_date_time(const std::vector<std::string>& cells, const Header& h) {
  static const std::string kEmpty;
  // Returns a reference, with a static empty string for a missing cell, because `date_text` is a
  // view into the result and would dangle on a temporary.
  auto cell = [&](std::optional<std::size_t> i) -> const std::string& {
    return i && *i < cells.size() ? cells[*i] : kEmpty;
  };
  std::string_view date_text = cell(h.date);
  std::optional<std::string_view> time_text;
  if (date_text.size() > 8) {
    // The search starts at index 8 so that spaces within a date's first eight characters do not
    // split it. "2024-03-05T09:30" splits at index 10, and "20240305 09:30" at index 8.
    const auto at = date_text.find_first_of("T ", 8);
    if (at != std::string_view::npos) {
      time_text = text::trim(date_text.substr(at + 1));
      date_text = date_text.substr(0, at);
    }
  }
  auto date = parse_bank_date(date_text);
  if (!date) return std::nullopt;
  RowTime row{*date, std::nullopt};
  if (time_text) row.time = parse_time_of_day(*time_text);
  // The time column is used only when the date cell gave no readable time.
  if (!row.time && h.time) row.time = parse_time_of_day(cell(h.time));
  return row;
}

// "%Y-%m-%d" of a date of years 0 to 9999 (what the date formats can give).
std::string date_text(const timefmt::Date& d) {
  char text[10] = {static_cast<char>('0' + d.year / 1000 % 10),
                   static_cast<char>('0' + d.year / 100 % 10),
                   static_cast<char>('0' + d.year / 10 % 10),
                   static_cast<char>('0' + d.year % 10),
                   '-',
                   static_cast<char>('0' + d.month / 10),
                   static_cast<char>('0' + d.month % 10),
                   '-',
                   static_cast<char>('0' + d.day / 10),
                   static_cast<char>('0' + d.day % 10)};
  // The array has no terminating zero, so its length is passed along.
  return std::string(text, sizeof text);
}

// The value with two decimals, halves to even on the exact binary value (as "{:.2f}").
void append_two_decimals(std::string& out, double value) {
  char buffer[64];
  // to_chars ignores the locale, so the separator is a point. A value such as 1e100 needs more
  // than 64 characters and reports an error; fmt then formats it into a string that can grow.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  if (ec == std::errc())
    out.append(buffer, end);
  else
    out += fmt::format("{:.2f}", value);
}

// Tries the amount column first, then debit, then credit; a cell that yields no number lets the
// next column have its turn. The sign of an amount is kept, while a debit is forced negative and a
// credit positive, so a debit of either 12.50 or -12.50 gives -12.5.
std::optional<double> row_amount(const std::vector<std::string>& cells, const Header& h) {
  auto cell = [&](std::size_t i) -> std::string_view {
    return i < cells.size() ? std::string_view(cells[i]) : "";
  };
  if (h.amount)
    if (auto v = parse_amount(cell(*h.amount))) return v;
  if (h.debit)
    if (auto v = parse_amount(cell(*h.debit))) return -std::fabs(*v);
  if (h.credit)
    if (auto v = parse_amount(cell(*h.credit))) return std::fabs(*v);
  return std::nullopt;
}

}  // namespace

LocalInstant local_wall_instant(const timefmt::DateTime& wall) {
  return local_wall_instant(timefmt::TimeZone::local(), wall);
}

// Turns a wall clock time into UTC seconds by subtracting the zone's offset: 09:30 at an offset of
// 3600 becomes 08:30 UTC. A time that occurs twice when the clock goes back takes the offset of
// its earlier occurrence.
LocalInstant local_wall_instant(const timefmt::TimeZone& zone, const timefmt::DateTime& wall) {
  const auto resolved = zone.resolve(wall);
  int offset = 0;
  if (resolved.kind == timefmt::LocalKind::nonexistent) {
    // Offset 0 would put the row hours away; the clock still showed the old offset.
    offset = zone.offset_at(timefmt::Instant{resolved.earliest.seconds - 1, 0});
  } else {
    offset = zone.offset_at(resolved.earliest);
  }
  return {timefmt::to_instant(wall).seconds - offset, offset};
}

std::expected<std::vector<BreadcrumbEntry>, std::string> transactions_from_csv(
    std::string_view bytes, const std::string& account_name) {
  // A byte order mark would otherwise stick to the first header cell and keep its name from
  // matching.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::string decoded;
  if (!utils::is_valid_utf8(bytes)) decoded = latin1_to_utf8(bytes);
  // `decoded` stays empty when the bytes are valid UTF-8 already. The lines point into one of the
  // two buffers, so both must stay in place until the rows are read.
  const auto lines = split_lines(decoded.empty() ? bytes : std::string_view(decoded));

  std::optional<Header> header;
  for (std::size_t i = 0; i < lines.size() && i < kHeaderSearchLines && !header; ++i)
    header = read_header(lines[i], i);
  if (!header)
    return std::unexpected(
        std::string("No header row with a date and an amount: is this a bank's CSV export?"));

  const std::string account = transactions_account(account_name);
  const std::string day_account = account + " · day";
  const auto zone = timefmt::TimeZone::local();
  std::vector<BreadcrumbEntry> entries;
  entries.reserve(lines.size() - header->line);
  for (std::size_t i = header->line + 1; i < lines.size(); ++i) {
    const auto cells = split_csv_line(lines[i], header->delimiter);
    auto when = row_date_time(cells, *header);
    // Rows without a readable date, such as blank lines or totals, are passed over and do not fail
    // the import.
    if (!when) continue;
    auto amount = row_amount(cells, *header);
    if (!amount || *amount == 0.0) continue;
    // A row without a time is placed at local midnight.
    const timefmt::DateTime wall{when->date, when->time ? when->time->first : 0,
                                 when->time ? when->time->second : 0, 0, 0};
    const LocalInstant local = local_wall_instant(zone, wall);
    BreadcrumbEntry& entry = entries.emplace_back();
    entry.ts = local.ts;
    entry.source = "Transactions";
    // The suffix marks rows whose midnight only fills in for a missing time.
    entry.source_detail = when->time ? account : day_account;
    entry.date = date_text(when->date);
    // The direction goes into the word and the number is printed without a sign: -12.5 in EUR with
    // the description "Shop" reads "Paid 12.50 EUR: Shop".
    entry.text = *amount < 0 ? "Paid " : "Received ";
    append_two_decimals(entry.text, std::fabs(*amount));
    if (header->currency && *header->currency < cells.size() && !cells[*header->currency].empty())
      entry.text.append(" ").append(cells[*header->currency]);
    entry.text += ": ";
    // Tracks whether a part has been written, so empty cells leave no stray separators.
    bool first = true;
    for (std::size_t col : header->descriptions) {
      if (col >= cells.size()) continue;
      std::string part = collapse_white_space(cells[col]);
      if (part.empty()) continue;
      if (!first) entry.text += " · ";
      entry.text += part;
      first = false;
    }
    entry.tz = utc_offset_text(local.offset_seconds);
  }
  sort_entries_by_ts(entries);
  return entries;
}

// A blank name becomes "account". Both the entries' source_detail and the folder name go through
// here, so they agree on the fallback.
std::string transactions_account(std::string_view account_name) {
  std::string account(text::trim(account_name));
  return account.empty() ? std::string("account") : account;
}

ImportResult import_transactions_csv(const models::BreadcrumbSource& source, const std::string& path,
                                     const std::string& account_name,
                                     const std::filesystem::path& registry_dir,
                                     const std::filesystem::path& notes_dir) {
  auto bytes = utils::file_io::read_text(path);
  if (!bytes) return std::unexpected(fmt::format("Could not read {}: {}", path, bytes.error().outermost()));
  auto entries = transactions_from_csv(*bytes, account_name);
  if (!entries) return std::unexpected(entries.error());
  // This path accumulates, so a later export that overlaps an earlier one does not store the same
  // row twice. A file with a header but no usable rows returns 0 and writes nothing.
  return write_breadcrumb_files(
      *entries, {}, source, registry_dir, notes_dir,
      "transactions/" + decisions::slugify_ascii(transactions_account(account_name)));
}

}  // namespace tavrin::services::importers
