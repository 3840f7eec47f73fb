/*
 * Composes a favour question from a period's facts, saves it as a question file and notes the ask
 * in the ledger. Wording and writing are kept apart: favour_card_body only returns text, while
 * write_favour_question_card finds the folder through the configuration, wraps that text in a
 * question note and publishes it. Each step returns at its first error, and the ledger comes last,
 * so an ask is recorded only once its card exists.
 */
#include "services/favour_ask/favour_card.h"

#include <fmt/format.h>

#include <system_error>
#include <vector>

#include "decisions/i18n/browser_check_page.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/favour_ask/favours_file.h"
#include "utils/files/exclusive_file.h"
#include "utils/question_note.h"
#include "utils/question_slug.h"

namespace tavrin::services {

namespace fs = std::filesystem;

namespace {

// "{n} {noun}" with the plural ending unless n is exactly 1.
std::string counted(std::int64_t n, std::string_view noun) {
  // Zero takes the plural too ("0 days"). The ending is a bare "s", so callers must pass nouns
  // that form their plural that way.
  return fmt::format("{} {}{}", n, noun, n == 1 ? "" : "s");
}

}  // namespace

std::string favour_pricing_page() {
  return std::string(decisions::product_site_base()) + "/?from=close#price";
}

std::string favour_card_body(std::string_view period, const Facts& facts, bool pays) {
  std::string out;
  // Tests whether a day count is present, not its value: 0 still reads "took 0 days", while an
  // absent count falls back to the transactions.
  if (facts.days)
    out += fmt::format("{} took {} and stopped you {}.", period, counted(*facts.days, "day"),
                       counted(facts.questions_asked, "time"));
  else
    out += fmt::format("{} is closed \xE2\x80\x94 {}.", period, counted(facts.transactions, "transaction"));
  out += "\n\n";
  if (facts.found_in_photos > 0)
    out += counted(facts.found_in_photos, "receipt") + " you photographed and never filed\n\n";

  std::vector<std::string> missed;
  if (facts.missing_evidence > 0)
    missed.push_back(counted(facts.missing_evidence, "transaction") +
                     " went over with no document, flagged as missing rather than guessed at");
  if (facts.dropped_candidates > 0)
    missed.push_back(fmt::format("{} I put forward {} dropped", counted(facts.dropped_candidates, "thing"),
                                 facts.dropped_candidates == 1 ? "was" : "were"));
  out += "**What I didn't manage.** ";
  if (missed.empty()) {
    out += "Nothing was left out, and nothing I found turned out to be wrong.\n\n";
  } else {
    // The separator goes before each clause but the first, so two clauses read "a; b" and the full
    // stop follows below.
    for (std::size_t i = 0; i < missed.size(); ++i) out += (i ? "; " : "") + missed[i];
    out += ".\n\n";
  }

  if (pays) {
    out +=
        "You pay for this, which pays for a real slice of it. Nothing here changes whatever you have chosen "
        "\xE2\x80\x94 the app is the same app at every price.\n\nTell me how this month went, or anything "
        "that "
        "went wrong. That is the whole ask, and it goes straight to the person who built this.\n\n";
  } else {
    out +=
        "You are paying nothing for this, and that stays the deal \xE2\x80\x94 the app is the same app at "
        "every "
        "price, including zero, and nothing here changes whatever you pick.\n\nSo: tell me how this month "
        "went, "
        "or anything that went wrong. It goes straight to the person who built this. If you would rather put "
        "something behind it instead, you can choose an amount at ";
    out += favour_pricing_page();
    // The literal is split before the 1 because a hex escape swallows every hex digit after it;
    // joined, "\xAC1" would be a single escape too large for a char.
    out +=
        " \xE2\x80\x94 anything from \xE2\x82\xAC"
        "1.\n\n";
  }
  out +=
      "I'll ask again after the next close unless you tell me not to \xE2\x80\x94 the *Don't ask again* "
      "button is "
      "right here, it is free, and it is permanent.\n";
  return out;
}

Result<fs::path> write_favour_question_card(const fs::path& vault, std::string_view period,
                                            const Facts& facts, bool pays) {
  auto config = load_app_config();
  if (!config) return fail(config.error());
  // An empty identity is refused like an absent one, since it would vanish from the path below and
  // put the questions folder directly under the registry.
  if (!config->active_identity_id || config->active_identity_id->empty())
    return fail("no active identity \xE2\x80\x94 cannot locate the questions folder");
  const auto folder = models::app_config_registry_dir(*config) / *config->active_identity_id / "questions";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(fmt::format("Failed to create {}: {}", folder.string(), ec.message()));

  // One stamp serves both the slug and asked_at, so the two agree even when the write straddles
  // midnight.
  const auto stamp = favour_stamp(timefmt::now());
  const auto slug = utils::question_slug_from_text(kFavourCardQuestion, stamp);
  utils::QuestionNote note;
  note.question = std::string(kFavourCardQuestion);
  note.status = "open";
  note.asked_by = "kovrix-favour";
  note.asked_at = stamp;
  note.period = std::string(period);
  note.kind = "favour";
  note.urgency = "low";
  // The body goes into the file twice: as the note field, and as plain text below the rendered
  // question.
  const auto body = favour_card_body(period, facts, pays);
  note.note = body;
  // A second card of the same day takes the next free name, so neither card nor its answer is
  // written over; the card's slug follows the name it got.
  auto path = utils::create_with_free_name(folder, slug, ".md", [&](const fs::path& candidate) {
    note.slug = candidate.stem().string();
    return utils::publish_new_file(candidate, utils::render_question_note(note) + "\n" + body);
  });
  if (!path) return fail(path.error());
  // The ledger is keyed by period: another card for a period already asked updates that entry's
  // what and facts and keeps its first stamp, rather than adding an entry.
  if (auto r = record_favour_ask(vault, period, std::string(kFavourCardWhat), facts); !r)
    return fail(r.error());
  return *path;
}

}  // namespace tavrin::services
