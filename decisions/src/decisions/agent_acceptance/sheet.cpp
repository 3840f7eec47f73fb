/*
 * Puts together what the acceptance sheet shows: translated texts with the names filled in, the
 * terms sentence cut into plain and linked pieces, and the button labels. What declining means,
 * quitting or keeping one login back, decides the points, the decline label and whether an answer
 * for the agent goes along. The terms addresses are fixed at build time.
 */
#include "decisions/agent_acceptance/sheet.h"

#include "decisions/agent_acceptance/record.h"
#include "decisions/i18n/plural_text.h"
#include "decisions/i18n/screen_text.h"
#include "decisions/using_the_app/edition.h"

// The terms pages come from the build (CMake cache settings QUOBEL_*_TERMS_URL).
#ifndef QUOBEL_PRODUCT_TERMS_URL
#error "the terms addresses are set by decisions/CMakeLists.txt"
#endif

namespace tavrin::decisions {
namespace {

// Said on the person's behalf when they keep a login to themselves; not translated, as the
// agent reads it.
constexpr std::string_view kFetchItMyselfAnswer =
    "I will fetch this one myself — don’t sign into the portal for it. I’ll put the export in the money "
    "folder. "
    "Carry on with everything else.";

// The sheet's words as this platform says them: a PC, never a Mac.
std::string pc_text(std::string_view section, std::string_view key, const std::vector<PlaceholderPair>& pairs,
                    const UiLocale& locale) {
  return i18n_text_or_marker(section, key, pairs, locale);
}

}  // namespace

std::string_view product_terms_url() {
  return QUOBEL_PRODUCT_TERMS_URL;
}

std::string_view provider_terms_url(bool is_openai) {
  return is_openai ? QUOBEL_OPENAI_TERMS_URL : QUOBEL_ANTHROPIC_TERMS_URL;
}

// "By [[A]] and [[B]]." becomes "By ", A with the first address, " and ", B with the second, and
// ".". Addresses go by position, so a translation has to name the two documents in this order.
std::vector<TermsSegment> cut_terms_sentence(std::string_view sentence, std::string_view first_url,
                                             std::string_view second_url) {
  std::vector<TermsSegment> out;
  int linked = 0;
  std::string_view rest = sentence;
  while (!rest.empty()) {
    const auto open = rest.find("[[");
    const auto close = open == std::string_view::npos ? open : rest.find("]]", open + 2);
    // Without a complete pair of markers the remaining text is kept as one plain piece, brackets
    // included, so no words are lost.
    if (close == std::string_view::npos) {
      out.push_back({std::string(rest), std::nullopt});
      break;
    }
    if (open > 0) out.push_back({std::string(rest.substr(0, open)), std::nullopt});
    // From the third marked piece on there is no address left; the text is kept without its
    // brackets and without a link.
    std::optional<std::string> url;
    if (linked == 0) url = std::string(first_url);
    if (linked == 1) url = std::string(second_url);
    ++linked;
    out.push_back({std::string(rest.substr(open + 2, close - open - 2)), std::move(url)});
    rest = rest.substr(close + 2);
  }
  return out;
}

AcceptanceSheet agent_acceptance_payload(bool quit_on_decline, bool is_openai, const UiLocale& locale) {
  const std::string product(edition_info(kThisEdition).display_name);
  const std::string provider = is_openai ? "OpenAI" : "Anthropic";
  AcceptanceSheet sheet;
  sheet.opening = pc_text("sessions", "acceptance_opening", {}, locale);
  const std::string body = pc_text("sessions", "acceptance_body", {{"product", product}}, locale);
  const std::string terms =
      pc_text("sessions", "acceptance_terms", {{"product", product}, {"provider", provider}}, locale);
  // The cut comes after the placeholders are filled, so a name may stand inside a linked piece.
  sheet.terms = cut_terms_sentence(terms, product_terms_url(), provider_terms_url(is_openai));
  sheet.accept_label = pc_text("sessions", "acceptance_accept", {}, locale);
  if (quit_on_decline) {
    sheet.points = {body};
    sheet.decline_label = pc_text("sessions", "acceptance_decline_quit", {{"product", product}}, locale);
  } else {
    // This phrase is translated on its own and then set into the withhold sentence as its {work}
    // placeholder.
    const std::string work = pc_text("sessions", "acceptance_work_money", {}, locale);
    sheet.points = {body, pc_text("sessions", "acceptance_withhold", {{"work", work}}, locale)};
    sheet.decline_label = pc_text("sessions", "acceptance_decline_fetch", {}, locale);
    // Set in this branch alone; when declining quits, the field keeps its default.
    sheet.decline_answer = std::string(kFetchItMyselfAnswer);
  }
  sheet.withhold_index = 1;
  sheet.wording = kAcceptanceWording;
  return sheet;
}

}  // namespace tavrin::decisions
