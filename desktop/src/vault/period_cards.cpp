/*
 * Builds the cards as ordered JSON objects and dumps them to text, so the order of the assignments
 * is the order of the keys in the output. The delivery card is parsed from the plan: each step
 * becomes an item, and the fields beside the items are then drawn from the whole list. The other
 * cards pick their wording from a date or from counts. Nothing is kept between calls, and each
 * answer depends only on the arguments.
 */
#include "vault/period_cards.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/json_text_sink.h"
#include "decisions/i18n/plural_text.h"
#include "decisions/letters/delivery_plan.h"
#include "decisions/period_close/opening_period.h"
#include "text/number_text.h"

namespace tavrin::desktop::vault {

namespace {

// Ordered so that the step cards keep their declared member order inside; every object built
// here adds its keys in ascending order.
using Json = nlohmann::ordered_json;
using decisions::DeliveryKind;
using decisions::DeliveryStatus;

constexpr std::string_view kLetterWaits = "I'll finish this letter once the step above is done.";

std::string count_text(std::uint64_t n) {
  return text::group_thousands(n);
}

}  // namespace

// `status` is compared exactly with "sent" and "done", so "Done" counts as not yet sent.
std::optional<std::string> delivery_json(std::string_view status, std::string_view plan_text) {
  const std::vector<decisions::DeliveryStep> steps = decisions::parse_delivery_steps(plan_text);
  if (steps.empty()) return std::nullopt;
  // `items` takes each step in plan order, `record` only those that aren't emails, so an index
  // into one doesn't fit the other once an email comes first.
  Json items = Json::array(), record = Json::array();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const decisions::DeliveryStep& step = steps[i];
    Json item;
    if (step.kind == DeliveryKind::email) {
      item["kind"] = "letter";
      // Once the person says the letter went, the plan's own word for it no longer counts.
      const bool gone = status == "sent" || status == "done";
      // Only a draft or doing email waits; a ready one has null here even before the letter is
      // sent.
      const bool busy = step.status == DeliveryStatus::draft || step.status == DeliveryStatus::doing;
      item["waiting"] = busy && !gone ? Json(kLetterWaits) : Json(nullptr);
    } else {
      // The whole list goes in with the index because a card can name the step after it, as in
      // "Then: step 2, email the accountant".
      item["card"] = decisions::delivery_card_json(decisions::delivery_step_card(steps, i, false, true));
      item["kind"] = "card";
      // A ready step carries a second rendering with its go-ahead marked as sent, so both states
      // are in the one answer. Any other step has null, which keeps the key present.
      item["sent_card"] =
          step.status == DeliveryStatus::ready
              ? decisions::delivery_card_json(decisions::delivery_step_card(steps, i, true, true))
              : Json(nullptr);
      // The record's version is rendered without the line about the next step.
      record.push_back(decisions::delivery_card_json(decisions::delivery_step_card(steps, i, false, false)));
    }
    items.push_back(std::move(item));
  }
  // Finds the first email; a later one still gets its item but has no say in `material`.
  const auto email = std::ranges::find(steps, DeliveryKind::email, &decisions::DeliveryStep::kind);
  const bool has_email = email != steps.end();
  const bool all_done = std::ranges::all_of(
      steps, [](const decisions::DeliveryStep& s) { return s.status == DeliveryStatus::done; });

  Json out;
  // An email step rules the button out even when every step is done. all_of is true for an empty
  // list, but the return above has already dealt with that.
  if (!has_email && status != "sent" && status != "done" && all_done) {
    Json delivered;
    delivered["button"] = "That's delivered";
    delivered["line"] = "Everything above is done. Tell me it's with them and I'll watch for their reply.";
    out["delivered"] = std::move(delivered);
  } else {
    out["delivered"] = nullptr;
  }
  out["has_email"] = has_email;
  out["items"] = std::move(items);
  // `email` is the end iterator when there is no email step, so it may be dereferenced only behind
  // `has_email`.
  out["material"] = has_email ? !email->attachments : true;
  out["record"] = std::move(record);
  return codec::dump_json(out);
}

// On 14 May 2026 with no runs this proposes 2026-04 under "Where to start"; once March and April
// have runs it proposes 2026-05 under "Next up".
std::optional<std::string> next_up_json(const timefmt::Date& today, const std::vector<std::string>& periods) {
  const auto next = decisions::opening_period(today, periods);
  if (!next) return std::nullopt;
  Json out;
  out["button"] = decisions::start_period_label(*next);
  out["heading"] = next->kind == decisions::OpeningPeriod::Kind::just_ended ? "Where to start" : "Next up";
  out["line"] = decisions::opening_period_line(*next);
  out["period"] = next->key;
  return codec::dump_json(out);
}

std::string empty_books_json(const EmptyBooksFacts& facts) {
  Json out;
  out["blurb"] =
      "Before you press anything, the shape of what you'll get — dashed, because none of it exists yet.";
  out["heading"] = "A brand-new set of books";
  out["offers_demo"] = true;
  // A braced list of plain strings becomes a JSON array; it would become an object only if each
  // element were a pair starting with a string.
  out["shape"] = {"Bank statements, one per account", "Card statements",
                  "A receipt or invoice per transaction", "One ledger, reconciled against the statements",
                  "A folder and a draft email to your accountant"};
  out["subheading"] = "nothing collected yet";
  // One run in any set of books, or one named books file, is enough for "brand_new".
  out["verdict"] = facts.runs_anywhere == 0 && facts.books_files == 0 ? "no_books_yet" : "brand_new";
  return codec::dump_json(out);
}

// Repeats the verdict test of empty_books_json with its own spelling of the words, so a change to
// one must be made in the other. The zeros and booleans in the text are fixed, not measured.
std::string empty_books_log_line(std::string_view books, std::string_view period,
                                 const EmptyBooksFacts& facts) {
  const bool none = facts.runs_anywhere == 0 && facts.books_files == 0;
  return fmt::format(
      "showing for {}/{} — verdict={} indexAvailable=true runsInTheseBooks=0 hasRunForThisPeriod=false "
      "materialsInThisPeriod=0 runsAnywhere={} booksFileCount={}",
      books, period, none ? "NoBooksYet" : "BrandNew", facts.runs_anywhere, facts.books_files);
}

// Candidates win over excluded lines: 2 and 3 give the card for 2, and the 3 isn't mentioned.
std::string door_json(std::uint64_t candidates, std::uint64_t excluded) {
  Json out;
  if (candidates > 0) {
    out["body"] =
        "I cast a wide net on purpose. Have a look and drop the ones that aren't — I only read closely the "
        "ones "
        "you include.";
    // Counted words come from the plural texts, so one photo is not "1 photos".
    const auto counted = [&](std::string_view key) {
      // The count goes in twice: as grouped text to show and as a number to choose the plural
      // form, so 1234 reads "1,234 photos".
      return decisions::plural_text("kovrix", key, count_text(candidates),
                                    static_cast<std::int64_t>(candidates), {}, decisions::parse_locale("en"));
    };
    out["button"] = counted("door_button");
    out["heading"] = counted("door_heading");
    out["kind"] = "card";
  } else if (excluded > 0) {
    out["kind"] = "quiet";
    out["label"] = count_text(excluded) + " left out of the books";
  } else {
    out["kind"] = "none";
  }
  return codec::dump_json(out);
}

}  // namespace tavrin::desktop::vault
