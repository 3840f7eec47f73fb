#include "decisions/money_round/bills.h"

#include <algorithm>
#include <array>
#include <tuple>

#include "codec/debug_text.h"
#include "codec/yaml_document.h"
#include "codec/yaml_scalar.h"
#include "decisions/card_frontmatter/card_frontmatter.h"
#include "decisions/card_frontmatter/field_values.h"
#include "decisions/money_round/bill_pay_view.h"
#include "decisions/money_round/bill_values.h"
#include "decisions/money_round/money_text.h"
#include "decisions/question_cards/question_cards.h"
#include "text/case.h"
#include "text/frontmatter_split.h"
#include "text/trim.h"
#include "text/truncate.h"
#include "text/utf8.h"
#include "time/rfc3339.h"

namespace tavrin::decisions {

namespace {

// Where YAML front-matter readers find it: an opening "---" line and a closing one, with at most
// blanks and tabs after them.
constexpr text::FrontmatterRules kPlainFrontMatter{.byte_order_mark = false,
                                                   .open = text::FenceLine::exact,
                                                   .close = text::FenceLine::exact,
                                                   .close_ends_text = true,
                                                   .adjacent_fences = true};

constexpr std::array<std::string_view, 10> kStatusWords = {
    "found", "asked", "later", "approved", "scheduled", "paid", "declined", "yours", "automatic", "failed"};
constexpr std::array<std::string_view, 6> kBillsHeaders = {"bill", "amount", "due", "from", "status", "row"};
// The values an OK copies as they stand; the currency it covers is copied as the bill names it
// (bill_currency), from the amount or the `currency` key.
constexpr std::array<std::string_view, 5> kApprovedKeys = {"amount", "iban", "reference", "due", "payee"};
// The keys an OK rests on: the status that says approved, the values it covers, their copies at
// the OK, its time and its stamp.
constexpr std::array<std::string_view, 15> kOkKeys = {"status",
                                                      "amount",
                                                      "iban",
                                                      "reference",
                                                      "due",
                                                      "payee",
                                                      "currency",
                                                      "approved_at",
                                                      "approved_amount",
                                                      "approved_iban",
                                                      "approved_reference",
                                                      "approved_due",
                                                      "approved_payee",
                                                      "approved_currency",
                                                      "approved_stamp"};

std::string status_word_list() {
  std::string out;
  for (std::string_view w : kStatusWords) {
    if (!out.empty()) out += ", ";
    out += w;
  }
  return out;
}

// Byte length of the UTF-8 sequence a lead byte starts; a stray byte counts as one.
std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

std::string without_white_space(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = std::min(utf8_length(static_cast<unsigned char>(s[i])), s.size() - i);
    const std::string_view ch = s.substr(i, n);
    if (!text::trim(ch).empty()) out += ch;
    i += n;
  }
  return out;
}

// A whole number as the date parts read it: digits, with one leading "+" allowed.
std::optional<long long> whole_number(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || s.size() > 18 || !std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  long long v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// The text before the first ":", trimmed, and the text after it, trimmed ("" without a ":").
std::pair<std::string, std::string> split_status(std::string_view cell) {
  const auto colon = cell.find(':');
  if (colon == std::string_view::npos) return {std::string(text::trim(cell)), {}};
  return {std::string(text::trim(cell.substr(0, colon))), std::string(text::trim(cell.substr(colon + 1)))};
}

std::optional<BillStatus> known_status(std::string_view word) {
  const std::string lower = text::to_lower(word);
  for (std::size_t i = 0; i < kStatusWords.size(); ++i)
    if (lower == kStatusWords[i]) return static_cast<BillStatus>(i);
  return std::nullopt;
}

// The first cell of the row longer than any a person writes; the problems would quote it back
// whole.
std::optional<std::string_view> oversized_cell(const BillRow& row) {
  const std::pair<std::string_view, std::size_t> cells[] = {
      {"bill", row.bill.size()},
      {"amount", row.amount_text.size()},
      {"due", row.due.size()},
      {"from", row.from.size()},
      {"status", row.status_word.size() + row.status_detail.size()},
      {"row", row.row.size()}};
  for (const auto& [name, size] : cells)
    if (size > kMoneyCellLimit) return name;
  return std::nullopt;
}

}  // namespace

bool is_due_date(std::string_view input) {
  const std::string_view s = text::trim(input);
  if (s.empty()) return false;
  const auto parts = split_on(s, '-');
  if (parts.size() != 3 || parts[0].size() != 4 || !whole_number(parts[0])) return false;
  const auto month = whole_number(parts[1]);
  const auto day = whole_number(parts[2]);
  return month && *month >= 1 && *month <= 12 && day && *day >= 1 && *day <= 31;
}

std::pair<std::string, std::optional<std::string>> split_amount_currency(std::string_view input) {
  const std::string_view s = text::trim(input);
  const auto space = s.rfind(' ');
  if (space != std::string_view::npos) {
    const std::string_view code = s.substr(space + 1);
    if (code.size() == 3 && std::ranges::all_of(code, [](char c) { return c >= 'A' && c <= 'Z'; }))
      return {std::string(text::trim(s.substr(0, space))), std::string(code)};
  }
  return {std::string(s), std::nullopt};
}

std::vector<BillRow> parse_bills_rows(std::string_view text) {
  std::vector<BillRow> out;
  for (const MarkdownTable& table : markdown_tables(text)) {
    const auto bill_at = find_name_ignoring_case(table.header, "bill");
    const auto status_at = find_name_ignoring_case(table.header, "status");
    if (!bill_at || !status_at) continue;
    // Columns found once per table: a header cell is lower-cased to be matched.
    const auto amount_at = find_name_ignoring_case(table.header, "amount");
    const auto due_at = find_name_ignoring_case(table.header, "due");
    const auto from_at = find_name_ignoring_case(table.header, "from");
    const auto row_at = find_name_ignoring_case(table.header, "row");
    for (const auto& cells : table.rows) {
      if (cells.size() <= *bill_at || cells[*bill_at].empty()) continue;
      const auto cell = [&](std::optional<std::size_t> at) {
        return at && *at < cells.size() ? cells[*at] : std::string();
      };
      BillRow row;
      row.bill = cells[*bill_at];
      row.amount_text = cell(amount_at);
      row.due = cell(due_at);
      row.from = cell(from_at);
      std::tie(row.status_word, row.status_detail) =
          split_status(*status_at < cells.size() ? cells[*status_at] : "");
      row.row = cell(row_at);
      auto [amount, currency] = split_amount_currency(row.amount_text);
      row.amount_cents = parse_money_amount_cents(amount);
      row.currency = std::move(currency);
      row.status = known_status(row.status_word);
      out.push_back(std::move(row));
    }
  }
  return out;
}

std::optional<std::string_view> bill_frontmatter(std::string_view text) {
  const auto span = text::find_frontmatter(text, kBillFrontmatter);
  if (!span) return std::nullopt;
  return text.substr(span->frontmatter_begin, span->frontmatter_end - span->frontmatter_begin);
}

namespace {

// The text after the first `key` line's ":", trimmed, as written; none without frontmatter or
// such a line.
std::optional<std::string_view> raw_field(std::string_view text, std::string_view key) {
  const auto frontmatter = bill_frontmatter(text);
  if (!frontmatter) return std::nullopt;
  for (const WalkedKeyLine& line : frontmatter_walk(*frontmatter, KeyLineRule::bill))
    if (line.key == key) return text::trim(line.line.substr(key.size() + 1));
  return std::nullopt;
}

}  // namespace

std::optional<std::string> bill_file_field(std::string_view text, std::string_view key) {
  auto value = raw_field(text, key);
  if (!value) return std::nullopt;
  while (value->starts_with('"')) value->remove_prefix(1);
  while (value->ends_with('"')) value->remove_suffix(1);
  return std::string(*value);
}

namespace {

// The keys of a bill file that the app or the night reads are the OK's, the payee and the
// currency among them.
std::vector<WalkedValue> bill_walked_values(std::string_view text) {
  std::vector<WalkedValue> out;
  // An amount written as a bare decimal reads as that amount to every reader.
  for (std::string_view key : kOkKeys)
    out.push_back({key, bill_file_field(text, key), key == "amount" || key == "approved_amount"});
  return out;
}

}  // namespace

std::string approval_form(std::string_view text) {
  std::string form = text::to_upper(without_white_space(text));
  std::ranges::replace(form, ',', '.');
  return form;
}

std::vector<std::string> bill_file_reading_problems(std::string_view text) {
  const auto found = bill_frontmatter(text);
  if (!found) return {};
  const std::string_view frontmatter = *found;
  std::vector<std::string> problems;

  // Where YAML front-matter readers would cut the file elsewhere, or the writers could not
  // rewrite it (so an OK on it could not be taken back), nothing below means one thing.
  const auto plain = text::find_frontmatter(text, kPlainFrontMatter);
  const auto begin = static_cast<std::size_t>(frontmatter.data() - text.data());
  if (!plain || plain->frontmatter_begin != begin || plain->frontmatter_end != begin + frontmatter.size())
    problems.emplace_back(
        "its frontmatter does not stand between two plain `---` lines, so YAML readers find another one");
  if (auto refusal = frontmatter_walk_refusal(frontmatter, KeyLineRule::bill))
    problems.push_back("its frontmatter cannot be rewritten exactly: " + *refusal);
  if (!problems.empty()) return problems;

  // Line by line, as bill_file_field reads: each key once, at a length a person writes.
  const auto lines = frontmatter_walk(frontmatter, KeyLineRule::bill);
  for (std::string_view key : kOkKeys) {
    const auto count =
        std::ranges::count_if(lines, [&](const WalkedKeyLine& line) { return line.key == key; });
    if (count > 1)
      problems.push_back("`" + std::string(key) + "` is written " + std::to_string(count) +
                         " times, so the OK cannot tell which one it covers");
    else if (const auto value = bill_file_field(text, key); value && value->size() > kMoneyCellLimit)
      problems.push_back("`" + std::string(key) + "` is longer than " + std::to_string(kMoneyCellLimit) +
                         " bytes, which no bill needs");
  }
  if (!problems.empty()) return problems;

  // As YAML, as the paying agent's tools read the file: one mapping that YAML 1.1 and 1.2
  // readers read alike, each value the app or the night reads the same text as the line's.
  if (auto problem = frontmatter_reading_problem(frontmatter, bill_walked_values(text)))
    problems.push_back(std::move(*problem));
  return problems;
}

namespace {

// The currency the bill names now, as bill_currency reads it, against the one its OK covers.
std::optional<std::string> currency_problem_since_ok(std::string_view text) {
  const std::string approved = bill_file_field(text, "approved_currency").value_or("");
  const auto current =
      bill_currency(bill_file_field(text, "amount").value_or(""), bill_file_field(text, "currency"));
  if (current && *current == approved) return std::nullopt;
  return "the currency is `" + current.value_or("") + "` and the OK was for `" + approved + "`";
}

}  // namespace

std::optional<std::vector<std::string>> bill_approval_problems(std::string_view text) {
  const auto approved_at = bill_file_field(text, "approved_at");
  if (!approved_at || approved_at->empty())
    return std::vector<std::string>{"there is no OK on this bill (`approved_at` is missing)"};
  if (auto reading = bill_file_reading_problems(text); !reading.empty()) return reading;
  std::vector<std::string> problems;
  for (std::string_view key : kApprovedKeys) {
    const std::string current = bill_file_field(text, key).value_or("");
    const std::string approved = bill_file_field(text, "approved_" + std::string(key)).value_or("");
    const std::string form = approval_form(current);
    if (form.empty() || form != approval_form(approved))
      problems.push_back("`" + std::string(key) + "` is `" + current + "` and the OK was for `" + approved +
                         "`");
  }
  if (auto currency = currency_problem_since_ok(text)) problems.push_back(std::move(*currency));
  if (problems.empty()) return std::nullopt;
  return problems;
}

std::vector<std::string> lint_bills(std::string_view bills_text, const std::vector<BillFile>& files) {
  std::vector<std::string> problems;
  if (!text::trim(bills_text).empty()) {
    const auto tables = markdown_tables(bills_text);
    const auto bills_table = std::ranges::find_if(
        tables, [](const MarkdownTable& t) { return find_name_ignoring_case(t.header, "bill").has_value(); });
    if (bills_table == tables.end()) {
      problems.emplace_back(
          "`bills.md` has no table with the headers `| bill | amount | due | from | status | row |`, so the "
          "app "
          "shows no bills at all");
    } else {
      for (std::string_view header : kBillsHeaders)
        if (!find_name_ignoring_case(bills_table->header, header))
          problems.push_back("`bills.md` has no `" + std::string(header) + "` column");
      const std::string words = status_word_list();
      for (const BillRow& row : parse_bills_rows(bills_text)) {
        if (auto oversized = oversized_cell(row)) {
          problems.push_back("`" + std::string(text::prefix_within_bytes(row.bill, 40)) +
                             (row.bill.size() > 40 ? "…" : "") + "`: the `" + std::string(*oversized) +
                             "` cell is longer than " + std::to_string(kMoneyCellLimit) +
                             " bytes, which no bill needs");
          continue;
        }
        if (!is_due_date(row.due))
          problems.push_back("`" + row.bill + "`: due `" + row.due + "` is not a `YYYY-MM-DD` date");
        if (!row.status)
          problems.push_back("`" + row.bill + "`: status `" + row.status_word + "` is not one of " + words);
      }
    }
  }

  for (const BillFile& file : files) {
    if (!bill_file_says_approved(file.text)) continue;
    const auto ok_problems = bill_approval_problems(file.text);
    if (!ok_problems) continue;
    std::string joined;
    for (const auto& p : *ok_problems) joined += (joined.empty() ? "" : "; ") + p;
    problems.push_back("`bills/" + file.name + ".md` is `approved` but its OK does not hold: " + joined +
                       ". Ask again on a new card; never pay it");
  }

  std::vector<std::pair<std::string, std::string>> seen;  // (file name, reference key)
  for (const BillFile& file : files) {
    const auto reference = bill_file_field(file.text, "reference");
    if (!reference) continue;
    const std::string key = text::to_upper(without_white_space(*reference));
    if (key.empty()) continue;
    const auto earlier = std::ranges::find(seen, key, &std::pair<std::string, std::string>::second);
    if (earlier != seen.end()) {
      problems.push_back("`bills/" + earlier->first + ".md` and `bills/" + file.name +
                         ".md` carry the same reference `" + *reference +
                         "`: one bill found twice is one file, with both sources in `source`");
    } else {
      seen.emplace_back(file.name, key);
    }
  }
  return problems;
}

std::string bill_approval_text(std::string_view vault, std::string_view name, std::string_view approved_at,
                               const BillOkValues& values) {
  std::string out =
      "bill\n" + std::string(vault) + "\n" + std::string(name) + "\n" + std::string(approved_at);
  for (std::string_view value :
       {values.amount, values.iban, values.reference, values.due, values.currency, values.payee})
    out.append("\n").append(value);
  return out;
}

std::string bill_ok_stamp_text(std::string_view vault, std::string_view name, std::string_view text) {
  while (vault.size() > 1 && vault.ends_with('/')) vault.remove_suffix(1);
  const auto field = [&](std::string_view key) { return bill_file_field(text, key).value_or(""); };
  return bill_approval_text(vault, name, field("approved_at"),
                            {.amount = field("approved_amount"),
                             .iban = field("approved_iban"),
                             .reference = field("approved_reference"),
                             .due = field("approved_due"),
                             .currency = field("approved_currency"),
                             .payee = field("approved_payee")});
}

namespace {

// A C0 or C1 control character or DEL (a tab or line break included): no value a person was
// shown holds one, and a reader that stops at one reads another value than the stamp covers.
bool has_control_character(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) return true;
  }
  return false;
}

// Why the money readers would not take a stamped value of `key` of the approved bill `text` as
// it stands, or none: each covered value read one way (bill_values.h).
std::optional<std::string> stamped_value_problem(std::string_view key, std::string_view value,
                                                 std::string_view text) {
  const auto problem = [&](std::string_view what) {
    return "`approved_" + std::string(key) + "` is " + codec::debug_quoted(value) + ", which " +
           std::string(what);
  };
  if (!text::is_valid_utf8(value) || has_control_character(value))
    return problem("holds a control character");
  if (text::trim(value) != value) return problem("has white space at its end");
  const std::string currency = bill_file_field(text, "approved_currency").value_or("");
  if (key == "currency") {
    if (!currency_minor_digits(value)) return problem("is not a currency in use");
    const auto closing = split_amount_currency(bill_file_field(text, "approved_amount").value_or("")).second;
    if (closing && *closing != value) return problem("is not the currency `approved_amount` names");
  }
  if (key == "amount" && currency_minor_digits(currency))
    if (auto amount = payable_amount(value, currency); !amount) return problem(amount.error());
  if (key == "iban")
    if (auto why = iban_problem(value)) return problem(*why);
  if (key == "due" && !is_due_date(value)) return problem("is not a `YYYY-MM-DD` date");
  if (key == "payee" && !lookalike_characters(value).empty())
    return problem("holds letters that look like those of another script");
  // What the person was shown of the payee holds no character that draws as nothing or moves
  // the text around it (bill_pay_view marks them all), so a stamped one was never shown whole.
  if (key == "payee" && marked_text(value) != value)
    return problem("holds a character that draws as nothing or moves the text around it");
  return std::nullopt;
}

constexpr std::array<std::string_view, 8> kOkRecordKeys = {
    "approved_at",  "approved_amount", "approved_iban",     "approved_reference",
    "approved_due", "approved_payee",  "approved_currency", "approved_stamp"};

}  // namespace

std::optional<std::vector<std::string>> bill_payable_problems(std::string_view vault, std::string_view name,
                                                              std::string_view text, StampMatches matches) {
  if (!bill_file_says_approved(text)) return std::vector<std::string>{"it does not say `approved`"};
  if (auto problems = bill_approval_problems(text)) return problems;
  // The person's "no" must always be able to land on a bill the night would pay.
  if (!withdraw_bill_ok_text(text))
    return std::vector<std::string>{"its OK could not be taken back from it as it stands"};
  std::vector<std::string> problems;
  for (std::string_view key : {"amount", "iban", "reference", "due", "currency", "payee", "stamp"}) {
    const std::string approved_key = "approved_" + std::string(key);
    const std::string value = bill_file_field(text, approved_key).value_or("");
    if (key == "stamp" && value.empty()) continue;  // no stamp: told below
    if (key != "stamp")
      if (auto problem = stamped_value_problem(key, value, text)) {
        problems.push_back(std::move(*problem));
        continue;
      }
    // Quoted as the app writes it, or plain where every YAML reader reads the same text: a copy
    // whose quotes were taken off may read as a number, a date or true.
    const std::string_view written = raw_field(text, approved_key).value_or("");
    if (written != card_quote_string(value) && !codec::yaml_plain_reads_as_text(written))
      problems.push_back("`" + approved_key + "` is written " + codec::debug_quoted(written) +
                         ", which YAML readers read as another value than the text stamped");
  }
  if (!problems.empty()) return problems;
  // The key is only ever asked for when there is a stamp to check.
  const auto stamp = bill_file_field(text, "approved_stamp");
  if (!stamp || stamp->empty())
    return std::vector<std::string>{
        "it has no `approved_stamp`, so the OK did not come from the person's app"};
  if (!matches(bill_ok_stamp_text(vault, name, text), *stamp))
    return std::vector<std::string>{"its `approved_stamp` is not the person's stamp over these values"};
  return std::nullopt;
}

bool person_ok_expired(std::string_view approved_at, std::int64_t now) {
  constexpr std::int64_t kDay = 86400;
  auto at = timefmt::parse_rfc3339(approved_at);
  if (!at) return true;
  const std::int64_t given = at->instant().seconds;
  return now - given > kPersonOkStandsDays * kDay || given - now > kDay;
}

bool bill_file_says_approved(std::string_view text) {
  const auto status = bill_file_field(text, "status");
  return status && text::to_lower(split_status(*status).first) == "approved";
}

namespace {

std::vector<FieldUpdate> approval_fields(std::string_view text, std::string_view approved_at,
                                         std::string_view stamp) {
  std::vector<FieldUpdate> fields = {{"status", "approved"}, {"approved_at", std::string(approved_at)}};
  for (std::string_view key : kApprovedKeys)
    fields.push_back(
        {"approved_" + std::string(key), card_quote_string(bill_file_field(text, key).value_or(""))});
  // The currency as the bill names it; none named is copied as none, which no check takes.
  const auto currency =
      bill_currency(bill_file_field(text, "amount").value_or(""), bill_file_field(text, "currency"));
  fields.push_back({"approved_currency", card_quote_string(currency.value_or(""))});
  // Plain where every YAML reader reads the stamp as written (a hex stamp of digits and one "e"
  // would read as a number).
  fields.push_back({"approved_stamp", card_plain_or_quoted(stamp)});
  return fields;
}

std::vector<WalkedValue> walked_with(std::string_view text, const std::vector<FieldUpdate>& fields) {
  std::vector<WalkedValue> out = bill_walked_values(text);
  for (const FieldUpdate& f : fields)
    if (std::ranges::find(out, std::string_view(f.key), &WalkedValue::key) == out.end())
      out.push_back({f.key, bill_file_field(text, f.key)});
  return out;
}

// A key of the OK as a YAML reader finds it in `region` however it is written (quoted, as a
// complex key, after a carriage return), every time it is written: none when the region does not
// parse, for then no YAML reader finds an OK in it either.
std::optional<std::string> ok_left_as_yaml(std::string_view region) {
  auto document = codec::YamlDocument::parse(region);
  if (!document || !document->has_root()) return std::nullopt;
  const codec::YamlDocument& doc = *document;
  const codec::YamlNode& root = doc.node(doc.root());
  if (root.kind != codec::YamlNodeKind::mapping) return std::nullopt;
  const auto text_of = [&](std::uint32_t id) {
    const codec::YamlNode* node = &doc.node(id);
    if (node->kind == codec::YamlNodeKind::alias && node->first != codec::kNoNode)
      node = &doc.node(node->first);
    return node->kind == codec::YamlNodeKind::scalar ? doc.text(*node) : std::string_view();
  };
  for (std::uint32_t key_id = root.first; key_id != codec::kNoNode;) {
    const std::uint32_t value_id = doc.node(key_id).next;
    const std::string_view key = text_of(key_id);
    if (std::ranges::find(kOkRecordKeys, key) != kOkRecordKeys.end())
      return "`" + std::string(key) + "` is still there as YAML reads it";
    if (key == "status" && value_id != codec::kNoNode &&
        text::to_lower(split_status(text_of(value_id)).first) == "approved")
      return "a `status` that YAML reads as approved is still there";
    if (value_id == codec::kNoNode) break;
    key_id = doc.node(value_id).next;
  }
  return std::nullopt;
}

}  // namespace

Result<std::string> approved_bill_text(std::string_view text, std::string_view approved_at,
                                       std::string_view stamp) {
  const auto before = bill_frontmatter(text);
  if (!before) return fail(ErrorKind::invalid_input, "it has no frontmatter to hold an OK");
  if (auto problems = bill_file_reading_problems(text); !problems.empty())
    return fail(ErrorKind::invalid_input, problems.front());
  const std::vector<FieldUpdate> fields = approval_fields(text, approved_at, stamp);
  // Cut and walked as bill_file_field reads, the bill's layout kept (its fences, its line ends,
  // the blank line before the body).
  auto approved = card_rewrite_keys(text, fields, {}, kBillFrontmatter, KeyLineRule::bill);
  const auto after = approved ? bill_frontmatter(*approved) : std::nullopt;
  if (!after) return fail(ErrorKind::invalid_input, "its frontmatter cannot be rewritten");
  if (auto problem = frontmatter_rewrite_problem(*before, *after, fields, {}, walked_with(*approved, fields)))
    return fail(ErrorKind::invalid_input, std::move(*problem));
  return std::move(*approved);
}

std::string approve_bill_text(std::string_view text, std::string_view approved_at, std::string_view stamp) {
  // The draft of an OK is drawn whether or not the file may carry one: its checks come after.
  return card_rewrite_keys(text, approval_fields(text, approved_at, stamp), {}, kBillFrontmatter,
                           KeyLineRule::bill)
      .value_or(std::string(text));
}

Result<std::string> withdrawn_bill_text(std::string_view text) {
  if (!bill_file_says_approved(text)) return std::string(text);
  const std::vector<FieldUpdate> fields = {{"status", "asked"}};
  const std::vector<std::string_view> removed(kOkRecordKeys.begin(), kOkRecordKeys.end());
  // One rewrite by the readers' own cut and walk: every `status` line gives way to one that
  // says asked, and every line of the OK goes, the layout kept.
  auto withdrawn = card_rewrite_keys(text, fields, removed, kBillFrontmatter, KeyLineRule::bill);
  if (!withdrawn) return fail(ErrorKind::invalid_input, "its frontmatter cannot be rewritten");
  // What the readers find in the result decides, not what the writer meant to leave: the line
  // walk, and YAML however a key is written.
  if (bill_file_says_approved(*withdrawn)) return fail(ErrorKind::invalid_input, "it still says approved");
  for (std::string_view key : kOkRecordKeys)
    if (bill_file_field(*withdrawn, key))
      return fail(ErrorKind::invalid_input, "`" + std::string(key) + "` is still there");
  const auto before = bill_frontmatter(text);
  const auto after = bill_frontmatter(*withdrawn);
  if (!before || !after) return fail(ErrorKind::invalid_input, "its frontmatter cannot be rewritten");
  if (auto left = ok_left_as_yaml(*after)) return fail(ErrorKind::invalid_input, std::move(*left));
  // Where YAML readers read the bill alike, they read the rest of it as before. One they do not
  // read carries no OK for them to act on, and its lines other than the OK's stay as they were.
  // Only the status written is held against the line's here: a value read otherwise before is
  // no reason to keep the OK.
  if (!frontmatter_reading_problem(*before, {}))
    if (auto problem = frontmatter_rewrite_problem(*before, *after, fields, removed,
                                                   {{"status", bill_file_field(*withdrawn, "status")}}))
      return fail(ErrorKind::invalid_input, std::move(*problem));
  return std::move(*withdrawn);
}

std::optional<std::string> withdraw_bill_ok_text(std::string_view text) {
  auto withdrawn = withdrawn_bill_text(text);
  if (!withdrawn) return std::nullopt;
  return std::move(*withdrawn);
}

}  // namespace tavrin::decisions
