// The review window's commands. The window shows a draft (Markdown or HTML) that a round asked
// to show, and draws Markdown itself in a frame that runs no scripts; these commands give it what
// a page cannot get alone: the file's text and stamp, its images as data URLs, the file a link
// names, a web link opened in the person's browser, and the person's words sent to the round.
// Drafts and their images are read only inside the vault, links resolved: agent-written Markdown
// may name any file on the machine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "desktop/dispatcher.h"

namespace tavrin::desktop::review {

// `review_render`'s reply, its members in this order.
struct ReviewPage {
  std::string kind;  // "md" or "html", the file's extension exactly
  std::string text;
  std::uint64_t stamp = 0;  // last write, in ms since 1970; 0 before it
  bool steer = true;        // this edition's round takes the person's words
};
std::string review_page_json(const ReviewPage& page);

// Images larger than this are left out (one of exactly this size is served).
inline constexpr std::uint64_t kReviewImageCap = 15 * 1024 * 1024;
// A draft is read whole on every poll; one far larger than any draft is refused.
inline constexpr std::size_t kReviewTextCap = std::size_t{32} << 20;

// Drafts are named by an absolute path or by one relative to the vault's folder, as cards and
// review requests name them.

// The draft at `path` inside `vault`, or "{path} is not a Markdown file", "{path} does not
// exist", "{path} is not in this vault", "cannot read {path}: {error}". With `layer` (the upper
// folder of the running round's layer its request names for it) the round's version is read
// there, beneath it through no link, while the layer holds it.
Result<ReviewPage> render_review_page(std::string_view path, const std::filesystem::path& vault,
                                      const std::filesystem::path& layer = {});

// Source (as given) to "data:{mime};base64,{payload}" for each image of `srcs` that is a PNG,
// JPEG, GIF, WebP or SVG file inside `vault` of at most kReviewImageCap bytes; relative sources
// are beside the draft at `path`. The others are left out.
nlohmann::json review_image_map(std::string_view path, const std::vector<std::string>& srcs,
                                const std::filesystem::path& vault);

// The file a draft's link names: `href` before its fragment, decoded, beside `current` (a draft of
// `vault`) or else in the "campaigns" folder beside the drafts' folder; the path beside `current`
// when neither exists.
std::string review_link_target(std::string_view current, std::string_view href,
                               const std::filesystem::path& vault);

// A web address as a browser's URL parser (WHATWG's) reads it, the way the page's dialog read it
// before the person said yes: its scheme "https" or "http" in any case, and whatever slashes and
// backslashes follow it ("https:host", "HTTPS:\\host", "https:///host") as the "//" before its
// host: "https://host". None for any other scheme.
std::optional<std::string> web_address(std::string_view url);

// "only a web link opens from here" unless `url` is a web address (web_address); and, unless
// the person was `asked` first, a refusal for an address with a login before its host
// ("https://www.op.fi@evil.example/"), which reads as that login.
std::optional<std::string> review_web_refusal(std::string_view url, bool asked = false);

// The body that asks the money round to take `words` (already trimmed) about the file `path`.
std::string review_steer_body(std::string_view path, std::string_view words);
// What the round's answer to that body, as delivered, means: done, or the error text for the
// page (kRoundDidNotTakeIt when the service says no without a reason).
inline constexpr std::string_view kRoundDidNotTakeIt = "the round did not take it";
Result<void> review_steer_outcome(const Result<std::string>& posted);

// `review_render`, `review_images`, `review_link`, `review_open_web`, `review_steer`.
CommandTable review_command_table();

}  // namespace tavrin::desktop::review
