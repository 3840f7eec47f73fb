#include "decisions/other_editions/naf_records/growth_plan.h"

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "decisions/card_frontmatter/card_frontmatter.h"
#include "decisions/other_editions/naf_records/map_scheme.h"
#include "decisions/other_editions/naf_records/naf_date.h"
#include "decisions/other_editions/naf_records/record_words.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

// The files of one map folder that the plan reads.
struct PlanFiles {
  // `map` and `message` are flags because only their presence matters. The optionals below keep a
  // missing file apart from an empty one, which get different steps.
  bool map = false;
  bool message = false;
  std::optional<RecordText> baseline;
  std::optional<RecordText> strategy;
  struct BetFile {
    std::string path;
    std::string slug;
    std::string text;
  };
  std::vector<BetFile> bets;
};

PlanFiles find_plan_files(const NotesSnapshot& notes, std::string_view map) {
  // The closing slash keeps a map such as `acme2` out of the plan for `acme`.
  const std::string prefix = fmt::format("{}/{}/", growth_map_scheme().maps_dir, map);
  PlanFiles files;
  for (const auto& [key, text] : notes.files) {
    // Two keys can normalise to one path. The baseline or strategy visited last then replaces the
    // earlier one, while bets are all collected.
    std::string path = normalise_relative_path(key);
    if (!path.starts_with(prefix)) continue;
    // `rest` points into `path`, so `path` must stay unmoved until the end of the loop body; the
    // records below copy it.
    const std::string_view rest = std::string_view(path).substr(prefix.size());
    if (rest == "research/message.md") {
      files.message = true;
    } else if (rest == "baseline.md") {
      files.baseline = RecordText{path, text};
    } else if (rest == "strategy.md") {
      files.strategy = RecordText{path, text};
    } else if (rest == "map.md") {
      files.map = true;
    } else if (rest.starts_with("bets/")) {
      const std::string_view name = rest.substr(5);
      // Only files directly in `bets/` count. The slug drops just the last `.md`, so `plan.md.md`
      // becomes `plan.md`.
      if (name.size() >= 3 && name.ends_with(".md") && name.find('/') == std::string_view::npos)
        files.bets.push_back({path, std::string(name.substr(0, name.size() - 3)), text});
    }
  }
  return files;
}

struct SectorLine {
  std::string sector;
  std::string standing;
  std::optional<std::string> why;
};

// The kept lines of strategy.md's `## Sectors` section; faulty ones become problems.
std::vector<SectorLine> read_sector_lines(const RecordText& strategy, Problems& problems) {
  const auto& sectors = growth_map_scheme().sectors;
  std::vector<SectorLine> kept;
  bool inside = false;
  for (std::string_view line : frontmatter_lines(strategy.text)) {
    // Any `## ` heading opens or closes the section. `### Sectors` doesn't begin with `## `, so it
    // leaves `inside` as it was.
    if (line.starts_with("## ")) {
      inside = equals_ascii_ignoring_case(text::trim(line.substr(3)), "sectors");
      continue;
    }
    const std::string_view trimmed = text::trim(line);
    if (!inside || !trimmed.starts_with("- ")) continue;
    const std::string_view content = trimmed.substr(2);
    // Pieces past the reason are ignored.
    std::vector<std::string_view> parts = split_text(content, " \u00B7 ");
    for (std::string_view& part : parts) part = text::trim(part);
    auto report = [&](std::string message) {
      problems.push_back(make_problem(strategy.path, std::nullopt, message));
    };
    if (parts.size() < 2) {
      report(fmt::format("`## Sectors` line `{}` is not `- <sector> \u00B7 focus|active|parked \u00B7 <why>`",
                         content));
      continue;
    }
    // The match is exact, so `Organic` is refused although the heading itself may be in any case.
    if (std::find(sectors.begin(), sectors.end(), parts[0]) == sectors.end()) {
      report(fmt::format("`## Sectors`: `{}` is not a sector ({})", parts[0], fmt::join(sectors, ", ")));
      continue;
    }
    if (parts[1] != "focus" && parts[1] != "active" && parts[1] != "parked") {
      report(fmt::format("`## Sectors`: `{}` is not focus, active or parked", parts[1]));
      continue;
    }
    SectorLine kept_line{std::string(parts[0]), std::string(parts[1]), std::nullopt};
    if (parts.size() >= 3) {
      // Cuts the citation off the reason: `too early to pay — source: said: Ana` gives `too early
      // to pay`. Without the marker `find` returns npos and the whole piece is kept.
      const std::string_view why = text::trim(parts[2].substr(0, parts[2].find(" \u2014 source:")));
      if (!why.empty()) kept_line.why = std::string(why);
    }
    kept.push_back(std::move(kept_line));
  }
  return kept;
}

// Takes the heading indented and in any case, but the whole line must match, so `### Ours` doesn't
// count.
bool has_ours_heading(std::string_view text) {
  const auto lines = frontmatter_lines(text);
  return std::any_of(lines.begin(), lines.end(), [](std::string_view line) {
    return equals_ascii_ignoring_case(text::trim(line), "## Ours");
  });
}

// The earliest review date of a bet that reads (the smallest text among equal days), with its day.
std::optional<std::pair<std::string, std::int64_t>> earliest_review(const Bet& bet) {
  std::optional<std::pair<std::string, std::int64_t>> out;
  for (const std::string& date : bet.review) {
    const auto day = naf_parse_date(date);
    // Compares the day first and the text second. Dates that don't parse are skipped, so a bet
    // with no readable date gives nothing.
    if (day && (!out || std::tie(*day, date) < std::tie(out->second, out->first)))
      out = std::pair{date, *day};
  }
  return out;
}

}  // namespace

std::optional<Plan> growth_plan(const NotesSnapshot& notes, std::string_view map, std::string_view as_of) {
  PlanFiles files = find_plan_files(notes, map);
  if (!files.map) return std::nullopt;
  Plan plan;

  if (!files.baseline) {
    plan.todo.emplace_back(
        "baseline: write baseline.md, the funnel measured stage by stage (growth-plan \u00A71)");
  } else {
    if (frontmatter_text(files.baseline->text, "record") != "baseline")
      plan.problems.push_back(
          make_problem(files.baseline->path, std::nullopt, "baseline.md needs `record: baseline`"));
    if (!has_ours_heading(files.baseline->text))
      plan.todo.emplace_back(
          "baseline: list the person's own accounts, devices and addresses under `## Ours`");
  }
  if (!files.message)
    plan.todo.emplace_back(
        "research: write research/message.md, the core message, and the rest of research/ (growth-plan "
        "\u00A72)");
  std::vector<SectorLine> sector_lines;
  if (!files.strategy) {
    plan.todo.emplace_back(
        "strategy: decide strategy.md with the person through strategy cards (growth-plan \u00A73)");
  } else {
    sector_lines = read_sector_lines(*files.strategy, plan.problems);
    // Also true when every line was refused, so the step then appears beside the problems.
    if (sector_lines.empty())
      plan.todo.emplace_back(
          "strategy: `## Sectors` in strategy.md says which sectors to focus on and which are parked");
  }

  // Must come before the bets are read: this order carries over to `plan.bets`, their problems,
  // each row's live slugs and the due reviews. The text settles ties between keys that normalise
  // to the same path.
  std::sort(files.bets.begin(), files.bets.end(),
            [](const PlanFiles::BetFile& a, const PlanFiles::BetFile& b) {
              return std::tie(a.path, a.slug, a.text) < std::tie(b.path, b.slug, b.text);
            });
  for (const auto& file : files.bets)
    plan.bets.push_back(read_bet(file.path, file.slug, file.text, plan.problems));

  for (std::string_view sector : growth_map_scheme().sectors) {
    SectorPlan row;
    row.sector = sector;
    for (const Bet& bet : plan.bets)
      if (bet.sector == sector && bet.status == "live") row.live.push_back(bet.slug);
    // The first kept line for a sector wins; a repeated one has no effect.
    const auto line = std::find_if(sector_lines.begin(), sector_lines.end(),
                                   [&](const SectorLine& l) { return l.sector == sector; });
    if (line != sector_lines.end()) {
      row.standing = line->standing;
      row.why = line->why;
    }
    // Waits until strategy.md has at least one kept line. An absent standing also differs from
    // `parked`, so with only `organic · focus` and no bets all six sectors get a step.
    if (!sector_lines.empty() && row.live.empty() && row.standing != "parked")
      plan.todo.push_back(fmt::format("bets: {} has no live bet and is not parked in strategy.md", sector));
    plan.sectors.push_back(std::move(row));
  }

  if (const auto today = naf_parse_date(as_of)) {
    for (const Bet& bet : plan.bets) {
      if (bet.status != "live") continue;
      const auto review = earliest_review(bet);
      // A review is due on its own day as well as after it.
      if (review && *today >= review->second) plan.reviews_due.push_back(ReviewDue{bet.slug, review->first});
    }
  }
  return plan;
}

}  // namespace tavrin::decisions
