#include "decisions/setup_card/card_layout.h"

#include "decisions/card_frontmatter/card_frontmatter.h"

namespace tavrin::decisions {
namespace {

bool names_a_key(std::string_view line, const std::vector<std::string_view>& keys) {
  for (std::string_view key : keys)
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ':') return true;
  return false;
}

}  // namespace

std::optional<std::string> card_remove_frontmatter_keys(std::string_view card,
                                                        const std::vector<std::string_view>& keys) {
  auto split = card_split_frontmatter(card);
  if (!split) return std::nullopt;
  const auto lines = frontmatter_lines(split->frontmatter);
  std::vector<char> dropped(lines.size(), 0);
  for (std::size_t i = 0; i < lines.size(); ++i) dropped[i] = names_a_key(lines[i], keys);
  // A dropped key takes the rest of its value along, so no orphaned continuation joins the
  // value above it.
  for (const KeySpan& span : frontmatter_key_spans(lines))
    if (dropped[span.first])
      for (std::size_t i = span.first + 1; i < span.end; ++i) dropped[i] = 1;
  std::string kept;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (dropped[i]) continue;
    kept.append(lines[i]).push_back('\n');
  }
  return card_assemble(kept, "\n", split->body);
}

std::optional<std::string> card_tidy_layout(std::string_view card) {
  auto split = card_split_frontmatter(card);
  if (!split) return std::nullopt;
  return card_assemble(split->frontmatter, "\n", split->body);
}

}  // namespace tavrin::decisions
