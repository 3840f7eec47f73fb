/*
 * Chooses the locale of a screen, looks up catalog texts in their PC wording, and rewords finished
 * texts for the agent engine in use. Lookups rest on find_text_for_pc, which walks the locale's
 * fallback chain; i18n_text_for_pc runs it on the embedded catalogs, and the marker, sessions and
 * argument variants build on that. Counted texts take a separate path through plural_count_text.
 * Rewording for the engine is independent of the catalogs and works on a single text or on a whole
 * JSON view.
 */
#include "decisions/i18n/screen_text.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "decisions/i18n/language_setting.h"
#include "text/replace.h"

namespace tavrin::decisions {

namespace {

// Bytes of multi-byte UTF-8 characters fall outside these ranges, so an "é" directly beside "Mac"
// still leaves it a word of its own.
bool ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A count as the plural lookup takes it: one optional sign, then only digits, within 64 bits.
std::optional<std::int64_t> decimal_count(std::string_view s) {
  // std::from_chars reads a minus sign but refuses a plus, so the plus is dropped first.
  const std::string_view number = s.starts_with('+') ? s.substr(1) : s;
  // After a plus, a minus is not stripped, so "+-3" keeps its "-" among the digits and is refused.
  const std::string_view digits = number.starts_with('-') && !s.starts_with('+') ? number.substr(1) : number;
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
  // Digits alone do not make a count: 99999999999999999999 passes the check above but overflows 64
  // bits and gives none.
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return n;
}

void rewrite_texts(nlohmann::json& value, const std::optional<std::string>& keep, bool codex) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    // An empty `keep` must not reach the loop below: it would match at once and `from` would never
    // move on.
    if (!keep || keep->empty()) {
      value = text_for_agent_harness(codex, text);
      return;
    }
    // `text` refers to the string inside `value`, so the result is gathered apart and assigned
    // only when the last piece has been read.
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(*keep, from)) != std::string::npos; from = at + keep->size()) {
      // Each stretch between two occurrences of `keep` is reworded by itself, so a phrase is not
      // recognised across one.
      out += text_for_agent_harness(codex, std::string_view(text).substr(from, at - from));
      out += *keep;
    }
    out += text_for_agent_harness(codex, std::string_view(text).substr(from));
    value = std::move(out);
  } else if (value.is_array() || value.is_object()) {
    // Iterating a JSON object yields its values, which is why member names stay as they are.
    // Numbers, booleans and nulls match neither branch and are left alone.
    for (auto& element : value) rewrite_texts(element, keep, codex);
  }
}

}  // namespace

UiLocale resolve_ui_locale(const std::optional<std::string>& configured,
                           const std::optional<std::string>& page) {
  // A configured text that does not read as a tag, such as "12", falls through to the page's
  // locale.
  if (configured)
    if (auto tag = parse_locale_tag(*configured)) return locale_from_parsed_tag(*tag);
  return parse_locale(page.value_or("en"));
}

std::string text_for_agent_harness(bool codex, std::string_view text) {
  std::string out(text);
  if (!codex) return out;
  // The longer name has to go first; otherwise "Claude Code" would turn into "ChatGPT Code".
  text::replace_all(out, "Claude Code", "Codex");
  text::replace_all(out, "Claude", "ChatGPT");
  text::replace_all(out, "Anthropic", "OpenAI");
  text::replace_all(out, "Pro or Max", "a paid ChatGPT plan");
  return out;
}

void adapt_view_to_agent_harness(nlohmann::json& view, const std::optional<std::string>& keep, bool codex) {
  std::optional<nlohmann::json> answer;
  if (view.is_object()) {
    if (auto it = view.find("answer"); it != view.end()) {
      // The answer is moved out and a null left in its place, so the recursion finds no text
      // there; its value returns to the same member afterwards.
      answer = std::move(*it);
      *it = nullptr;
    }
  }
  rewrite_texts(view, keep, codex);
  if (answer) view["answer"] = std::move(*answer);
}

std::string mac_to_pc_words(std::string_view text) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find("Mac", from)) != std::string_view::npos;) {
    // The neighbours are read from the input, not from the output so far, and the text's start and
    // end count as word borders. In "MacMac" each half touches a letter of the other, so both
    // stay.
    const bool alone =
        (at == 0 || !ascii_alnum(text[at - 1])) && (at + 3 == text.size() || !ascii_alnum(text[at + 3]));
    out.append(text.substr(from, at - from));
    out += alone ? "PC" : "Mac";
    from = at + 3;
  }
  out.append(text.substr(from));
  return out;
}

std::optional<std::string> i18n_text_for_pc(std::string_view section, std::string_view key,
                                            const UiLocale& locale) {
  return find_text_for_pc(build_i18n_catalog_table(), section, key, locale);
}

std::optional<std::string> find_text_for_pc(const TranslationTable& table, std::string_view section,
                                            std::string_view key, const UiLocale& locale) {
  const std::string pc_key = std::string(key) + "_pc";
  // The language outranks the PC form: a plain Swedish text is taken before an English "_pc" one.
  // Within one document the "_pc" text comes first and is returned without rewording.
  for (const std::string& tag : locale_fallback_chain(locale)) {
    auto document = table.find(std::pair<std::string_view, std::string_view>(tag, section));
    if (document == table.end()) continue;
    if (auto pc = document->second.find(pc_key); pc != document->second.end()) return pc->second;
    if (auto text = document->second.find(key); text != document->second.end())
      return mac_to_pc_words(text->second);
  }
  return std::nullopt;
}

std::string i18n_text_or_marker(std::string_view section, std::string_view key,
                                const std::vector<PlaceholderPair>& args, const UiLocale& locale) {
  auto text = i18n_text_for_pc(section, key, locale);
  if (!text) return missing_text_marker(section, key);
  return args.empty() ? std::move(*text) : fill_placeholders(*text, args);
}

std::string sessions_text(std::string_view key, const UiLocale& locale,
                          const std::vector<PlaceholderPair>& args) {
  return i18n_text_or_marker("sessions", key, args, locale);
}

std::string sessions_i18n_text(const SessionsText& text, const UiLocale& locale) {
  // A literal is returned untouched, so "on this Mac" keeps its "Mac" here.
  if (const auto* literal = std::get_if<std::string>(&text)) return *literal;
  return sessions_text(std::get<SessionsKey>(text).key, locale);
}

std::optional<std::string> i18n_text_with_args(std::string_view section, std::string_view key,
                                               const std::vector<PlaceholderPair>& args,
                                               const UiLocale& locale) {
  // Points into `args`, and the first "count" wins, as it does in fill_placeholders.
  const PlaceholderPair* count_arg = nullptr;
  for (const PlaceholderPair& a : args)
    if (a.first == "count") {
      count_arg = &a;
      break;
    }
  if (count_arg) {
    const auto count = decimal_count(count_arg->second);
    // Without a "_other" text the key is not treated as counted. Asking first also keeps
    // plural_count_text from answering with its marker, since "_other" is its last resort.
    if (count && i18n_text(section, std::string(key) + "_other", locale)) {
      std::vector<PlaceholderPair> others;
      for (const PlaceholderPair& a : args)
        if (a.first != "count") others.push_back(a);
      // The count is written anew from the parsed number, so "+1" shows as "1".
      return mac_to_pc_words(plural_count_text(section, key, *count, others, locale));
    }
  }
  // A count that is no number, such as "3x", ends up here and is filled in like any other
  // argument.
  auto text = i18n_text_for_pc(section, key, locale);
  if (!text) return std::nullopt;
  return args.empty() ? std::move(*text) : fill_placeholders(*text, args);
}

// Matches whole phrases, unlike mac_to_pc_words, so "the Mac" stays as it is.
std::optional<std::string> windows_wording(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string out = *text;
  text::replace_all(out, "this Mac", "this PC");
  text::replace_all(out, "another macOS user", "another Linux user");
  text::replace_all(out, "macOS user", "Linux user");
  return out;
}

}  // namespace tavrin::decisions
