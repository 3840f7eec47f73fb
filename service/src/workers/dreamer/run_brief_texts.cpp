/*
 * Turns the embedded round texts into brief bodies. The cron texts are handed out unformatted as
 * views, while the others go through fmt with named arguments. The monthly body is built in two
 * steps, since its lead is formatted first and then passed in as the value of `lead`. Nothing is
 * kept between calls.
 */
#include "workers/dreamer/run_brief_texts.h"

#include <fmt/format.h>

#include "texts/embedded_texts.h"

namespace tavrin::workers::brief_texts {

std::string_view cron_body(DreamerCadence cadence) {
  switch (cadence) {
    case DreamerCadence::narrative:
      return texts::narrative_pass();
    case DreamerCadence::detective:
      return texts::detective_pass();
    case DreamerCadence::weekly:
      return texts::weekly_pass();
    case DreamerCadence::biography:
      return texts::biography_pass();
    case DreamerCadence::period_close:
      return texts::period_close_pass();
    case DreamerCadence::after_close:
      // Written for the books of the accountant's edition; the run brief adapts three sentences
      // of it to this edition's ledger before use.
      return texts::after_close_pass();
    case DreamerCadence::nightly_check:
      return texts::nightly_check_pass();
    // An empty view is a normal answer here: monthly, first_run, money_round, growth_round and
    // studio have functions of their own below.
    default:
      return {};
  }
}

std::string first_chapter_body(const SelectedEra& era, std::string_view places, std::string_view people) {
  // The text is parsed as a format string at run time, so a literal brace in it must be doubled
  // and a placeholder without a matching argument throws fmt::format_error. Braces inside the
  // era's name or the joined lists are plain data.
  return fmt::format(fmt::runtime(texts::first_chapter()), fmt::arg("era", era.name),
                     fmt::arg("start", era.start), fmt::arg("end", era.end), fmt::arg("places", places),
                     fmt::arg("people", people));
}

std::string month_lead_chosen(std::string_view month) {
  return fmt::format(fmt::runtime(texts::month_lead_chosen()), fmt::arg("month", month));
}

std::string month_lead_default(std::string_view month) {
  return fmt::format(fmt::runtime(texts::month_lead_default()), fmt::arg("month", month));
}

std::string month_body(std::string_view month, std::string_view year, std::string_view month_number,
                       std::string_view lead, std::string_view now) {
  // `lead` arrives with its month already filled in and is not parsed again.
  return fmt::format(fmt::runtime(texts::month_pass()), fmt::arg("month", month), fmt::arg("year", year),
                     fmt::arg("month_number", month_number), fmt::arg("lead", lead), fmt::arg("now", now));
}

namespace {

// The one-text briefs open with the time, the date and the vault.
std::string dated_brief(std::string_view text, std::string_view now, std::string_view today,
                        std::string_view vault) {
  // Arguments are matched by name, so each text may use them in its own order or repeat them.
  return fmt::format(fmt::runtime(text), fmt::arg("now", now), fmt::arg("today", today),
                     fmt::arg("vault", vault));
}

}  // namespace

std::string first_run_brief(std::string_view now, std::string_view today, std::string_view vault) {
  return dated_brief(texts::first_run_brief(), now, today, vault);
}

std::string money_round_text(std::string_view now, std::string_view today, std::string_view vault) {
  return dated_brief(texts::money_round(), now, today, vault);
}

std::string map_scan_text(std::string_view now, std::string_view today, std::string_view vault) {
  return dated_brief(texts::map_scan(), now, today, vault);
}

std::string studio_text(std::string_view now, std::string_view today, std::string_view vault) {
  return dated_brief(texts::studio_round(), now, today, vault);
}

}  // namespace tavrin::workers::brief_texts
