/*
 * Scans terminal text for link candidates and picks the newest one and the newest sign-in link.
 * terminal_links strips the escapes first, so they can't split a link, then cuts, trims and
 * filters each candidate. pane_link searches that list from its end with is_sign_in_link, and
 * pane_link_json writes the result for the page.
 */
#include "desktop/shared_ops/pane_link.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "decisions/terminal_text/strip_terminal_escapes.h"
#include "decisions/vault_window/vault_window_key.h"
#include "text/case.h"
#include "text/trim.h"

#ifndef QUOBEL_CLAUDE_SIGN_IN_HOST
// Must be lower case with no trailing dot: is_sign_in_link normalizes only the link's host before
// comparing.
#define QUOBEL_CLAUDE_SIGN_IN_HOST "claude.ai"
#endif

namespace tavrin::desktop {

namespace {

constexpr std::string_view kScheme = "https://";
constexpr std::string_view kSignInPath = "/cai/oauth/authorize";
// Stripped repeatedly from the end, so "x/y)." becomes "x/y". A link that really ends in one of
// these loses it too.
constexpr std::string_view kTrailing = "!\"'),.:;>?]}";

// Where the candidate that begins at `start` ends: the first white space (by Unicode), "<" or '"'.
std::size_t candidate_end(std::string_view text, std::size_t start) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  auto i = static_cast<std::int32_t>(start);
  while (i < length) {
    const std::int32_t at = i;
    UChar32 c;
    // Moves i past the character, which is why its start was saved in `at`. Ill-formed bytes give
    // a negative c and don't end the candidate.
    U8_NEXT(bytes, i, length, c);
    if (c == '<' || c == '"' || (c >= 0 && text::is_white_space(static_cast<char32_t>(c))))
      return static_cast<std::size_t>(at);
  }
  return text.size();
}

}  // namespace

std::string_view claude_sign_in_host() {
  return QUOBEL_CLAUDE_SIGN_IN_HOST;
}

std::vector<std::string> terminal_links(std::string_view tail) {
  const std::string clean = decisions::strip_terminal_escapes(tail);
  const std::string_view text = clean;
  std::vector<std::string> links;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t start = text.find(kScheme, pos);
    if (start == std::string_view::npos) break;
    const std::size_t end = candidate_end(text, start);
    std::string_view link = text.substr(start, end - start);
    while (!link.empty() && kTrailing.find(link.back()) != std::string_view::npos) link.remove_suffix(1);
    if (decisions::https_link_host(link)) links.emplace_back(link);
    pos = std::max(end, start + 1);
  }
  return links;
}

bool is_sign_in_link(std::string_view link, std::string_view host) {
  auto link_host = decisions::https_link_host(link);
  if (!link_host) return false;
  std::string_view bare = *link_host;
  while (bare.ends_with('.')) bare.remove_suffix(1);
  if (bare.size() != host.size()) return false;
  for (std::size_t i = 0; i < bare.size(); ++i) {
    if (text::ascii_lower(bare[i]) != host[i]) return false;
  }
  // For "claude.ai?next=/cai/oauth/authorize" the "?" is at 9 and the first "/" at 15, so the link
  // is refused.
  const std::string_view rest = link.substr(kScheme.size());
  const std::size_t slash = rest.find('/');
  // A "/" inside the query or fragment is not the start of a path.
  if (slash == std::string_view::npos || rest.find_first_of("?#") < slash) return false;
  std::string_view path = rest.substr(slash);
  path = path.substr(0, path.find_first_of("?#"));
  return path.starts_with(kSignInPath);
}

std::optional<PaneLink> pane_link(std::string_view tail, std::string_view sign_in_host) {
  const std::vector<std::string> links = terminal_links(tail);
  if (links.empty()) return std::nullopt;
  PaneLink out{links.back(), std::nullopt};
  // Newest first, so an older sign-in link is still found when later output printed other links.
  for (auto it = links.rbegin(); it != links.rend(); ++it)
    if (is_sign_in_link(*it, sign_in_host)) {
      out.sign_in = *it;
      break;
    }
  return out;
}

std::string pane_link_json(const std::optional<PaneLink>& link) {
  if (!link) return "null";
  nlohmann::ordered_json j;
  j["latest"] = link->latest;
  j["sign_in"] = link->sign_in ? nlohmann::ordered_json(*link->sign_in) : nlohmann::ordered_json(nullptr);
  // With `replace`, ill-formed UTF-8 in a link becomes U+FFFD; the default handler would throw.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tavrin::desktop
