#include "decisions/money_round/bill_pay_view.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <utility>

#include <fmt/format.h>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include "decisions/money_round/bill_ok_state.h"
#include "decisions/money_round/bill_values.h"
#include "decisions/money_round/bills.h"
#include "decisions/money_round/money_text.h"
#include "text/case.h"
#include "text/trim.h"

namespace tavrin::decisions {

namespace {

constexpr std::array<std::string_view, 6> kShownKeys = {"payee", "amount",    "currency",
                                                        "iban",  "reference", "due"};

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
// characters (every format character and every one Unicode lets a renderer skip), spaces other
// than U+0020 and blanks that draw as nothing (a null notehead among them), variation selectors
// and tags, and what is not UTF-8.
}  // namespace

bool changes_how_text_reads(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0xA0)) return true;
  constexpr std::array<std::pair<char32_t, char32_t>, 18> kRanges = {{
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
      {0x2800, 0x2800},
      {0x3000, 0x3000},
      {0x3164, 0x3164},
      {0xFE00, 0xFE0F},
      {0xFEFF, 0xFEFF},
      {0xFFA0, 0xFFA0},
      {0xFFF9, 0xFFFD},
      {0xE0000, 0xE0FFF},
  }};
  if (std::ranges::any_of(kRanges, [c](const auto& r) { return c >= r.first && c <= r.second; }) ||
      c == 0x1D159 || (c >= 0x1D173 && c <= 0x1D17A))
    return true;
  const auto u = static_cast<UChar32>(c);
  return u_charType(u) == U_FORMAT_CHAR || u_hasBinaryProperty(u, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
         (c != 0x20 && u_hasBinaryProperty(u, UCHAR_WHITE_SPACE));
}

namespace {

// The card's words as a person reads them: compatibility forms folded (NFKC: full-width "１０"
// is "10", a no-break space a space), characters that draw as nothing dropped, and the decimal
// digits of every script read as the digits 0 to 9. Amounts and accounts are read from this.
std::string as_a_person_reads(std::string_view words) {
  icu::UnicodeString folded =
      icu::UnicodeString::fromUTF8(icu::StringPiece(words.data(), static_cast<int32_t>(words.size())));
  UErrorCode status = U_ZERO_ERROR;
  if (const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status); U_SUCCESS(status)) {
    icu::UnicodeString normal = nfkc->normalize(folded, status);
    if (U_SUCCESS(status)) folded = std::move(normal);
  }
  std::string read;
  for (int32_t i = 0; i < folded.length();) {
    const UChar32 c = folded.char32At(i);
    i += U16_LENGTH(c);
    if (changes_how_text_reads(static_cast<char32_t>(c)) && !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE))
      continue;
    if (c > 0x7F && u_charType(c) == U_DECIMAL_DIGIT_NUMBER) {
      read += static_cast<char>('0' + u_charDigitValue(c));
      continue;
    }
    icu::UnicodeString(c).toUTF8String(read);
  }
  return read;
}

bool direction_control(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// The words as they are drawn: the span of a right-to-left override turned (it draws "91" as
// "19"), up to its pop or isolate's end or the line's end, then read as a person reads them,
// other scripts' look-alike letters read as the Latin ones they look like, and blanks, tabs and
// a single line break (which a paragraph draws as a blank: "€" over "10" reads "€ 10") in a row
// as one blank.
std::string as_drawn(std::string_view words) {
  const auto cps = code_points_of(words);
  std::string turned;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    if (cps[i].c != 0x202E) {
      turned.append(words, cps[i].at, cps[i].size);
      continue;
    }
    std::size_t end = i + 1;
    while (end < cps.size() && cps[end].c != 0x202C && cps[end].c != 0x2069 && cps[end].c != '\n') ++end;
    for (std::size_t k = end; k > i + 1; --k) turned.append(words, cps[k - 1].at, cps[k - 1].size);
    i = end < cps.size() && cps[end].c != '\n' ? end : end - 1;
  }
  // Marks that read as a decimal point or comma between digits though folding leaves them.
  std::string marks;
  for (const CodePoint& cp : code_points_of(turned)) {
    const char32_t c = cp.c;
    if (c == 0x066B || c == 0x2E33 || c == 0x00B7 || c == 0x0387 || c == 0x2E31)
      marks += '.';
    else if (c == 0x201A || c == 0x066C || c == 0x060C || c == 0x2E32)
      marks += ',';
    else
      marks.append(turned, cp.at, cp.size);
  }
  const std::string read = lookalikes_folded(as_a_person_reads(marks));
  std::string out;
  for (std::size_t i = 0; i < read.size(); ++i) {
    const char c = read[i];
    const bool lone_break =
        c == '\n' && (i == 0 || read[i - 1] != '\n') && (i + 1 == read.size() || read[i + 1] != '\n');
    const bool blank = c == ' ' || c == '\t' || lone_break;
    if (blank && !out.empty() && out.back() == ' ') continue;
    out += blank ? ' ' : c;
  }
  return out;
}

// The words with the card text's inline markup taken out, as the screens draw them: escapes
// read as the character escaped, code and emphasis marks dropped, a link as its words. So
// "€**1**295.00" is read as the "€1295.00" it draws. Marks that are drawn as themselves are
// dropped too, which only reads more.
std::string without_markup(std::string_view words) {
  constexpr std::string_view kEscapable = "*_`[]()\\";
  std::string out;
  // The next ")", blank or line break, looked for once for every link in a row.
  std::size_t stop = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const char c = words[i];
    if (c == '\\' && i + 1 < words.size() && kEscapable.find(words[i + 1]) != std::string_view::npos) {
      out += words[++i];
      continue;
    }
    if (c == '*' || c == '_' || c == '`') continue;
    if (c == ']' && i + 1 < words.size() && words[i + 1] == '(') {
      // A link's address is not its words.
      if (stop < i + 2) stop = words.find_first_of(") \n", i + 2);
      if (stop != std::string_view::npos && words[stop] == ')') {
        i = stop;
        continue;
      }
    }
    if (c == '[') continue;
    out += c;
  }
  return out;
}

bool ascii_letter(char32_t c);
bool ascii_digit(char32_t c);

bool right_to_left(char32_t c) {
  const auto direction = u_charDirection(static_cast<UChar32>(c));
  return direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC;
}

// A letter of a script other than Latin, as ICU tells scripts.
bool other_script_letter(char32_t c) {
  if (c < 0x80 || !u_isalpha(static_cast<UChar32>(c))) return false;
  UErrorCode status = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &status);
  return U_SUCCESS(status) && script != USCRIPT_LATIN && script != USCRIPT_COMMON &&
         script != USCRIPT_INHERITED;
}

// The words' pieces between blanks that hold an amount-like or account-like run (a digit of any
// script, or a currency sign) and that cannot be read one way: a direction control or a
// right-to-left character in it (or a control beside it), a letter of another script or a
// number of another kind among its own, letters that read as digits against its figures, or
// beside it a piece that holds a look-alike of Latin letters among Latin ones ("ЕUR" with a
// Cyrillic "Е") or small capitals ("ᴇᴜʀ"). Each as written.
std::vector<std::string> unclear_runs(std::string_view words) {
  struct Piece {
    std::size_t from, to;
    bool run = false, control = false, rtl = false, other = false, mixed = false, odd = false,
         small_capitals = false;
  };
  std::vector<Piece> pieces;
  const auto cps = code_points_of(words);
  const auto blank = [](char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' ||
           (c > 0x7F && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE));
  };
  const auto figure = [&](std::size_t k) {
    return k < cps.size() &&
           (ascii_digit(cps[k].c) || u_charType(static_cast<UChar32>(cps[k].c)) == U_CURRENCY_SYMBOL);
  };
  for (std::size_t i = 0; i < cps.size();) {
    if (blank(cps[i].c)) {
      ++i;
      continue;
    }
    Piece piece{i, i};
    bool latin = false;
    for (; piece.to < cps.size() && !blank(cps[piece.to].c); ++piece.to) {
      const char32_t c = cps[piece.to].c;
      const auto type = u_charType(static_cast<UChar32>(c));
      if (type == U_DECIMAL_DIGIT_NUMBER || type == U_CURRENCY_SYMBOL) piece.run = true;
      // A right-to-left character among figures moves them as it is drawn ("€\u05F410" draws
      // as "€10״").
      const auto direction = u_charDirection(static_cast<UChar32>(c));
      if (direction_control(c)) piece.control = true;
      if (direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC) piece.rtl = true;
      // A mark drawn over a digit or sign (a stroke, a keycap) changes what it reads as.
      if (other_script_letter(c) || u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK ||
          u_charType(static_cast<UChar32>(c)) == U_ENCLOSING_MARK)
        piece.other = true;
      if (ascii_letter(c)) latin = true;
      if (phonetic_latin_letter(c)) piece.small_capitals = true;
      // A number of another kind ("〇", "¹", "Ⅴ") makes the figures read as another number.
      if (c > 0x7F && (type == U_LETTER_NUMBER || type == U_OTHER_NUMBER)) piece.odd = true;
    }
    // So do letters that read as digits against a digit or sign ("€lOO", "95O.OO", "FI2l"):
    // a run of letters each of which reads as one, right beside a figure.
    for (std::size_t k = piece.from; k < piece.to;) {
      if (!u_isalpha(static_cast<UChar32>(cps[k].c))) {
        ++k;
        continue;
      }
      std::size_t end = k;
      bool digits = true;
      for (; end < piece.to && u_isalpha(static_cast<UChar32>(cps[end].c)); ++end)
        if (!reads_as_digit(cps[end].c)) digits = false;
      if (digits && ((k > piece.from && figure(k - 1)) || (end < piece.to && figure(end)))) piece.odd = true;
      k = end;
    }
    piece.mixed = latin && piece.other;
    pieces.push_back(piece);
    i = piece.to;
  }
  // The unclear pieces' spans, neighbours that make them so joined in, spans that meet as one.
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    const Piece& piece = pieces[p];
    if (!piece.run) continue;
    const Piece* before = p > 0 ? &pieces[p - 1] : nullptr;
    const Piece* after = p + 1 < pieces.size() ? &pieces[p + 1] : nullptr;
    const auto makes_unclear = [](const Piece* n) {
      return n && (n->control || n->mixed || n->small_capitals);
    };
    if (!piece.control && !piece.rtl && !piece.other && !piece.odd && !piece.small_capitals &&
        !makes_unclear(before) && !makes_unclear(after))
      continue;
    const std::size_t from = makes_unclear(before) ? p - 1 : p;
    const std::size_t to = makes_unclear(after) ? p + 1 : p;
    if (!spans.empty() && spans.back().second + 1 >= from)
      spans.back().second = std::max(spans.back().second, to);
    else
      spans.emplace_back(from, to);
  }
  std::vector<std::string> out;
  for (const auto& [first, last] : spans) {
    std::size_t from = pieces[first].from, to = pieces[last].to;
    // Sentence marks around the words are the sentence's.
    const auto mark = [](char32_t c) {
      return c == '.' || c == ',' || c == ';' || c == ':' || c == '?' || c == '!' || c == '(' || c == ')' ||
             c == '"';
    };
    while (to > from + 1 && mark(cps[to - 1].c)) --to;
    while (from + 1 < to && mark(cps[from].c)) ++from;
    std::string text(words.substr(cps[from].at, cps[to - 1].at + cps[to - 1].size - cps[from].at));
    if (std::ranges::find(out, text) == out.end()) out.push_back(std::move(text));
  }
  return out;
}

}  // namespace

std::string marked_text(std::string_view text, bool other_scripts) {
  std::string out;
  for (const CodePoint& cp : code_points_of(text)) {
    if ((changes_how_text_reads(cp.c) && cp.c != '\n') ||
        (other_scripts && (other_script_letter(cp.c) || right_to_left(cp.c))))
      out += fmt::format("⟨U+{:04X}⟩", static_cast<std::uint32_t>(cp.c));
    else
      out.append(text, cp.at, cp.size);
  }
  return out;
}

namespace {

BillPayValue shown_value(std::string_view key, std::string value) {
  const bool payee = key == "payee";
  BillPayValue out{std::string(key), value, {}, {}};
  const std::string drawn = key == "iban" ? iban_grouped(value) : value;
  const std::vector<char32_t> lookalikes = payee ? lookalike_characters(value) : std::vector<char32_t>{};
  for (const CodePoint& cp : code_points_of(drawn)) {
    if (changes_how_text_reads(cp.c) || (!payee && cp.c > 0x7E) ||
        std::ranges::find(lookalikes, cp.c) != lookalikes.end()) {
      const std::string code = fmt::format("U+{:04X}", static_cast<std::uint32_t>(cp.c));
      out.shown += "⟨" + code + "⟩";
      if (std::ranges::find(out.marked, code) == out.marked.end()) out.marked.push_back(code);
    } else {
      out.shown.append(drawn, cp.at, cp.size);
    }
  }
  return out;
}

bool ascii_letter(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool ascii_digit(char32_t c) {
  return c >= '0' && c <= '9';
}
bool ascii_alnum(char32_t c) {
  return ascii_letter(c) || ascii_digit(c);
}
// A letter in the sense that ends a word: ASCII or beyond.
bool word_letter(char32_t c) {
  return ascii_letter(c) || (c > 0x7F && u_isalpha(static_cast<UChar32>(c)));
}

// The blanks and dashes people write between the groups of an account number or an amount.
bool group_space(char32_t c) {
  return c == ' ' || c == 0xA0 || c == 0x2007 || c == 0x2009 || c == 0x202F;
}
// A mark some write between the groups of thousands (the Swiss "1'295", a raised dot).
bool group_mark(char32_t c) {
  return group_space(c) || c == '\'' || c == '_' || c == 0x2019 || c == 0x02BC || c == 0x2032 ||
         c == 0x02D9 || c == 0x00B7 || c == 0x0387 || c == 0x2027;
}
bool currency_sign(char32_t c) {
  return u_charType(static_cast<UChar32>(c)) == U_CURRENCY_SYMBOL;
}
bool account_separator(char32_t c) {
  return group_space(c) || c == '-' || (c >= 0x2010 && c <= 0x2014) || c == '.' || c == '_' || c == '/';
}

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

struct NamedAccount {
  std::string text;     // as the words write it
  std::string compact;  // its letters and digits, in capitals
};

// The account numbers the words name, as a person reads them: two letters of the country and
// two check digits standing as a word, then groups of letters and digits with single blanks,
// dashes, dots, slashes or underscores between them ("FI21 1234 5600 0007 85", "fi21-1234-…",
// "FI21" alone, "FI 21 1234 …"). A group of letters only counts where digits follow it ("GB82
// WEST 1234 …"), so the words after a number are not read into it, and a group after a whole
// account that reads as one is another number. One written in small letters, or with a blank
// after its country (in capitals only), counts only at a length no other word has.
std::vector<NamedAccount> named_accounts(std::string_view words) {
  const auto cps = code_points_of(words);
  const auto at = [&](std::size_t k) -> char32_t { return k < cps.size() ? cps[k].c : 0; };
  std::vector<NamedAccount> out;
  for (std::size_t i = 0; i + 4 <= cps.size(); ++i) {
    if (i > 0 && (ascii_alnum(at(i - 1)) || word_letter(at(i - 1)))) continue;
    if (!ascii_letter(at(i)) || !ascii_letter(at(i + 1))) continue;
    // The check digits, right after the country or after one separator.
    const bool apart =
        account_separator(at(i + 2)) && at(i) >= 'A' && at(i) <= 'Z' && at(i + 1) >= 'A' && at(i + 1) <= 'Z';
    const std::size_t check = apart ? i + 3 : i + 2;
    if (!ascii_digit(at(check)) || !ascii_digit(at(check + 1))) continue;
    if (apart && (ascii_alnum(at(check + 2)) || word_letter(at(check + 2)))) continue;
    std::size_t end = check + 2;
    std::string compact;
    for (std::size_t k = i; k < end; ++k)
      if (ascii_alnum(cps[k].c)) compact += static_cast<char>(cps[k].c);
    while (end < cps.size() && compact.size() < 34) {
      // A whole account that reads as one ends at its group's end.
      if (compact.size() >= 15 && !iban_problem(upper_ascii(compact))) break;
      std::size_t from = end;
      if (account_separator(at(from))) ++from;
      std::size_t to = from;
      bool has_digit = false;
      for (; ascii_alnum(at(to)); ++to)
        if (ascii_digit(at(to))) has_digit = true;
      if (to == from) break;
      if (from == end && end > check + 2) break;  // a group runs on only after a separator
      if (!has_digit) {
        // Letters alone: a bank's four-letter code with digits after it, or the end.
        std::size_t next = to;
        if (account_separator(at(next))) ++next;
        if (to - from != 4 || !ascii_digit(at(next))) break;
      }
      if (ascii_alnum(at(to)) || word_letter(at(to))) break;
      for (std::size_t k = from; k < to; ++k) compact += static_cast<char>(cps[k].c);
      end = to;
    }
    if (end < cps.size() && word_letter(at(end))) continue;
    const bool capitals = at(i) >= 'A' && at(i) <= 'Z' && at(i + 1) >= 'A' && at(i + 1) <= 'Z';
    if ((!capitals || apart) && compact.size() < 12) continue;
    out.push_back({std::string(words.substr(cps[i].at, cps[end - 1].at + cps[end - 1].size - cps[i].at)),
                   upper_ascii(compact)});
    i = end - 1;
  }
  return out;
}

// The words with a run of four or more letters and digits written one by one, single blanks
// between them ("N L 9 1 A B N A"), joined into the one word a person reads there.
std::string spaced_letters_joined(std::string_view words) {
  const auto cps = code_points_of(words);
  const auto alone = [&](std::size_t k) {
    return k < cps.size() && ascii_alnum(cps[k].c) && (k == 0 || !ascii_alnum(cps[k - 1].c)) &&
           (k + 1 >= cps.size() || !ascii_alnum(cps[k + 1].c));
  };
  std::string out;
  for (std::size_t i = 0; i < cps.size();) {
    std::size_t last = i;
    if (alone(i))
      while (last + 2 < cps.size() && group_space(cps[last + 1].c) && alone(last + 2)) last += 2;
    if (last - i >= 6) {
      for (std::size_t k = i; k <= last; k += 2) out += static_cast<char>(cps[k].c);
      i = last + 1;
      continue;
    }
    out.append(words, cps[i].at, cps[i].size);
    ++i;
  }
  return out;
}

// The accounts the words name spaced any way a person may still read as one ("N L91ABNA…",
// "NL 91ABNA…", "NL9 1ABN A041…"): runs of letters and digits with single blanks or dashes
// between them that, joined from a run's start, make an account whose check digits hold (ISO
// 13616's mod 97), longer than one run. The check digits keep a word and a number that meet by
// chance from reading as one.
std::vector<NamedAccount> spaced_accounts(std::string_view words) {
  const auto cps = code_points_of(words);
  struct Run {
    std::size_t from, to;
  };
  std::vector<Run> runs;
  for (std::size_t i = 0; i < cps.size();) {
    if (!ascii_alnum(cps[i].c)) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < cps.size() && ascii_alnum(cps[end].c)) ++end;
    runs.push_back({i, end});
    i = end;
  }
  std::vector<NamedAccount> out;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    if (runs[r].from > 0 && word_letter(cps[runs[r].from - 1].c)) continue;
    std::string compact;
    for (std::size_t k = r; k < runs.size(); ++k) {
      if (k > r) {
        // One blank or dash between runs, nothing else.
        const std::size_t gap = runs[k].from - runs[k - 1].to;
        if (gap != 1 || !account_separator(cps[runs[k - 1].to].c)) break;
      }
      for (std::size_t c = runs[k].from; c < runs[k].to; ++c) compact += static_cast<char>(cps[c].c);
      if (compact.size() > 34) break;
      if (k == r || compact.size() < 15) continue;
      const std::string upper = upper_ascii(compact);
      if (upper[0] < 'A' || upper[0] > 'Z' || iban_problem(upper)) continue;
      const std::size_t end = runs[k].to;
      if (end < cps.size() && word_letter(cps[end].c)) continue;
      out.push_back({std::string(words.substr(cps[runs[r].from].at,
                                              cps[end - 1].at + cps[end - 1].size - cps[runs[r].from].at)),
                     upper});
      r = k;
      break;
    }
  }
  return out;
}

// The words with letters that draw as figures read as those figures where they stand among
// figures: a run of letters each of which reads as a digit ("O", "l", "Ʒ"), right beside a
// digit or a currency sign, or beside a decimal mark that has a digit on its other side. So
// "O.95 EUR" reads "0.95 EUR", "59.OO EUR" "59.00 EUR" and "€lOO" "€100"; "FI2l" reads "FI21",
// while the letters of a word ("Oil", "FI") stay letters.
std::string letters_as_figures(std::string_view words, int depth = 0) {
  const auto cps = code_points_of(words);
  const auto at = [&](std::size_t k) -> char32_t { return k < cps.size() ? cps[k].c : 0; };
  const auto figure = [&](std::size_t k) {
    return k < cps.size() &&
           (ascii_digit(at(k)) || u_charType(static_cast<UChar32>(at(k))) == U_CURRENCY_SYMBOL);
  };
  std::string out;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < cps.size();) {
    if (!word_letter(at(i))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    bool digits = true;
    for (; end < cps.size() && word_letter(at(end)); ++end)
      if (!drawn_digit(at(end))) digits = false;
    const auto mark = [&](std::size_t k) { return k < cps.size() && (at(k) == '.' || at(k) == ','); };
    const bool before = i > 0 && (figure(i - 1) || (mark(i - 1) && i > 1 && ascii_digit(at(i - 2))));
    const bool after = figure(end) || (mark(end) && ascii_digit(at(end + 1)));
    if (digits && (before || after)) {
      out.append(words, cps[copied].at, cps[i].at - cps[copied].at);
      for (std::size_t k = i; k < end; ++k) out += *drawn_digit(at(k));
      copied = end;
    }
    i = end;
  }
  if (copied < cps.size()) out.append(words, cps[copied].at, std::string_view::npos);
  // Letters read as figures make the letters past a mark beside them stand among figures too
  // ("1O.OO"): read again while that reads more.
  return out == words || depth >= 3 ? out : letters_as_figures(out, depth + 1);
}

// The accounts the words name in Finland's domestic form, six digits, a dash, two to eight
// digits ("123456-785"), as "123456" and "785"; a date, a phone number or a longer run of
// digits and dashes is none.
std::vector<std::pair<std::string, std::string>> named_domestic_accounts(std::string_view words) {
  std::vector<std::pair<std::string, std::string>> out;
  const auto digit_at = [&](std::size_t k) { return k < words.size() && words[k] >= '0' && words[k] <= '9'; };
  for (std::size_t i = 0; i + 9 <= words.size(); ++i) {
    if (i > 0 && (ascii_alnum(static_cast<unsigned char>(words[i - 1])) || words[i - 1] == '-')) continue;
    std::size_t k = i;
    while (digit_at(k)) ++k;
    if (k - i != 6 || k >= words.size() || words[k] != '-') continue;
    std::size_t end = k + 1;
    while (digit_at(end)) ++end;
    const std::size_t rest = end - k - 1;
    if (rest < 2 || rest > 8) continue;
    if (end < words.size() &&
        (ascii_alnum(static_cast<unsigned char>(words[end])) || (words[end] == '-' && digit_at(end + 1))))
      continue;
    out.emplace_back(words.substr(i, 6), words.substr(k + 1, rest));
    i = end;
  }
  return out;
}

// Whether a domestic account's digits are the IBAN's account part with zeros put in at one
// place, as the country's rule fills them ("123456" "785" in FI21 1234 5600 0007 85).
bool domestic_within_iban(std::string_view iban, const std::string& digits) {
  if (iban.size() < 4) return false;
  const std::string_view bban = iban.substr(4);
  if (bban.size() < digits.size()) return false;
  const std::size_t zeros = bban.size() - digits.size();
  for (std::size_t at = 0; at <= digits.size(); ++at)
    if (bban.substr(0, at) == std::string_view(digits).substr(0, at) &&
        bban.substr(at, zeros).find_first_not_of('0') == std::string_view::npos &&
        bban.substr(at + zeros) == std::string_view(digits).substr(at))
      return true;
  return false;
}

// A currency as the words mark it beside a number: a sign, a code or a word, with the
// currencies it may mean ("$" any dollar, "kr" any krona or krone).
struct CurrencyMarker {
  std::string_view text;
  std::string_view currencies;  // codes, " "-separated
  bool word;                    // letters: stands apart from other letters, in any case
};
constexpr std::array<CurrencyMarker, 44> kCurrencyMarkers = {{
    {"€", "EUR", false},
    {"£", "GBP", false},
    {"US$", "USD", false},
    {"$", "USD CAD AUD NZD SGD HKD MXN", false},
    {"¥", "JPY CNY", false},
    {"₹", "INR", false},
    {"₽", "RUB", false},
    {"₴", "UAH", false},
    {"₺", "TRY", false},
    {"₩", "KRW", false},
    {"zł", "PLN", true},
    {"Kč", "CZK", true},
    {"kr.", "DKK", true},
    {"kr", "SEK NOK DKK ISK", true},
    {"Fr.", "CHF", true},
    {"euros", "EUR", true},
    {"euroa", "EUR", true},
    {"euron", "EUR", true},
    {"Franken", "CHF", true},
    {"złotych", "PLN", true},
    {"złote", "PLN", true},
    {"złoty", "PLN", true},
    {"euro", "EUR", true},
    {"dollars", "USD CAD AUD NZD SGD HKD", true},
    {"dollar", "USD CAD AUD NZD SGD HKD", true},
    {"pounds", "GBP", true},
    {"pound", "GBP", true},
    {"kronor", "SEK", true},
    {"krona", "SEK", true},
    {"kroner", "NOK DKK", true},
    {"krone", "NOK DKK", true},
    {"francs", "CHF", true},
    {"franc", "CHF", true},
    {"yen", "JPY", true},
    {"zloty", "PLN", true},
    {"forint", "HUF", true},
    {"rupees", "INR", true},
    {"eur", "EUR", true},
    {"usd", "USD", true},
    {"gbp", "GBP", true},
    {"sek", "SEK", true},
    {"nok", "NOK", true},
    {"dkk", "DKK", true},
    {"chf", "CHF", true},
}};

// Words after a number that make it another one.
constexpr std::array<std::string_view, 14> kMultiplierWords = {
    "thousand", "thousands", "million", "millions",  "billion", "billions", "mio",
    "mrd",      "tausend",   "tuhatta", "miljoonaa", "mille",   "mil",      "lakh"};

// Units a bill's figures are measured in, which make a number no amount.
constexpr std::array<std::string_view, 16> kUnits = {"kWh", "MWh", "Wh", "m³", "m3",  "m²", "m2", "kg",
                                                     "km",  "l",   "L",  "h",  "min", "GB", "MB", "°C"};

struct NamedAmount {
  std::string text;
  std::optional<std::int64_t> cents;
  std::vector<std::string> currencies;
  bool bare = false;             // no currency beside it: an amount by its cents alone ("2950.00")
  std::string_view marker = {};  // the table's sign or word beside it ("$"), "" for a code
  std::string number = {};       // its digits and marks, groups' blanks dropped ("12.345")
};

// A currency marker found beside a number: where it starts (before the number) or where the
// text goes on after it (after the number), what it may mean, and the table's own text of it.
struct MarkerFound {
  std::size_t at;
  std::vector<std::string> currencies;
  std::string_view table_text;
};

// Whether a number without a currency is written as cents over grouped thousands: "9,800.00",
// "1.204,55", the marks before the decimal one all the other mark, each before three digits.
bool grouped_with_cents(std::string_view number) {
  const auto last = number.find_last_of(".,");
  if (last == std::string_view::npos || number.size() - last != 3 || last == 0) return false;
  const char group = number[last] == '.' ? ',' : '.';
  std::size_t digits = 0;
  bool grouped = false;
  for (std::size_t k = 0; k < last; ++k) {
    if (number[k] == group) {
      if (digits == 0 || (grouped && digits != 3) || (!grouped && digits > 3)) return false;
      grouped = true;
      digits = 0;
    } else if (number[k] >= '0' && number[k] <= '9') {
      ++digits;
    } else {
      return false;
    }
  }
  return grouped && digits == 3;
}

std::vector<std::string> split_codes(std::string_view codes) {
  std::vector<std::string> out;
  for (std::string_view code : split_on(codes, ' ')) out.emplace_back(code);
  return out;
}

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && upper_ascii(a) == upper_ascii(b);
}

// The amounts the words name with a currency beside them ("€10", "10 000.00 EUR", "EUR 10,50",
// "$10", "10 euros").
std::vector<NamedAmount> named_amounts(std::string_view words) {
  const auto cps = code_points_of(words);
  const auto at = [&](std::size_t k) -> char32_t { return k < cps.size() ? cps[k].c : 0; };
  const auto text_of = [&](std::size_t from, std::size_t to) {
    return std::string(words.substr(cps[from].at, cps[to - 1].at + cps[to - 1].size - cps[from].at));
  };
  const auto letters_apart = [&](std::size_t from, std::size_t to) {
    return (from == 0 || !word_letter(at(from - 1))) && !word_letter(at(to));
  };
  // The marker that ends at `end` (exclusive): its first code point and what it may mean.
  // Each marker's length in code points, counted once.
  static const auto marker_sizes = [] {
    std::array<std::size_t, kCurrencyMarkers.size()> out{};
    for (std::size_t k = 0; k < out.size(); ++k) out[k] = code_points_of(kCurrencyMarkers[k].text).size();
    return out;
  }();
  const auto marker_before = [&](std::size_t end) -> std::optional<MarkerFound> {
    for (std::size_t k = 0; k < kCurrencyMarkers.size(); ++k) {
      const CurrencyMarker& m = kCurrencyMarkers[k];
      const std::size_t n = marker_sizes[k];
      if (end < n) continue;
      const std::string written = text_of(end - n, end);
      if (m.word ? same_ignoring_ascii_case(written, m.text) && letters_apart(end - n, end)
                 : written == m.text)
        return MarkerFound{end - n, split_codes(m.currencies), m.text};
    }
    if (end >= 3 && letters_apart(end - 3, end))
      if (const std::string code = text_of(end - 3, end); currency_minor_digits(code))
        return MarkerFound{end - 3, {code}, {}};
    // Any other currency's sign: an amount in a currency no bill here is in.
    if (end >= 1 && currency_sign(at(end - 1))) return MarkerFound{end - 1, {}, {}};
    return std::nullopt;
  };
  // The marker that starts at `begin`: the code point after it and what it may mean.
  const auto marker_after = [&](std::size_t begin) -> std::optional<MarkerFound> {
    for (std::size_t k = 0; k < kCurrencyMarkers.size(); ++k) {
      const CurrencyMarker& m = kCurrencyMarkers[k];
      const std::size_t n = marker_sizes[k];
      if (begin + n > cps.size()) continue;
      const std::string written = text_of(begin, begin + n);
      if (m.word ? same_ignoring_ascii_case(written, m.text) && letters_apart(begin, begin + n)
                 : written == m.text)
        return MarkerFound{begin + n, split_codes(m.currencies), m.text};
    }
    if (begin + 3 <= cps.size() && letters_apart(begin, begin + 3))
      if (const std::string code = text_of(begin, begin + 3); currency_minor_digits(code))
        return MarkerFound{begin + 3, {code}, {}};
    if (begin < cps.size() && currency_sign(at(begin))) return MarkerFound{begin + 1, {}, {}};
    return std::nullopt;
  };

  const auto sign_at = [&](std::size_t k) {
    return (at(k) == '-' || at(k) == 0x2212 || at(k) == 0x2013) && (k == 0 || !ascii_alnum(at(k - 1)));
  };
  std::vector<NamedAmount> out;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    // A number right after letters counts where those letters are a currency's ("EUR10"); one
    // may begin at its decimal mark ("€.50").
    const bool mark_first = (at(i) == '.' || at(i) == ',') && ascii_digit(at(i + 1)) &&
                            (i == 0 || !ascii_digit(at(i - 1))) && marker_before(i);
    if ((!ascii_digit(at(i)) && !mark_first) || (i > 0 && ascii_digit(at(i - 1)))) continue;
    if (i > 0 && ascii_letter(at(i - 1)) && !marker_before(i)) continue;
    // A number: digits, a "." or "," between two digits, a blank or an apostrophe-like mark
    // before a group of three ("1 295", "1'295", "1’295").
    std::size_t end = i;
    while (end < cps.size()) {
      if (ascii_digit(at(end))) {
        ++end;
      } else if ((at(end) == '.' || at(end) == ',') && ascii_digit(at(end + 1))) {
        ++end;
      } else if (group_mark(at(end)) && end > i && ascii_digit(at(end - 1)) && ascii_digit(at(end + 1)) &&
                 ascii_digit(at(end + 2)) && ascii_digit(at(end + 3)) && !ascii_digit(at(end + 4))) {
        ++end;
      } else {
        break;
      }
    }
    // What makes it read as another number: a sign before it ("-295", "€−295"), letters right
    // after it or a word that multiplies it ("295k", "295 thousand").
    bool other_number = false;
    std::size_t start = i;
    if (start > 0 && sign_at(start - 1)) {
      other_number = true;
      --start;
    }
    std::size_t stop = end;
    if (word_letter(at(end)) && !marker_after(end)) {
      std::size_t k = end;
      while (word_letter(at(k))) ++k;
      other_number = true;
      stop = k;
    } else if (group_space(at(end)) && word_letter(at(end + 1))) {
      for (std::string_view word : kMultiplierWords) {
        const std::size_t n = word.size();  // ASCII
        if (end + 1 + n <= cps.size() && same_ignoring_ascii_case(text_of(end + 1, end + 1 + n), word) &&
            !word_letter(at(end + 1 + n))) {
          other_number = true;
          stop = end + 1 + n;
          break;
        }
      }
    }
    std::size_t from = start, to = stop;
    std::optional<MarkerFound> marker;
    const std::size_t before = start >= 1 && group_space(at(start - 1)) ? start - 1 : start;
    if (auto m = marker_before(before)) {
      from = m->at;
      if (from > 0 && sign_at(from - 1)) {
        other_number = true;
        --from;
      }
      marker = std::move(m);
    } else if (auto after = marker_after(group_space(at(stop)) ? stop + 1 : stop)) {
      to = after->at;
      marker = std::move(after);
    }
    if (marker) {
      std::string number;
      for (std::size_t k = i; k < end; ++k)
        if (!group_mark(at(k))) number += static_cast<char>(at(k));
      out.push_back({text_of(from, to), other_number ? std::nullopt : parse_money_amount_cents(number),
                     std::move(marker->currencies), false, marker->table_text,
                     other_number ? std::string() : number});
    } else if (!other_number) {
      // Without a currency, a number of cents reads as an amount too: one decimal mark with two
      // digits after it, over a whole part a date or time of day does not have ("2950.00", "1 295,50"),
      // or thousands grouped by the other mark ("9,800.00").
      std::string number;
      for (std::size_t k = i; k < end; ++k)
        if (!group_mark(at(k))) number += static_cast<char>(at(k));
      const auto mark = number.find_first_of(".,");
      const bool one_mark =
          mark != std::string::npos && number.find_first_of(".,", mark + 1) == std::string::npos;
      const bool part_of_more =
          (i >= 2 && ascii_digit(at(i - 2)) && (at(i - 1) == '.' || at(i - 1) == ',')) ||
          ((at(end) == '.' || at(end) == ',') && ascii_digit(at(end + 1)));
      // A measure is no amount ("123.45 m³", "1250.50 kWh", "12.50 %").
      const std::size_t unit = group_space(at(end)) ? end + 1 : end;
      const bool measure =
          at(unit) == '%' || std::ranges::any_of(kUnits, [&](std::string_view u) {
            const std::size_t n = code_points_of(u).size();
            return unit + n <= cps.size() && text_of(unit, unit + n) == u && !word_letter(at(unit + n));
          });
      const bool cents_alone =
          one_mark && number.size() - mark == 3 && (mark >= 3 || end - i > number.size());
      if ((cents_alone || grouped_with_cents(number)) && !part_of_more && !measure)
        out.push_back({text_of(i, end), parse_money_amount_cents(number), {}, true});
    }
    i = end;
  }
  return out;
}

// Whether the words speak of money: a currency's sign, or a currency's name or code of the
// table standing as a word in any case ("ten euros", "PAY ONLY TEN EUROS").
bool names_money(std::string_view words) {
  const auto cps = code_points_of(words);
  for (std::size_t i = 0; i < cps.size(); ++i) {
    if (currency_sign(cps[i].c)) return true;
    if (!word_letter(cps[i].c) || (i > 0 && word_letter(cps[i - 1].c))) continue;
    std::size_t end = i;
    while (end < cps.size() && (word_letter(cps[end].c) || cps[end].c == '.')) ++end;
    const std::string word(words.substr(cps[i].at, cps[end - 1].at + cps[end - 1].size - cps[i].at));
    for (const CurrencyMarker& m : kCurrencyMarkers)
      if (m.word &&
          (same_ignoring_ascii_case(word, m.text) ||
           (word.ends_with('.') && same_ignoring_ascii_case(word.substr(0, word.size() - 1), m.text))))
        return true;
  }
  return false;
}

// Whether a reference reads as one a bank reads: a creditor reference whose check digits hold
// (ISO 11649, "RF18 5390 0754 7034"), or digits alone in groups, as every national form writes
// them (the Finnish, the Swedish OCR, the Norwegian KID).
bool bank_reference(std::string_view reference) {
  std::string compact;
  for (char c : reference) {
    if (c == ' ') continue;
    if (!ascii_alnum(static_cast<unsigned char>(c))) return false;
    compact += c;
  }
  if (compact.empty()) return false;
  if (std::ranges::all_of(compact, [](char c) { return c >= '0' && c <= '9'; })) return compact.size() <= 25;
  if (compact.size() < 5 || compact.size() > 25 || !compact.starts_with("RF") || !ascii_digit(compact[2]) ||
      !ascii_digit(compact[3]))
    return false;
  const std::string moved = compact.substr(4) + compact.substr(0, 4);
  int rest = 0;
  for (char c : moved) {
    if (c >= 'A' && c <= 'Z') {
      rest = (rest * 100 + (c - 'A' + 10)) % 97;
    } else if (ascii_digit(static_cast<unsigned char>(c))) {
      rest = (rest * 10 + (c - '0')) % 97;
    } else {
      return false;
    }
  }
  return rest == 1;
}

// The amount written as the control reads one way ("295.00 EUR") where the bill writes it in
// another common form: a code or sign before it ("EUR 295.00", "€295.00"), a sign of its own
// ("-295.00 EUR", as money going out is written in the books); "" where no such form reads.
std::string amount_written_as(std::string_view amount, std::optional<std::string_view> currency_key) {
  const auto cps = code_points_of(text::trim(amount));
  const std::string_view trimmed = text::trim(amount);
  std::size_t from = 0, to = cps.size();
  if (from < to && (cps[from].c == '-' || cps[from].c == 0x2212 || cps[from].c == '+')) ++from;
  std::optional<std::string> code;
  const auto sign_code = [](std::string_view sign) -> std::optional<std::string> {
    for (const CurrencyMarker& m : kCurrencyMarkers)
      if (!m.word && m.text == sign && m.currencies.find(' ') == std::string_view::npos)
        return std::string(m.currencies);
    return std::nullopt;
  };
  const auto piece = [&](std::size_t a, std::size_t b) {
    return a >= b ? std::string()
                  : std::string(trimmed.substr(cps[a].at, cps[b - 1].at + cps[b - 1].size - cps[a].at));
  };
  if (from + 3 <= to && currency_minor_digits(piece(from, from + 3))) {
    code = piece(from, from + 3);
    from += 3;
  } else if (from < to && currency_sign(cps[from].c)) {
    code = sign_code(piece(from, from + 1));
    if (!code) return {};
    ++from;
  }
  if (from < to && (cps[from].c == '-' || cps[from].c == 0x2212)) ++from;
  while (from < to && group_space(cps[from].c)) ++from;
  if (!code && to >= from + 1 && currency_sign(cps[to - 1].c)) {
    code = sign_code(piece(to - 1, to));
    if (!code) return {};
    --to;
  } else if (!code && to >= from + 3 && currency_minor_digits(piece(to - 3, to))) {
    code = piece(to - 3, to);
    to -= 3;
  }
  while (to > from && group_space(cps[to - 1].c)) --to;
  if (!code && currency_key && currency_minor_digits(text::trim(*currency_key)))
    code = std::string(text::trim(*currency_key));
  if (!code) return {};
  const std::string number = piece(from, to);
  if (number.empty() || !payable_amount(number, *code)) return {};
  std::string out = number + " " + *code;
  return out == trimmed ? std::string() : out;
}

// The due date as "YYYY-MM-DD" where the bill writes it day first with dots ("1.11.2026",
// "01.11.2026"), as much of Europe does; "" for any other text.
std::string due_written_as(std::string_view due) {
  const auto parts = split_on(text::trim(due), '.');
  if (parts.size() != 3 || parts[0].empty() || parts[0].size() > 2 || parts[1].empty() ||
      parts[1].size() > 2 || parts[2].size() != 4)
    return {};
  for (std::string_view part : parts)
    if (!std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; })) return {};
  const int day = std::stoi(std::string(parts[0]));
  const int month = std::stoi(std::string(parts[1]));
  const int year = std::stoi(std::string(parts[2]));
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok()) return {};
  return fmt::format("{}-{:02}-{:02}", parts[2], month, day);
}

CardWordsDiffer words_named(std::string key, std::string named) {
  CardWordsDiffer differ;
  differ.key = std::move(key);
  differ.named = std::move(named);
  return differ;
}

// The bill's amount in cents, as a card's amount compares with it.
std::optional<std::int64_t> bill_cents(std::string_view amount, const std::optional<std::string>& currency) {
  if (currency)
    if (auto read = payable_amount(amount, *currency)) {
      std::int64_t units = read->minor_units;
      for (int d = read->minor_digits; d < 2; ++d) units *= 10;
      for (int d = read->minor_digits; d > 2; --d) {
        if (units % 10 != 0) return std::nullopt;
        units /= 10;
      }
      return units;
    }
  return parse_money_amount_cents(split_amount_currency(amount).first);
}

}  // namespace

BillPayView bill_pay_view(std::string_view vault, std::string_view name, std::string_view text,
                          std::string_view card_words) {
  BillPayView view;
  const std::string amount_text = bill_file_field(text, "amount").value_or("");
  const auto currency_key = bill_file_field(text, "currency");
  const auto currency = bill_currency(amount_text, currency_key);
  for (std::string_view key : kShownKeys) {
    std::string value;
    if (key == "currency")
      value = currency ? *currency
                       : currency_key.value_or(split_amount_currency(amount_text).second.value_or(""));
    else
      value = bill_file_field(text, key).value_or("");
    view.values.push_back(shown_value(key, std::move(value)));
  }
  if (auto problems = bill_file_reading_problems(text); !problems.empty()) {
    std::string joined;
    for (const auto& p : problems) joined += (joined.empty() ? "" : "; ") + p;
    view.refusals.push_back({BillPayRefusalKind::unreadable, std::move(joined)});
  }
  for (const BillPayValue& value : view.values) {
    if (text::trim(value.value).empty()) {
      if (value.key != "currency") view.refusals.push_back({BillPayRefusalKind::missing, value.key});
      continue;
    }
    if (!value.marked.empty()) {
      view.refusals.push_back({BillPayRefusalKind::marked, value.key});
      continue;
    }
    if (value.key == "amount" && currency)
      if (auto amount = payable_amount(value.value, *currency); !amount)
        view.refusals.push_back({BillPayRefusalKind::amount, amount.error()});
    if (value.key == "iban")
      if (auto why = iban_problem(value.value)) view.refusals.push_back({BillPayRefusalKind::iban, *why});
  }
  if (!currency) view.refusals.push_back({BillPayRefusalKind::currency, currency.error()});
  // The payee and reference are drawn beside the values the OK covers: one that names another
  // amount or account ("Vesi FI21 9876 …", a reference that is an IBAN) reads as that value.
  // They are read by the card words' own readers: words that cannot be read one way (a figure
  // beside a right-to-left character or a letter of another script, letters that read as
  // figures) give no OK either.
  for (std::string_view key : {std::string_view("payee"), std::string_view("reference")}) {
    const auto& value = *std::ranges::find(view.values, key, &BillPayValue::key);
    if (!value.marked.empty()) continue;
    bool unclear = false;
    for (const CardWordsDiffer& differ : card_words_differ(view, value.value)) {
      // A bare number in a reference ("2026.10") is the reference's own.
      if (differ.key == "amount" && std::ranges::all_of(differ.named, [](char c) {
            return (c >= '0' && c <= '9') || c == '.' || c == ',' || c == ' ';
          }))
        continue;
      if (differ.key == "unclear") {
        unclear = true;
        view.refusals.push_back(
            {BillPayRefusalKind::unreadable,
             fmt::format("its `{}` holds {}, which does not read one way: a figure beside "
                         "a right-to-left character, a letter of another script or "
                         "letters that read as figures",
                         key, marked_text(differ.named, true))});
        continue;
      }
      view.refusals.push_back(
          {BillPayRefusalKind::unreadable,
           fmt::format("its `{}` names {} {}, which is not the bill's {}", key,
                       differ.key == "iban" ? "the account" : "the amount", marked_text(differ.named, true),
                       differ.key == "iban" ? "`iban`" : "`amount`")});
    }
    // Figures among right-to-left letters are drawn in an order of the reader's making ("10"
    // after an Arabic or Hebrew name reads as standing before it).
    const auto cps = code_points_of(value.value);
    const bool figures = std::ranges::any_of(cps, [](const CodePoint& cp) {
      return u_charType(static_cast<UChar32>(cp.c)) == U_DECIMAL_DIGIT_NUMBER;
    });
    if (!unclear && figures &&
        std::ranges::any_of(cps, [](const CodePoint& cp) { return right_to_left(cp.c); }))
      view.refusals.push_back(
          {BillPayRefusalKind::unreadable,
           fmt::format("its `{}` holds figures among right-to-left letters, which are drawn in an order "
                       "that reads more than one way",
                       key)});
    if (names_money(value.value)) view.money_words.emplace_back(key);
  }
  if (const auto& reference = view.values[4].value; !text::trim(reference).empty())
    view.reference_words = !bank_reference(text::trim(reference));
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

  // How to write what a common form left unread, where it reads one way so written.
  const auto refused = [&](BillPayRefusalKind kind) {
    return std::ranges::any_of(view.refusals, [kind](const BillPayRefusal& r) { return r.kind == kind; });
  };
  if (refused(BillPayRefusalKind::amount) || refused(BillPayRefusalKind::currency))
    if (std::string as = amount_written_as(amount_text, currency_key); !as.empty())
      view.hints.push_back({"amount", std::move(as)});
  if (refused(BillPayRefusalKind::iban)) {
    const std::string capitals = upper_ascii(view.values[3].value);
    if (capitals != view.values[3].value && !iban_problem(capitals))
      view.hints.push_back({"iban", iban_grouped(capitals)});
  }
  if (const std::string& due = view.values[5].value; !due.empty() && !is_due_date(due))
    if (std::string as = due_written_as(due); !as.empty()) view.hints.push_back({"due", std::move(as)});

  view.differs = card_words_differ(view, card_words);
  return view;
}

bool bill_pay_gives_ok(const BillPayView& view, BillOkState ok) {
  return !bill_ok_in_place(ok) && view.refusals.empty();
}

std::string_view words_read(std::string_view words) {
  if (words.size() <= kWordsReadBytes) return words;
  std::size_t cut = kWordsReadBytes;
  while (cut > 0 && (static_cast<unsigned char>(words[cut]) & 0xC0) == 0x80) --cut;
  return words.substr(0, cut);
}

std::vector<CardWordsDiffer> card_words_differ(const BillPayView& view, std::string_view all_words) {
  const std::string_view words = words_read(all_words);
  std::vector<CardWordsDiffer> differs;
  const auto value_of = [&](std::string_view key) -> const std::string& {
    static const std::string none;
    const auto found = std::ranges::find(view.values, key, &BillPayValue::key);
    return found == view.values.end() ? none : found->value;
  };
  const std::string& code = value_of("currency");
  const std::optional<std::string> bill_code =
      currency_minor_digits(code) ? std::optional(code) : std::nullopt;
  const auto cents = bill_cents(value_of("amount"), bill_code);
  // Read as written first, so a flag names the words as the card writes them; then as a person
  // reads them, for what only reads as an amount or account once its invisible characters and
  // other digits are read as they look; then as drawn, for what an override turns, look-alike
  // letters, blanks or a line break make of them. A flag of a later reading that names what an
  // earlier one did is not said twice.
  const std::string read = as_a_person_reads(words);
  const std::string drawn = as_drawn(words);
  const std::string unmarked = as_drawn(without_markup(words));
  // And with letters that draw as figures among figures read as those figures ("59.OO EUR").
  const std::string figures = letters_as_figures(unmarked);
  const std::string_view readings[] = {words, read, drawn, unmarked, figures};
  std::set<std::string> flagged, kept;
  const auto flag = [&](CardWordsDiffer differ) {
    if (!flagged.insert(differ.key + ":" + as_drawn(differ.named)).second) return;
    std::string whole = fmt::format("{}\n{}\n{}\n{}\n{}\n{}", differ.key, differ.named,
                                    differ.cents ? std::to_string(*differ.cents) : "-", differ.currency,
                                    differ.other_currency, differ.account);
    if (kept.insert(std::move(whole)).second) differs.push_back(std::move(differ));
  };
  // The bill's own amount, read in its currency's minor digits: "12.345 KWD" in the words is the
  // bill's 12.345 KWD, which hundredths cannot hold.
  const auto bill_amount = bill_code ? payable_amount(value_of("amount"), *bill_code)
                                     : std::expected<BillAmount, std::string>(std::unexpected(""));
  const auto the_bills = [&](const NamedAmount& amount) {
    const bool in_its_currency =
        bill_code && std::ranges::find(amount.currencies, *bill_code) != amount.currencies.end();
    if (in_its_currency && bill_amount && !amount.number.empty())
      if (auto named = payable_amount(amount.number, *bill_code); named && *named == *bill_amount)
        return true;
    return cents && amount.cents == cents && (amount.bare || !bill_code || in_its_currency);
  };
  for (std::string_view reading : readings)
    for (NamedAmount& amount : named_amounts(reading))
      if (!the_bills(amount)) {
        CardWordsDiffer differ = words_named("amount", std::move(amount.text));
        differ.cents = amount.cents;
        if (amount.currencies.size() == 1)
          differ.currency = amount.currencies.front();
        else if (!amount.currencies.empty())
          differ.currency = std::string(amount.marker);
        differ.other_currency = !amount.bare && amount.currencies.empty();
        flag(std::move(differ));
      }
  const std::string iban = approval_form(value_of("iban"));
  const std::string reference = approval_form(value_of("reference"));
  // Only the IBAN vouches for an account the words name, in full or cut short: the bank pays the
  // IBAN, whatever the reference says. A reference the words repeat whole is that reference,
  // unless it is written as an account number, whatever its check digits; a piece of one ("FI",
  // the account cut short) is not.
  const bool reference_is_account = !reference.empty() && looks_like_iban(reference);
  const auto account_differ = [](std::string named, std::string account) {
    CardWordsDiffer differ = words_named("iban", std::move(named));
    differ.account = std::move(account);
    return differ;
  };
  for (std::string_view reading : readings) {
    const std::string joined = spaced_letters_joined(reading);
    for (std::string_view letters : {reading, std::string_view(joined)})
      for (NamedAccount& account : named_accounts(letters)) {
        const std::string& named = account.compact;
        // Cut short, but never longer: digits run on past the account are another account.
        const bool within_iban = !iban.empty() && (iban.starts_with(named) || iban.ends_with(named));
        const bool the_reference = !reference_is_account && !reference.empty() && named == reference;
        if (!within_iban && !the_reference) flag(account_differ(std::move(account.text), account.compact));
      }
    for (const auto& [bank, number] : named_domestic_accounts(reading))
      if (!domestic_within_iban(iban, bank + number))
        flag(account_differ(bank + "-" + number, bank + "-" + number));
    // Spaced any other way; an account named already in another spacing is not named twice.
    for (NamedAccount& account : spaced_accounts(reading))
      if (account.compact != iban && std::ranges::none_of(differs, [&](const CardWordsDiffer& d) {
            return d.key == "iban" && d.account == account.compact;
          }))
        flag(account_differ(std::move(account.text), account.compact));
  }
  for (std::string& unclear : unclear_runs(words)) flag(words_named("unclear", std::move(unclear)));
  return differs;
}

}  // namespace tavrin::decisions
