/*
 * Builds the prompt of a dreamer round from the outside in: a body is chosen by cadence, most
 * bodies are set in a frame that also takes the closing tail, and assemble_run_brief appends the
 * sections that depend on the request. The monthly cadence has its own path, because its month
 * must be settled before its body can be written. build_run_brief knows nothing of the requested
 * period, map or extra instructions. The functions share no state, and only the growth round's map
 * notes and the locale lookup read from outside the arguments.
 */
#include "workers/dreamer/run_briefs.h"

#include <fmt/format.h>

#include <vector>

#include "decisions/i18n/language_instruction.h"
#include "decisions/other_editions/naf_records/map_view.h"
#include "services/config_service.h"
#include "services/other_editions/studios/studio_files.h"
#include "text/replace.h"
#include "text/trim.h"
#include "texts/embedded_texts.h"
#include "time/strptime.h"
#include "utils/kebab_slug.h"
#include "utils/map_notes.h"
#include "workers/dreamer/run_brief_texts.h"

namespace tavrin::workers {
namespace {

// The frames name the time, the app and the vault around a cadence's body and the tail.
std::string cron_frame(const BriefStart& start, std::string_view variant, std::string_view body,
                       std::string_view tail) {
  // `cadence` takes the variant name, such as "NightlyCheck", while the tail carries the wire
  // name, "nightly-check". Body and tail go in as values, so braces in them survive as written.
  return fmt::format(fmt::runtime(texts::cron_frame()), fmt::arg("now", start.now),
                     fmt::arg("app", start.app_name), fmt::arg("cadence", variant),
                     fmt::arg("vault", start.vault.string()), fmt::arg("today", start.today),
                     fmt::arg("body", body), fmt::arg("tail", tail));
}

std::string first_chapter_frame(const BriefStart& start, std::string_view body, std::string_view tail) {
  return fmt::format(fmt::runtime(texts::first_chapter_frame()), fmt::arg("now", start.now),
                     fmt::arg("app", start.app_name), fmt::arg("vault", start.vault.string()),
                     fmt::arg("today", start.today), fmt::arg("body", body), fmt::arg("tail", tail));
}

std::string monthly_frame(const BriefStart& start, std::string_view body, std::string_view tail) {
  return fmt::format(fmt::runtime(texts::monthly_frame()), fmt::arg("now", start.now),
                     fmt::arg("app", start.app_name), fmt::arg("vault", start.vault.string()),
                     fmt::arg("today", start.today), fmt::arg("body", body), fmt::arg("tail", tail));
}

// The after-close text speaks of the accountant's books; this edition's close is the person's
// confirmed month, and its favours are kept in the money notes.
std::string after_close_body() {
  // Copied into a string of its own because the replacements below edit it in place.
  std::string body(brief_texts::cron_body(DreamerCadence::after_close));
  // The searched phrases must match the embedded text byte for byte, the long dash included, so
  // rewording that text means changing them here too.
  text::replace_first(body, "(Kovrix — the favour ask)", "(Quobel — the favour ask)");
  text::replace_first(body, "The user has just marked a period's books closed.", texts::after_close_lead());
  // The path stands in the text more than once, hence replace_all.
  text::replace_all(body, "Notes/bookkeeping/asks.md", "Notes/money/favours.md");
  return body;
}

std::string joined_or_none(const std::vector<std::string>& items) {
  if (items.empty()) return "(none detected — discover them by querying the span)";
  std::string out;
  for (const std::string& item : items) {
    // The separator goes in front of an item once there is text before it, so the list has no
    // trailing comma.
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

std::string previous_month(std::string_view today) {
  auto day = timefmt::parse_date(today, "%Y-%m-%d");
  // An unreadable date gives an empty month, which brief_month passes on instead of failing.
  if (!day) return {};
  int year = day->year;
  int month = day->month - 1;
  // January steps back over the year: "2026-01-10" gives month 0, which becomes 2025-12.
  if (month == 0) {
    month = 12;
    --year;
  }
  return fmt::format("{:04}-{:02}", year, month);
}

}  // namespace

std::string app_tools_brief_section() {
  return std::string(texts::app_tools_section());
}

std::string brief_tail(std::string_view cadence_word, std::string_view app_name) {
  // The tools section is inserted as a value, so it reads the same here as from
  // app_tools_brief_section.
  return fmt::format(fmt::runtime(texts::brief_tail()), fmt::arg("tools", texts::app_tools_section()),
                     fmt::arg("cadence", cadence_word), fmt::arg("app", app_name));
}

BriefMonth brief_month(std::string_view today, std::optional<std::string_view> period) {
  if (period) {
    const std::string_view chosen = text::trim(*period);
    // "%m" reads one digit too, so the length check keeps "2025-3" out.
    if (chosen.size() == 7) {
      // The first day is added to make a full date, which lets the parser refuse a month such as
      // "2025-13".
      auto first = timefmt::parse_date(fmt::format("{}-01", chosen), "%Y-%m-%d");
      auto now = timefmt::parse_date(today, "%Y-%m-%d");
      // The first of the month is compared, so the current month is accepted: 2026-04-01 is not
      // after 2026-04-15. When today cannot be read, the future check is skipped and the chosen
      // month stands.
      if (first && !(now && *first > *now)) return {std::string(chosen), true};
    }
  }
  return {previous_month(today), false};
}

std::string month_brief(const BriefStart& start, std::optional<std::string_view> period) {
  // `text`, `year` and `number` below are views into this string, so it must live until the brief
  // is formatted.
  const BriefMonth month = brief_month(start.today, period);
  const std::string_view text = month.month;
  const auto dash = text.find('-');
  // An empty month has no dash. Year and number are then empty too, and the brief is still
  // written.
  const std::string_view year = dash == std::string_view::npos ? std::string_view{} : text.substr(0, dash);
  const std::string_view number = dash == std::string_view::npos ? std::string_view{} : text.substr(dash + 1);
  const std::string lead =
      month.chosen ? brief_texts::month_lead_chosen(text) : brief_texts::month_lead_default(text);
  return monthly_frame(start, brief_texts::month_body(text, year, number, lead, start.now),
                       brief_tail(cadence_wire_name(DreamerCadence::monthly), start.app_name));
}

std::string build_run_brief(DreamerCadence cadence, const BriefStart& start, const SelectedEra* era) {
  const std::string vault = start.vault.string();
  // A lambda, so that the tail is formatted only on the paths that use it; the first-run brief has
  // none.
  const auto tail = [&] { return brief_tail(cadence_wire_name(cadence), start.app_name); };
  switch (cadence) {
    case DreamerCadence::monthly:
      // No period reaches this function; a chosen month has to go through month_brief directly.
      return month_brief(start, std::nullopt);
    case DreamerCadence::biography:
      if (era)
        return first_chapter_frame(
            start,
            brief_texts::first_chapter_body(*era, joined_or_none(era->places), joined_or_none(era->people)),
            tail());
      // Without an era the biography round falls through to the cron frame at the end.
      break;
    case DreamerCadence::after_close:
      // Handled apart from the other cron cadences because its body must be adapted first.
      return cron_frame(start, cadence_variant_name(cadence), after_close_body(), tail());
    case DreamerCadence::first_run:
      return brief_texts::first_run_brief(start.now, start.today, vault);
    case DreamerCadence::money_round:
      return fmt::format("{}\n\n{}", brief_texts::money_round_text(start.now, start.today, vault), tail());
    case DreamerCadence::growth_round: {
      // The shared-folders section sits between the body and the tail when there is one.
      std::string team = decisions::team_work_block(utils::naf_notes_snapshot(start.vault));
      // The map scan text already ends in a blank line, so the section brings only the one that
      // follows it. With no section the tail comes straight after the body.
      if (!team.empty()) team += "\n\n";
      return fmt::format("{}{}{}", brief_texts::map_scan_text(start.now, start.today, vault), team, tail());
    }
    case DreamerCadence::studio:
      return fmt::format("{}\n\n{}", brief_texts::studio_text(start.now, start.today, vault), tail());
    default:
      break;
  }
  // Reached by narrative, detective, weekly, period_close, nightly_check and biography without an
  // era, the cadences for which cron_body has a text.
  return cron_frame(start, cadence_variant_name(cadence), brief_texts::cron_body(cadence), tail());
}

std::string period_close_section(std::string_view period) {
  return fmt::format(fmt::runtime(texts::period_close_section()), fmt::arg("period", text::trim(period)));
}

std::string one_map_scan_line(std::string_view map) {
  return fmt::format(fmt::runtime(texts::one_map_scan_line()), fmt::arg("map", map));
}

std::string assemble_run_brief(const RunBriefRequest& request, const decisions::LocaleSettingState& locale) {
  const DreamerCadence cadence = request.cadence;
  // The period is used here for the monthly cadence alone, and the era is passed on only for
  // biography. The pointer looks into `request`, which outlives the call.
  std::string out =
      cadence == DreamerCadence::monthly
          ? month_brief(request.start, request.period)
          : build_run_brief(cadence, request.start,
                            cadence == DreamerCadence::biography && request.era ? &*request.era : nullptr);
  // Puts the blank line before each section, so a section that is left out leaves no gap.
  const auto add = [&out](std::string_view section) {
    out += "\n\n";
    out += section;
  };
  add(decisions::language_instruction(locale));
  if (request.map) {
    // A map that does not parse as a kebab slug, such as "Acme Shop", adds nothing and the round
    // still gets its brief. Other cadences ignore the map.
    if (auto slug = utils::parse_kebab_slug(*request.map)) {
      if (cadence == DreamerCadence::growth_round) add(one_map_scan_line(*slug));
      if (cadence == DreamerCadence::studio) add(services::studio_prompt_preamble(*slug));
    }
  }
  if (request.brief) {
    const std::string_view brief = text::trim(*request.brief);
    // Instructions of nothing but whitespace would otherwise leave an empty section.
    if (!brief.empty()) add(brief);
  }
  // Other cadences may carry a period without getting this section.
  if (cadence == DreamerCadence::period_close && request.period && !text::trim(*request.period).empty())
    add(period_close_section(*request.period));
  return out;
}

decisions::LocaleSettingState configured_locale_state() {
  auto config = services::load_app_config();
  // False says that the configuration could not be read, which is kept apart from a readable one
  // without a locale.
  if (!config) return decisions::locale_setting_state(false, std::nullopt);
  std::optional<std::string_view> locale;
  // The view points into `config`, which therefore has to stay alive through the call below.
  if (config->locale) locale = *config->locale;
  return decisions::locale_setting_state(true, locale);
}

}  // namespace tavrin::workers
