/*
 * Sends a research request to the money round and serves item and view pages from the selected
 * set's books. A request is first written as an ask file, with front matter for its fields and the
 * ask text as its body, and the same text is then sent on. The page functions check the slug, read
 * one Markdown file and split it into JSON fields; a file that cannot be read gives an empty page,
 * not an error.
 */
#include "money/research_pages.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "decisions/i18n/plural_text.h"
#include "decisions/money_round/books_folders.h"
#include "decisions/money_round/money_text.h"
#include "decisions/question_cards/question_cards.h"
#include "desktop/app_log.h"
#include "desktop/demo/demo_household.h"
#include "desktop/screen_locale.h"
#include "money/ask_files.h"
#include "money/money_files.h"
#include "money/round_client.h"
#include "text/trim.h"

namespace tavrin::desktop::money {
namespace {

using nlohmann::json;

// Inner double quotes become single ones so that they cannot end the value early: Fund "A" is
// written as "Fund 'A'".
std::string quoted_value(std::string_view value) {
  std::string v = one_line_value(value);
  std::ranges::replace(v, '"', '\'');
  return "\"" + v + "\"";
}

// The view points into the caller's string, which must outlive it; here that is a field of the
// request.
std::optional<std::string_view> given(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  return std::string_view(*v);
}

// The slug becomes a file name, so separators and ".." are refused to keep the path inside its
// folder. A name like "a..b" is refused too.
bool is_page_slug(std::string_view slug) {
  return slug.find('/') == std::string_view::npos && slug.find('\\') == std::string_view::npos &&
         slug.find("..") == std::string_view::npos;
}

std::string page_body(decisions::BooksEntry folder, std::string_view slug) {
  return decisions::markdown_body_after_front_matter(
      read_money_file(money_file_path(folder) / (std::string(slug) + ".md")).value_or(""));
}

}  // namespace

// Keeps the digits and regroups the first fourteen: "2026-03-05 14:07:09" becomes
// "2026-03-05-140709". With fewer digits they are returned ungrouped.
std::string ask_file_stamp(std::string_view time_text) {
  std::string digits;
  for (char c : time_text)
    if (c >= '0' && c <= '9') digits += c;
  if (digits.size() < 14) return digits;
  return fmt::format("{}-{}-{}-{}", digits.substr(0, 4), digits.substr(4, 2), digits.substr(6, 2),
                     digits.substr(8, 6));
}

std::string research_ask_file(std::string_view asked_at, const ResearchRequest& ask, std::string_view label) {
  std::string out =
      fmt::format("---\nstatus: open\nasked_at: {}\nverb: \"research\"\nresearch: {}\nlabel: {}\n", asked_at,
                  one_line_value(ask.kind), quoted_value(label));
  // Optional fields that are missing or empty get no line at all, rather than an empty value.
  if (ask.holding && !ask.holding->empty()) out += "holding: " + quoted_value(*ask.holding) + "\n";
  if (ask.isin && !ask.isin->empty()) out += "isin: " + one_line_value(*ask.isin) + "\n";
  if (ask.account && !ask.account->empty()) out += "account: " + quoted_value(*ask.account) + "\n";
  out += "---\n\n";
  return out +
         decisions::research_ask_text(ask.kind, given(ask.holding), given(ask.isin), given(ask.account)) +
         "\n";
}

// The order matters: the demo check comes before anything is written, an unknown kind is turned
// away before a file exists, and a failed write returns before anything is sent.
std::optional<std::string> money_research(const ResearchRequest& ask) {
  if (auto note = demo_nothing_sent_note("money_research")) return note;
  const auto key = decisions::research_label_key(ask.kind);
  if (!key) return ask.kind + " is not a research kind";
  const decisions::UiLocale locale = resolve_ui_locale(ask.locale);
  const std::string label = decisions::i18n_text("money", *key, {}, locale);
  const auto now = static_cast<std::int64_t>(unix_now_secs());
  const std::string asked_at = utc_civil_text(now);
  // A caller's stamp is used only if is_ask_stamp accepts it; otherwise the stamp comes from the
  // same time that the file records.
  const std::string stamp = ask.stamp && is_ask_stamp(*ask.stamp) ? *ask.stamp : ask_file_stamp(asked_at);
  if (auto failed = write_ask_file(stamp, now, research_ask_file(asked_at, ask, label))) return failed;
  return send_ask_to_round(
      decisions::research_ask_text(ask.kind, given(ask.holding), given(ask.isin), given(ask.account)));
}

// Takes the first line starting with "# " as the title and removes it wherever it stands:
// "intro\n# Savings\ntext" gives "Savings" and "intro\ntext". A "## " line does not match.
std::pair<std::optional<std::string>, std::string> body_title(std::string_view body) {
  const std::vector<std::string_view> lines = decisions::split_on(body, '\n');
  const auto heading = std::ranges::find_if(lines, [](std::string_view l) { return l.starts_with("# "); });
  if (heading == lines.end()) return {std::nullopt, std::string(body)};
  std::string rest;
  // A flag, not a test for empty rest: after "# T\n\ntext" the first kept line is blank, and its
  // line break must survive.
  bool first = true;
  for (auto it = lines.begin(); it != lines.end(); ++it) {
    if (it == heading) continue;
    if (!first) rest += '\n';
    rest += *it;
    first = false;
  }
  return {std::string(text::trim(heading->substr(2))), std::move(rest)};
}

// The vendor is null when the front matter has none, which includes an item whose file cannot be
// read.
Result<json> money_item(std::string_view slug) {
  if (!is_page_slug(slug)) return fail(ErrorKind::invalid_input, std::string(slug) + " is not an item name");
  const std::string text =
      read_money_file(money_file_path(decisions::BooksEntry::Items) / (std::string(slug) + ".md"))
          .value_or("");
  const auto vendor = decisions::front_matter_key_values(text, "vendor");
  return json{{"vendor", vendor ? json(*vendor) : json(nullptr)},
              {"body", decisions::markdown_body_after_front_matter(text)}};
}

Result<json> money_view(std::string_view slug) {
  if (!is_page_slug(slug)) return fail(ErrorKind::invalid_input, std::string(slug) + " is not a view name");
  // Front matter is removed first, so a "# " line inside it is not taken for the title.
  auto [title, body] = body_title(page_body(decisions::BooksEntry::Views, slug));
  return json{{"title", title ? json(*title) : json(nullptr)}, {"body", std::move(body)}};
}

}  // namespace tavrin::desktop::money
