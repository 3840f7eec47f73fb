// The fixture period folder under decisions/testdata/period_close/2026-05 (the agent's letter
// draft, the correspondence log as the service appends it, and the delivery plan) read into
// "read.json" beside them, so a change in what the period view shows is a diff. With
// QUOBEL_REWRITE_FIXTURES set the file is written anew, to be checked by hand.
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "decisions/letters/correspondence_log.h"
#include "decisions/letters/delivery_plan.h"
#include "decisions/letters/letter_draft.h"
#include "decisions/money_round/money_text.h"
#include "decisions/testing/stored_fixture.h"

namespace tavrin::decisions {
namespace {

namespace fs = std::filesystem;
using LetterJson = nlohmann::ordered_json;

// An absent value is written as null, so the stored file tells a missing header from one that was
// read.
LetterJson optional_letter_text(const std::optional<std::string>& value) {
  return value ? LetterJson(*value) : LetterJson(nullptr);
}

// Reads the same three names twice, from the front matter and from the body's header lines, and
// keeps the results apart so that the stored file shows which place supplied a value.
LetterJson letter_json(std::string_view draft) {
  LetterJson front = LetterJson::object();
  LetterJson headers = LetterJson::object();
  // The subtraction below takes the body to be the unchanged tail of the draft: what remains in
  // front of it by length is the front matter.
  const std::string body = markdown_body_after_front_matter(draft);
  // The front matter's lines are those above the body.
  const auto lines = split_text_lines(draft.substr(0, draft.size() - body.size()));
  // For each name the first line that yields a value wins. A blank "Subject:" yields none, so a
  // later "Subject: x" can still fill it.
  for (std::string_view name : {"To", "Subject", "Attachments"}) {
    std::optional<std::string> in_front;
    for (std::string_view line : lines)
      if (!in_front) in_front = letter_front_matter_value(line, name);
    front[std::string(name)] =
        optional_letter_text(in_front ? std::optional(decode_html_entities(*in_front)) : std::nullopt);
    std::optional<std::string> in_body;
    for (std::string_view line : split_text_lines(body))
      if (!in_body) in_body = letter_header_value(line, name);
    headers[std::string(name)] =
        optional_letter_text(in_body ? std::optional(decode_html_entities(*in_body)) : std::nullopt);
  }
  // The greeting uses the decoded front-matter "To" alone; a "To" line in the body does not reach
  // it, and a null one becomes the empty text that gives "Hello,".
  const std::string to = front["To"].is_string() ? front["To"].get<std::string>() : "";
  // The nested braces become a JSON object because each inner pair starts with a string; otherwise
  // the library would build an array.
  return {{"front_matter", front},
          {"headers", headers},
          {"greeting", letter_greeting(to)},
          {"paragraphs", letter_paragraphs(body)}};
}

TEST(PeriodLettersFixtureTest, ReadsThePeriodFolder) {
  // Without the fixture folder the test is skipped and not failed.
  const auto folder = testing::fixture_folder("period_close/2026-05");
  if (!folder) GTEST_SKIP() << "QUOBEL_SOURCE_DIR is not set";
  const fs::path& root = *folder;

  const auto entries =
      parse_correspondence_log(testing::read_fixture_text(root / "accountant-correspondence.md"));
  // The speaker is stored as the enumerator's number, so reordering that enum shows up as a
  // changed fixture.
  LetterJson log = LetterJson::array();
  for (const CorrespondenceEntry& entry : entries)
    log.push_back(
        {{"kind", entry.kind},
         {"when", optional_letter_text(entry.when)},
         {"day", optional_letter_text(entry.when ? correspondence_when_label(*entry.when) : std::nullopt)},
         {"speaker", static_cast<int>(correspondence_speaker(entry.kind))},
         {"body", correspondence_entry_body(entry.text)}});

  const auto steps = parse_delivery_steps(testing::read_fixture_text(root / "delivery.md"));
  LetterJson cards = LetterJson::array();
  // The card is made from the whole list and a position, hence the loop by index.
  for (std::size_t i = 0; i < steps.size(); ++i) {
    LetterJson card = delivery_card_json(delivery_step_card(steps, i, false, true));
    card["attachments"] = steps[i].attachments;
    cards.push_back(std::move(card));
  }

  const LetterJson read = {
      {"letter", letter_json(testing::read_fixture_text(root / "accountant-email-draft.md"))},
      {"correspondence", {{"entries", log}, {"waiting", correspondence_last_sent(entries)}}},
      {"delivery", cards}};
  // The stored file stands next to the period folder, not inside it. The ordered JSON type keeps
  // keys as inserted, so the dump's order follows the code above.
  testing::expect_stored_fixture(root.parent_path() / "2026-05.read.json", read.dump(2) + "\n");
}

}  // namespace
}  // namespace tavrin::decisions
