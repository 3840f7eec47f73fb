#include "decisions/money_round/bill_pay_view.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "decisions/money_round/bills.h"
#include "decisions/money_round/money_text.h"
#include "text/case.h"
#include "text/trim.h"

namespace tavrin::decisions {

namespace {

constexpr std::array<std::string_view, 5> kShownKeys = {"payee", "amount", "iban", "reference", "due"};

struct CodePoint {
  char32_t c;
  std::size_t at;
  std::size_t size;
};

// The text's characters with their byte spans; a byte that starts no valid sequence reads as
// U+FFFD of one byte.
std::vector<CodePoint> code_points_of(std::string_view s) {
  std::vector<CodePoint> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    std::size_t n = lead < 0x80           ? 1
                    : (lead >> 5) == 0x6  ? 2
                    : (lead >> 4) == 0xE  ? 3
                    : (lead >> 3) == 0x1E ? 4
                                          : 0;
    char32_t c = n == 1 ? lead : n == 2 ? (lead & 0x1F) : n == 3 ? (lead & 0x0F) : (lead & 0x07);
    bool valid = n != 0 && i + n <= s.size();
    for (std::size_t k = 1; valid && k < n; ++k) {
      const auto next = static_cast<unsigned char>(s[i + k]);
      if ((next >> 6) != 0x2) valid = false;
      c = (c << 6) | (next & 0x3F);
    }
    const char32_t lowest = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
    if (valid && n > 1 && (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) valid = false;
    if (!valid) {
      out.push_back({0xFFFD, i, 1});
      ++i;
      continue;
    }
    out.push_back({c, i, n});
    i += n;
  }
  return out;
}

// A character that is not seen, or moves or reads as something else, in any text a person is
// to check: controls, direction marks, overrides and isolates, zero-width and other invisible
// characters, spaces other than U+0020, variation selectors and tags, and what is not UTF-8.
bool changes_how_text_reads(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0xA0)) return true;
  constexpr std::array<std::pair<char32_t, char32_t>, 17> kRanges = {{
      {0x00AD, 0x00AD},
      {0x034F, 0x034F},
      {0x061C, 0x061C},
      {0x115F, 0x1160},
      {0x1680, 0x1680},
      {0x17B4, 0x17B5},
      {0x180B, 0x180F},
      {0x2000, 0x200F},
      {0x2028, 0x202F},
      {0x205F, 0x206F},
      {0x3000, 0x3000},
      {0x3164, 0x3164},
      {0xFE00, 0xFE0F},
      {0xFEFF, 0xFEFF},
      {0xFFA0, 0xFFA0},
      {0xFFF9, 0xFFFD},
      {0xE0000, 0xE0FFF},
  }};
  return std::ranges::any_of(kRanges, [c](const auto& r) { return c >= r.first && c <= r.second; }) ||
         (c >= 0x1D173 && c <= 0x1D17A);
}

BillPayValue shown_value(std::string_view key, std::string value) {
  const bool covered = key != "payee";
  BillPayValue out{std::string(key), value, {}, {}};
  for (const CodePoint& cp : code_points_of(value)) {
    if (changes_how_text_reads(cp.c) || (covered && cp.c > 0x7E)) {
      const std::string code = fmt::format("U+{:04X}", static_cast<std::uint32_t>(cp.c));
      out.shown += "⟨" + code + "⟩";
      if (std::ranges::find(out.marked, code) == out.marked.end()) out.marked.push_back(code);
    } else {
      out.shown.append(value, cp.at, cp.size);
    }
  }
  return out;
}

bool upper_letter(char c) {
  return c >= 'A' && c <= 'Z';
}
bool digit(char c) {
  return c >= '0' && c <= '9';
}
bool ascii_word_character(char c) {
  return upper_letter(c) || digit(c) || (c >= 'a' && c <= 'z');
}

std::string compact(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ') out += c;
  return out;
}

// The account numbers the words name: two capital letters, two digits and more capitals or
// digits in groups of single spaces ("FI21 1234 5600 0007 85", "FI21" alone), standing as a word.
std::vector<std::string> named_accounts(std::string_view words) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i + 4 <= words.size(); ++i) {
    if (i > 0 && ascii_word_character(words[i - 1])) continue;
    if (!upper_letter(words[i]) || !upper_letter(words[i + 1]) || !digit(words[i + 2]) ||
        !digit(words[i + 3]))
      continue;
    std::size_t end = i + 4;
    while (end < words.size()) {
      if (upper_letter(words[end]) || digit(words[end])) {
        ++end;
      } else if (words[end] == ' ' && end + 1 < words.size() &&
                 (upper_letter(words[end + 1]) || digit(words[end + 1]))) {
        ++end;
      } else {
        break;
      }
    }
    if (end < words.size() && ascii_word_character(words[end])) continue;
    out.emplace_back(words.substr(i, end - i));
    i = end;
  }
  return out;
}

// The currency a marker next to a number names: a euro or pound sign, or a code the bills use.
std::optional<std::string> currency_marker(std::string_view s) {
  if (s == "€") return "EUR";
  if (s == "£") return "GBP";
  constexpr std::array<std::string_view, 12> kCodes = {"EUR", "SEK", "NOK", "DKK", "ISK", "GBP",
                                                       "USD", "CHF", "PLN", "CZK", "HUF", "RON"};
  if (std::ranges::find(kCodes, s) != kCodes.end()) return std::string(s);
  return std::nullopt;
}

struct NamedAmount {
  std::string text;
  std::optional<std::int64_t> cents;
  std::string currency;
};

bool group_space(char32_t c) {
  return c == ' ' || c == 0xA0 || c == 0x2009 || c == 0x202F;
}

// The amounts the words name with a currency beside them ("€10", "10 000.00 EUR", "EUR 10,50").
std::vector<NamedAmount> named_amounts(std::string_view words) {
  const auto cps = code_points_of(words);
  const auto is_digit = [&](std::size_t k) { return k < cps.size() && cps[k].c >= '0' && cps[k].c <= '9'; };
  const auto text_of = [&](std::size_t from, std::size_t to) {
    return std::string(words.substr(cps[from].at, cps[to - 1].at + cps[to - 1].size - cps[from].at));
  };
  // The marker that ends at `end` (exclusive) or starts at `begin`, read as three capitals
  // standing as a word or one sign.
  const auto marker_before = [&](std::size_t end) -> std::optional<std::pair<std::size_t, std::string>> {
    if (end >= 1 && cps[end - 1].c > 0x7F)
      if (auto m = currency_marker(text_of(end - 1, end))) return std::pair{end - 1, *m};
    if (end >= 3) {
      const std::string code = text_of(end - 3, end);
      const bool alone =
          end == 3 || cps[end - 4].c > 0x7F || !ascii_word_character(static_cast<char>(cps[end - 4].c));
      if (alone && code.size() == 3)
        if (auto m = currency_marker(code)) return std::pair{end - 3, *m};
    }
    return std::nullopt;
  };
  const auto marker_after = [&](std::size_t begin) -> std::optional<std::pair<std::size_t, std::string>> {
    if (begin < cps.size() && cps[begin].c > 0x7F)
      if (auto m = currency_marker(text_of(begin, begin + 1))) return std::pair{begin + 1, *m};
    if (begin + 3 <= cps.size()) {
      const std::string code = text_of(begin, begin + 3);
      const bool alone = begin + 3 == cps.size() || cps[begin + 3].c > 0x7F ||
                         !ascii_word_character(static_cast<char>(cps[begin + 3].c));
      if (alone && code.size() == 3)
        if (auto m = currency_marker(code)) return std::pair{begin + 3, *m};
    }
    return std::nullopt;
  };

  std::vector<NamedAmount> out;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    if (!is_digit(i) || (i > 0 && is_digit(i - 1))) continue;
    // A number: digits, each separator between two digits.
    std::size_t end = i;
    while (end < cps.size()) {
      if (is_digit(end)) {
        ++end;
      } else if ((group_space(cps[end].c) || cps[end].c == '.' || cps[end].c == ',') && is_digit(end + 1) &&
                 end > i) {
        ++end;
      } else {
        break;
      }
    }
    std::size_t from = i, to = end;
    std::optional<std::string> currency;
    const std::size_t before = i >= 1 && group_space(cps[i - 1].c) ? i - 1 : i;
    if (auto m = marker_before(before)) {
      from = m->first;
      currency = m->second;
    } else if (auto after = marker_after(end < cps.size() && group_space(cps[end].c) ? end + 1 : end)) {
      to = after->first;
      currency = after->second;
    }
    if (currency) {
      std::string number = text_of(i, end);
      out.push_back({text_of(from, to), parse_money_amount_cents(number), *currency});
    }
    i = end;
  }
  return out;
}

}  // namespace

BillPayView bill_pay_view(std::string_view vault, std::string_view name, std::string_view text,
                          std::string_view card_words) {
  BillPayView view;
  for (std::string_view key : kShownKeys)
    view.values.push_back(shown_value(key, bill_file_field(text, key).value_or("")));
  const auto value_of = [&](std::string_view key) -> const BillPayValue& {
    return *std::ranges::find(view.values, key, &BillPayValue::key);
  };

  if (auto problems = bill_file_reading_problems(text); !problems.empty()) {
    std::string joined;
    for (const auto& p : problems) joined += (joined.empty() ? "" : "; ") + p;
    view.refusals.push_back({BillPayRefusalKind::unreadable, std::move(joined)});
  }
  for (const BillPayValue& value : view.values) {
    if (value.key != "payee" && text::trim(value.value).empty())
      view.refusals.push_back({BillPayRefusalKind::missing, value.key});
    if (!value.marked.empty()) view.refusals.push_back({BillPayRefusalKind::marked, value.key});
  }
  if (const auto status = bill_file_field(text, "status")) {
    const std::string word = text::to_lower(text::trim(status->substr(0, status->find(':'))));
    if (word == "paid" || word == "scheduled") view.refusals.push_back({BillPayRefusalKind::settled, word});
  }
  if (view.refusals.empty()) {
    // The night's own check over the OK this press would write, its stamp aside.
    const std::string draft = approve_bill_text(text, "2000-01-01T00:00:00Z", "0");
    const StampMatches any_stamp = [](std::string_view, std::string_view) { return true; };
    if (auto problems = bill_payable_problems(vault, name, draft, any_stamp)) {
      std::string joined;
      for (const auto& p : *problems) joined += (joined.empty() ? "" : "; ") + p;
      view.refusals.push_back({BillPayRefusalKind::not_payable, std::move(joined)});
    }
  }

  const auto add_differ = [&](std::string key, std::string named) {
    CardWordsDiffer differ{std::move(key), std::move(named)};
    if (std::ranges::find(view.differs, differ) == view.differs.end())
      view.differs.push_back(std::move(differ));
  };
  const auto [bill_number, bill_currency] = split_amount_currency(value_of("amount").value);
  const auto bill_cents = parse_money_amount_cents(bill_number);
  for (const NamedAmount& amount : named_amounts(card_words))
    if (!bill_cents || amount.cents != bill_cents || (bill_currency && amount.currency != *bill_currency))
      add_differ("amount", amount.text);
  const std::string iban = approval_form(value_of("iban").value);
  const std::string reference = approval_form(value_of("reference").value);
  for (const std::string& account : named_accounts(card_words)) {
    const std::string named = compact(account);
    const auto within = [&](const std::string& whole) {
      // Cut short ("FI21 …"), or run on into the next capitals ("… 0007 85 SEPA").
      return !whole.empty() &&
             (whole.starts_with(named) || whole.ends_with(named) || named.starts_with(whole));
    };
    if (!within(iban) && !within(reference)) add_differ("iban", account);
  }
  return view;
}

}  // namespace tavrin::decisions
