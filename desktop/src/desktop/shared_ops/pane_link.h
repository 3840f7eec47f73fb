// The web links in the embedded terminal's recent output, and among them the agent's account
// sign-in link, so the page can show them as text for the person to open. Nothing here opens them:
// the output is whatever the agent and its programs print.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::desktop {

struct PaneLink {
  std::string latest;                  // the last usable link
  std::optional<std::string> sign_in;  // the last one that is a sign-in link
  bool operator==(const PaneLink&) const = default;
};

// The host of the Claude account's sign-in page (a build setting).
std::string_view claude_sign_in_host();

// The usable "https://" links of the terminal text, in order: escapes cleaned, each cut at white
// space, "<" or '"', its trailing punctuation dropped, and kept when it has a host.
std::vector<std::string> terminal_links(std::string_view tail);

// Whether `link` is on `host` (trailing dots and ASCII case aside) with a path that begins
// "/cai/oauth/authorize".
bool is_sign_in_link(std::string_view link, std::string_view host);

// None when the text holds no usable link.
std::optional<PaneLink> pane_link(std::string_view tail,
                                  std::string_view sign_in_host = claude_sign_in_host());

// {"latest", "sign_in"} or null, as the page reads it.
std::string pane_link_json(const std::optional<PaneLink>& link);

}  // namespace tavrin::desktop
