#include "services/importers/transactions/bank_csv.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <span>

#include "base/error.h"
#include "decisions/money_round/slugify_ascii.h"
#include "services/importers/breadcrumb_time.h"
#include "services/importers/transactions/bank_csv_cells.h"
#include "text/case.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "time/time_zone.h"
#include "utils/files/file_io.h"

namespace tavrin::services::importers {
namespace {

constexpr std::array<std::string_view, 21> kDateNames = {
    "started date",   "completed date", "transaction date", "booking date", "date",
    "datum",          "bokföringsdag",  "transaktionsdag",  "kirjauspäivä", "maksupäivä",
    "tapahtumapäivä", "päivämäärä",     "arvopäivä",        "buchungstag",  "buchungsdatum",
    "boekdatum",      "fecha",          "date d'opération", "dato",         "bokført",
    "kuupäev"};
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
// Card payments a bank refused or took back are listed with their amount but moved no money.
constexpr std::array<std::string_view, 2> kStatusNames = {"state", "status"};
constexpr std::array<std::string_view, 7> kUnpaidStates = {"declined", "reverted", "failed", "cancelled",
                                                           "canceled", "rejected", "refused"};
// Parts of header names that mark a date ("Valutadag", "Valutadatum"): such a column holds no
// currency even when its name contains "valuta".
constexpr std::array<std::string_view, 8> kDateWords = {"dag",  "datum", "date", "päivä",
                                                        "dato", "fecha", "tag",  "kuupäev"};
constexpr std::size_t kHeaderSearchLines = 15;
// A bank's export of years of payments is a few megabytes; the rows are held in memory twice.
constexpr std::size_t kLargestStatement = std::size_t{256} << 20;

struct Header {
  char delimiter = ',';
  std::size_t date = 0;
  std::vector<std::size_t> descriptions;
  std::optional<std::size_t> time, amount, debit, credit, currency, status;
};

// The currency column among the header cells that do not name a date.
std::optional<std::size_t> currency_column(std::vector<std::string> cells, std::size_t date) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const bool dated =
        i == date || std::any_of(kDateWords.begin(), kDateWords.end(), [&](std::string_view word) {
          return cells[i].find(word) != std::string::npos;
        });
    if (dated) cells[i].clear();
  }
  return find_header_column(cells, kCurrencyNames);
}

std::optional<Header> read_header(std::string_view line) {
  Header h;
  h.delimiter = csv_delimiter(line);
  std::vector<std::string> cells = split_csv_line(line, h.delimiter);
  for (auto& cell : cells) cell = text::to_lower(cell);
  auto date = find_header_column(cells, kDateNames);
  h.amount = find_header_column(cells, kAmountNames);
  h.debit = find_header_column(cells, kDebitNames);
  h.credit = find_header_column(cells, kCreditNames);
  if (!date || (!h.amount && !h.debit && !h.credit)) return std::nullopt;
  h.date = *date;
  h.time = find_header_column(cells, kTimeNames);
  if (h.time == h.date) h.time.reset();
  h.currency = currency_column(cells, h.date);
  for (std::string_view name : kStatusNames) {
    auto it = std::find(cells.begin(), cells.end(), name);
    if (it != cells.end()) {
      h.status = static_cast<std::size_t>(it - cells.begin());
      break;
    }
  }
  for (std::string_view name : kDescriptionNames) {
    auto it = std::find(cells.begin(), cells.end(), name);
    if (it == cells.end()) continue;
    const auto at = static_cast<std::size_t>(it - cells.begin());
    if (std::find(h.descriptions.begin(), h.descriptions.end(), at) == h.descriptions.end())
      h.descriptions.push_back(at);
  }
  return h;
}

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

// The records of a CSV text one at a time: a line feed inside double quotes belongs to its cell,
// so a quoted description written over two lines keeps its row. A '\r' before the ending '\n' is
// dropped; a last piece without a newline counts when it holds something. A quote that never
// closes would swallow the rest of the file, so such a record ends at its own line instead.
class RecordReader {
 public:
  explicit RecordReader(std::string_view text) : text_(text) {}

  std::optional<std::string_view> next() {
    if (pos_ >= text_.size()) return std::nullopt;
    std::size_t end = pos_;
    bool quoted = false;
    for (; end < text_.size(); ++end) {
      const char c = text_[end];
      if (c == '"') quoted = !quoted;
      if (c == '\n' && !quoted) break;
    }
    if (quoted) {
      end = text_.find('\n', pos_);
      if (end == std::string_view::npos) end = text_.size();
    }
    std::string_view record = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    if (record.ends_with('\r')) record.remove_suffix(1);
    return record;
  }

  // The number of records still to come, at most.
  std::size_t remaining() const {
    if (pos_ >= text_.size()) return 0;
    return static_cast<std::size_t>(
               std::count(text_.begin() + static_cast<std::ptrdiff_t>(pos_), text_.end(), '\n')) +
           1;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

struct RowTime {
  timefmt::Date date;
  std::optional<std::pair<int, int>> time;
};

std::string_view cell_at(std::span<const std::string_view> cells, std::size_t i) {
  return i < cells.size() ? cells[i] : std::string_view();
}

// The date part of a date cell, and the time written after it, if any.
std::pair<std::string_view, std::optional<std::string_view>> split_date_cell(std::string_view date_text) {
  if (date_text.size() > 8) {
    const auto at = date_text.find_first_of("T ", 8);
    if (at != std::string_view::npos) return {date_text.substr(0, at), text::trim(date_text.substr(at + 1))};
  }
  return {date_text, std::nullopt};
}

std::optional<RowTime> row_date_time(std::span<const std::string_view> cells, const Header& h,
                                     SlashDateOrder order) {
  auto [date_text, time_text] = split_date_cell(cell_at(cells, h.date));
  auto date = parse_bank_date(date_text, order);
  if (!date) return std::nullopt;
  RowTime row{*date, std::nullopt};
  if (time_text) row.time = parse_time_of_day(*time_text);
  if (!row.time && h.time) row.time = parse_time_of_day(cell_at(cells, *h.time));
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
  return std::string(text, sizeof text);
}

// The value with two decimals, halves to even on the exact binary value (as "{:.2f}").
void append_two_decimals(std::string& out, double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  if (ec == std::errc())
    out.append(buffer, end);
  else
    out += fmt::format("{:.2f}", value);
}

std::optional<double> row_amount(std::span<const std::string_view> cells, const Header& h) {
  if (h.amount)
    if (auto v = parse_amount(cell_at(cells, *h.amount))) return v;
  if (h.debit)
    if (auto v = parse_amount(cell_at(cells, *h.debit))) return -std::fabs(*v);
  if (h.credit)
    if (auto v = parse_amount(cell_at(cells, *h.credit))) return std::fabs(*v);
  return std::nullopt;
}

// The zone's answers for the hours of one day at a time: a statement holds many rows of a day,
// and through an hour that no clock change touches every wall time has the same offset.
class DayOffsets {
 public:
  explicit DayOffsets(timefmt::TimeZone zone) : zone_(std::move(zone)) {}

  LocalInstant at(const timefmt::DateTime& wall) {
    if (wall.date != day_) {
      day_ = wall.date;
      hours_.fill(kUnknown);
    }
    int& offset = hours_[static_cast<std::size_t>(wall.hour)];
    if (offset == kUnknown) offset = steady_offset(wall);
    if (offset == kChanging) return local_wall_instant(zone_, wall);
    return {timefmt::to_instant(wall).seconds - offset, offset};
  }

 private:
  static constexpr int kUnknown = std::numeric_limits<int>::min();
  static constexpr int kChanging = kUnknown + 1;

  // The offset of the whole hour when its first and last second both fall once and at the same
  // offset (no zone changes its offset twice within an hour); else kChanging.
  int steady_offset(const timefmt::DateTime& wall) const {
    const timefmt::DateTime first{wall.date, wall.hour, 0, 0, 0};
    const timefmt::DateTime last{wall.date, wall.hour, 59, 59, 0};
    const auto a = zone_.resolve(first);
    const auto b = zone_.resolve(last);
    if (a.kind != timefmt::LocalKind::unique || b.kind != timefmt::LocalKind::unique) return kChanging;
    const int offset = zone_.offset_at(a.earliest);
    return zone_.offset_at(b.earliest) == offset ? offset : kChanging;
  }

  timefmt::TimeZone zone_;
  timefmt::Date day_{0, 0, 0};
  std::array<int, 24> hours_{};
};

// "Paid 4.50 EUR: Coffee shop · Ref 1" of a row, appended to `out`.
void append_row_text(std::string& out, double amount, std::span<const std::string_view> cells,
                     const Header& h) {
  out += amount < 0 ? "Paid " : "Received ";
  append_two_decimals(out, std::fabs(amount));
  if (h.currency && !cell_at(cells, *h.currency).empty()) out.append(" ").append(cells[*h.currency]);
  out += ": ";
  bool first = true;
  for (std::size_t col : h.descriptions) {
    if (col >= cells.size()) continue;
    const std::size_t mark = out.size();
    if (!first) out += " · ";
    const std::size_t start = out.size();
    append_collapsed_white_space(out, cells[col]);
    if (out.size() == start) {
      out.resize(mark);
      continue;
    }
    first = false;
  }
}

// A row read: its entry's text, handed on without a copy, and what the other fields come from.
struct Row {
  std::string text;
  timefmt::Date date;
  int offset_seconds = 0;
  bool timed = false;
};

// The start of the first byte above 0x7F, or the size: ASCII needs no further UTF-8 check.
std::size_t ascii_prefix(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  return i;
}

}  // namespace

LocalInstant local_wall_instant(const timefmt::DateTime& wall) {
  return local_wall_instant(timefmt::TimeZone::local(), wall);
}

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

Result<std::vector<BreadcrumbEntry>> transactions_from_csv(std::string_view bytes,
                                                           const std::string& account_name,
                                                           ImportTally* tally) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::string decoded;
  if (!text::is_valid_utf8(bytes.substr(ascii_prefix(bytes)))) decoded = latin1_to_utf8(bytes);
  RecordReader lines(decoded.empty() ? bytes : std::string_view(decoded));

  std::optional<Header> header;
  for (std::size_t i = 0; i < kHeaderSearchLines && !header; ++i) {
    const auto line = lines.next();
    if (!line) break;
    header = read_header(*line);
  }
  if (!header)
    return fail(ErrorKind::malformed,
                "No header row with a date and an amount: is this a bank's CSV export?");

  ImportTally own_tally;
  ImportTally& counts = tally ? *tally : own_tally;
  counts.unit = "rows";
  std::string text;  // buffers reused from row to row
  std::string scratch;
  std::vector<std::string_view> cells;

  // The day and month order of slash dates is one for the whole file, decided from all its dates.
  std::vector<std::string_view> records;
  records.reserve(lines.remaining());
  SlashDateVote vote;
  while (const auto line = lines.next()) {
    if (text::trim(*line).empty()) continue;
    records.push_back(*line);
    split_csv_cells(*line, header->delimiter, scratch, cells);
    vote.add(split_date_cell(cell_at(cells, header->date)).first);
  }
  const SlashDateOrder date_order = vote.order();

  // Rows are read into small records first and made into entries in time order, so no entry
  // is moved once made.
  DayOffsets offsets(timefmt::TimeZone::local());
  std::vector<Row> rows;
  std::vector<std::pair<std::int64_t, std::size_t>> order;  // (ts, row): equal times in file order
  rows.reserve(records.size());
  order.reserve(records.size());
  counts.read += records.size();
  for (const std::string_view line : records) {
    split_csv_cells(line, header->delimiter, scratch, cells);
    auto when = row_date_time(cells, *header, date_order);
    if (!when) {
      counts.skip("undated");
      continue;
    }
    auto amount = row_amount(cells, *header);
    if (!amount) {
      counts.skip("no amount");
      continue;
    }
    if (*amount == 0.0) {
      counts.skip("zero");
      continue;
    }
    if (header->status) {
      const std::string state = text::to_lower(cell_at(cells, *header->status));
      if (std::find(kUnpaidStates.begin(), kUnpaidStates.end(), state) != kUnpaidStates.end()) {
        counts.skip("declined");
        continue;
      }
    }
    const timefmt::DateTime wall{when->date, when->time ? when->time->first : 0,
                                 when->time ? when->time->second : 0, 0, 0};
    const LocalInstant local = offsets.at(wall);
    text.clear();
    append_row_text(text, *amount, cells, *header);
    rows.push_back({text, when->date, local.offset_seconds, when->time.has_value()});
    order.emplace_back(local.ts, order.size());
  }
  if (!std::is_sorted(order.begin(), order.end())) std::sort(order.begin(), order.end());

  const std::string source = "Transactions";
  const std::string account = transactions_account(account_name);
  const std::string day_account = account + " · day";
  int tz_offset = 0;
  std::string tz = utc_offset_text(tz_offset);
  std::vector<BreadcrumbEntry> entries;
  entries.reserve(order.size());
  for (const auto& [ts, index] : order) {
    Row& row = rows[index];
    if (row.offset_seconds != tz_offset) {
      tz_offset = row.offset_seconds;
      tz = utc_offset_text(tz_offset);
    }
    BreadcrumbEntry& entry = entries.emplace_back();
    entry.ts = ts;
    entry.source = source;
    entry.source_detail = row.timed ? account : day_account;
    entry.date = date_text(row.date);
    entry.text = one_line_entry_text(std::move(row.text));
    entry.tz = tz;
  }
  counts.imported += entries.size();
  return entries;
}

std::string transactions_account(std::string_view account_name) {
  std::string account(text::trim(account_name));
  return account.empty() ? std::string("account") : account;
}

ImportResult import_transactions_csv(const models::BreadcrumbSource& source, const std::string& path,
                                     const std::string& account_name,
                                     const std::filesystem::path& registry_dir,
                                     const std::filesystem::path& notes_dir, ImportTally* tally) {
  auto bytes = utils::file_io::read_text(path, kLargestStatement);
  if (!bytes)
    return fail(bytes.error().kind(), fmt::format("Could not read {}: {}", path, bytes.error().outermost()));
  auto entries = transactions_from_csv(*bytes, account_name, tally);
  if (!entries) return fail(entries.error());
  // A later export lists a day's payments again: the day is replaced, not merged, so two equal
  // coffees of one day stay two and none is added twice.
  return merge_breadcrumb_files(
      *entries, {}, source, registry_dir, notes_dir,
      "transactions/" + decisions::slugify_ascii(transactions_account(account_name)));
}

}  // namespace tavrin::services::importers
