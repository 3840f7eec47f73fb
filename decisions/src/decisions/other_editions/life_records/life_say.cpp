/*
 * Records what was said about someone in the text of a party record. Front matter is set first,
 * then a Log section is made if there is none, and the dated line goes at the end of that section,
 * ahead of any section after it. The importer takes its party path from here too, so both name the
 * same file.
 */
#include "decisions/other_editions/life_records/life_say.h"

#include <optional>

#include <fmt/format.h>

#include "decisions/other_editions/life_records/record_text.h"
#include "decisions/other_editions/naf_records/map_scheme.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

struct SayWords {
  std::string_view event;
  std::optional<std::string_view> sector;  // none: left as it is
  std::optional<std::string_view> kind;
};

SayWords say_words(LifeSayRing ring) {
  switch (ring) {
    case LifeSayRing::family:
      return {"family", "family", "family"};
    case LifeSayRing::close:
      // Closeness says nothing of where someone belongs, so an earlier sector and kind stay.
      return {"close", std::nullopt, std::nullopt};
    case LifeSayRing::friend_:
      return {"friend", "friends", "friend"};
    case LifeSayRing::colleague:
      return {"around", "work", "colleague"};
    case LifeSayRing::neighbour:
      return {"around", "neighbourhood", "neighbour"};
    case LifeSayRing::acquaintance:
      return {"note", "elsewhere", "other"};
  }
  return {"note", std::nullopt, std::nullopt};
}

}  // namespace

std::string life_party_path(std::string_view slug) {
  return fmt::format("{}/{}/parties/{}.md", life_map_scheme().maps_dir, "life", slug);
}

std::string place_on_life_ring(std::string_view record, LifeSayRing ring, std::string_view said,
                               std::string_view today) {
  const SayWords words = say_words(ring);
  std::string text(record);
  if (words.sector) text = set_frontmatter_line(text, "sector", *words.sector);
  if (words.kind) text = set_frontmatter_line(text, "kind", *words.kind);
  const std::string line = fmt::format("- {0} \u00b7 {1} \u00b7 {2} \u2014 source: said:person {0}", today,
                                       words.event, log_safe_text(said));

  // The leading line feed ties the match to the start of a line.
  if (text.find("\n## Log") == std::string::npos) {
    if (text.empty() || !text.ends_with('\n')) text += '\n';
    text += "\n## Log\n\n";
  }
  const auto log = text.find("\n## Log");
  // Starting one past the match keeps the search from finding the Log heading itself.
  const auto next = text.find("\n## ", log + 1);
  const auto end = next == std::string::npos ? text.size() : next;
  // Trimming puts the new line straight under the last entry. What follows begins with its own
  // line feed, so "- old", a blank line and "## Notes" become "- old", the new line, a blank line
  // and "## Notes".
  const std::string_view head = text::trim_end(std::string_view(text).substr(0, end));
  return fmt::format("{}\n{}\n{}", head, line, std::string_view(text).substr(end));
}

}  // namespace tavrin::decisions
