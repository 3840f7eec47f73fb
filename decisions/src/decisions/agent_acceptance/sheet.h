// The acceptance sheet: the terms a person accepts before an agent may work in the vault as
// them, in the screen's language, with the answers the page offers. Its `wording` is the one the
// acceptance record stores.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/describe.h"
#include "decisions/i18n/locale.h"

namespace tavrin::decisions {

// A run of the terms sentence; linked runs carry the address of the terms they name.
struct TermsSegment {
  std::string text;
  std::optional<std::string> url;
  friend bool operator==(const TermsSegment&, const TermsSegment&) = default;
};

struct AcceptanceSheet {
  std::string opening;
  std::vector<std::string> points;   // the body; then, when declining does not quit, the withhold paragraph
  std::uint64_t withhold_index = 1;  // always 1, also when `points` holds the body alone
  std::vector<TermsSegment> terms;
  std::string accept_label;
  std::string decline_label;
  std::string decline_answer;  // posted on the person's behalf; empty when declining quits
  std::int64_t wording = 4;
};

template <class V>
void describe(V& v, TermsSegment& r) {
  v.record("TermsSegment");
  v(codec::field("text", r.text));
  v(codec::field("url", r.url));
}

template <class V>
void describe(V& v, AcceptanceSheet& r) {
  v.record("AcceptanceSheet");
  v(codec::field("opening", r.opening));
  v(codec::field("points", r.points));
  v(codec::field("withhold_index", r.withhold_index));
  v(codec::field("terms", r.terms));
  v(codec::field("accept_label", r.accept_label));
  v(codec::field("decline_label", r.decline_label));
  v(codec::field("decline_answer", r.decline_answer));
  v(codec::field("wording", r.wording));
}

// The terms pages the sheet links to: the product's, and the AI provider's (OpenAI's terms of use
// for Codex, else Anthropic's consumer terms). Build settings.
std::string_view product_terms_url();
std::string_view provider_terms_url(bool is_openai);

// The sheet for the locale: `quit_on_decline` for the sheet before closing and the consent
// banner (declining quits), false on a question card; `is_openai` when the agent is Codex.
AcceptanceSheet agent_acceptance_payload(bool quit_on_decline, bool is_openai, const UiLocale& locale);

// The terms sentence cut into plain runs and "[[…]]" runs: the first linked run gets
// `first_url`, the second `second_url`, later ones none. A "[[" with no "]]" after it stays
// plain text.
std::vector<TermsSegment> cut_terms_sentence(std::string_view sentence, std::string_view first_url,
                                             std::string_view second_url);

}  // namespace tavrin::decisions
