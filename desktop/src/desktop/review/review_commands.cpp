#include "desktop/review/review_commands.h"

#include <sys/stat.h>

#include <cerrno>

#include <map>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "client/agent_sandbox.h"
#include "codec/json_read.h"
#include "codec/json_text_sink.h"
#include "desktop/app_paths.h"
#include "desktop/daemon_http.h"
#include "desktop/shared_ops/shared_ops.h"
#include "platform/layer_keeper.h"
#include "text/case.h"
#include "text/percent_decode.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "utils/base64.h"
#include "utils/files/file_io.h"
#include "utils/files/io_error.h"
#include "utils/files/path_inside.h"

namespace tavrin::desktop::review {

namespace fs = std::filesystem;

namespace {

// Where `path` really lies (links and ".." resolved) when that is inside the vault, as the
// canonical vault folder and the rest below it; none otherwise, and for a path that is not there.
struct InVault {
  fs::path root;
  fs::path relative;
};
std::optional<InVault> resolve_in_vault(const fs::path& path, const fs::path& vault) {
  std::error_code ec;
  const fs::path root = fs::canonical(vault, ec);
  if (ec) return std::nullopt;
  const fs::path real = fs::canonical(path, ec);
  if (ec || !utils::path_inside(real, root) || real == root) return std::nullopt;
  return InVault{root, real.lexically_relative(root)};
}

// A file inside the vault read whole, through no link: the path was resolved just before. A
// file with more than one name is refused too: its other name may lie outside the vault (a file
// of the person's home that an agent linked in), and nothing of the file tells where.
Result<std::string> read_in_vault(const InVault& at, std::size_t cap, struct stat& st) {
  auto fd = utils::file_io::open_regular_file_beneath(at.root, at.relative, st);
  if (!fd) return fail(std::move(fd.error()));
  if (st.st_nlink > 1)
    return fail(ErrorKind::invalid_input,
                "it has other names (a hard link), and one may lie outside the vault");
  return utils::file_io::read_opened_file(*fd, st, cap);
}

std::uint64_t stamp_ms(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
         static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
}

std::optional<std::string_view> image_mime(std::string_view decoded) {
  const auto dot = decoded.rfind('.');
  const std::string suffix =
      text::ascii_lower(dot == std::string_view::npos ? decoded : decoded.substr(dot + 1));
  if (suffix == "png") return "image/png";
  if (suffix == "jpg" || suffix == "jpeg") return "image/jpeg";
  if (suffix == "gif") return "image/gif";
  if (suffix == "webp") return "image/webp";
  if (suffix == "svg") return "image/svg+xml";
  return std::nullopt;
}

// The folder a path lies in, as a path with components has one ("" for a bare name); none for
// the root and the empty path.
std::optional<fs::path> parent_of(const fs::path& p) {
  if (!p.has_relative_path()) return std::nullopt;
  return p.parent_path();
}

// Where a draft named by a card or a request lies: its path may be the vault's own, relative
// to the vault's folder, or absolute.
fs::path draft_in_vault(std::string_view path, const fs::path& vault) {
  fs::path named{std::string(path)};
  return named.is_relative() && !named.empty() ? vault / named : named;
}

bool metadata_readable(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

CommandResult review_render(const CommandArgs& args, Shell&) {
  auto page = render_review_page(args.text("path"), current_vault_dir(), args.text_opt("layer").value_or(""));
  if (!page) return page_error(page.error());
  return review_page_json(*page);
}

CommandResult review_images(const CommandArgs& args, Shell&) {
  const std::string path = args.text("path");
  const std::vector<std::string> srcs = args.texts("srcs");
  return codec::dump_json(review_image_map(path, srcs, current_vault_dir()));
}

CommandResult review_link(const CommandArgs& args, Shell&) {
  const std::string current = args.text("current");
  const std::string href = args.text("href");
  return codec::dump_json(nlohmann::json(review_link_target(current, href, current_vault_dir())));
}

CommandResult review_open_web(const CommandArgs& args, Shell&) {
  const std::string url = args.text("url");
  if (auto refused = review_web_refusal(url, args.boolean_opt("asked").value_or(false)))
    return std::unexpected(std::move(*refused));
  // Handed over as the page's dialog read it, so the browser opens the host the person was asked about.
  if (auto error = open_url_in_browser(*web_address(url))) return std::unexpected(std::move(*error));
  return std::string("null");
}

CommandResult review_steer(const CommandArgs& args, Shell&) {
  const std::string path = args.text("path");
  const std::string words = args.text("words");
  const std::string_view trimmed = text::trim(words);
  if (trimmed.empty()) return std::unexpected(std::string("nothing to send"));
  auto done = review_steer_outcome(
      daemon_post_json_reply("/dreamer/trigger", review_steer_body(path, trimmed), kRoundDidNotTakeIt));
  if (!done) return page_error(done.error());
  return std::string("null");
}

}  // namespace

std::string review_page_json(const ReviewPage& page) {
  nlohmann::ordered_json out;
  out["kind"] = page.kind;
  out["text"] = page.text;
  out["stamp"] = page.stamp;
  out["steer"] = page.steer;
  return codec::dump_json(out);
}

namespace {

// Where a running round's version of `file` (a draft of `vault`) lies in its layer `layer` (the
// upper folder of a round's layer, "<rounds' layers folder>/<session>.layer/upper"): below it, by
// the draft's place in the vault, in the layer's space of its own, read through its keeper
// (platform/layer_keeper.h). None for a draft outside the vault or a folder that is no round's
// layer.
std::optional<InVault> in_round_layer(const fs::path& file, const fs::path& vault, const fs::path& layer) {
  const fs::path upper = layer.lexically_normal();
  if (upper.filename() != "upper" || upper.parent_path().extension() != ".layer" ||
      upper.parent_path().parent_path() != client::round_layers_folder(vault).lexically_normal())
    return std::nullopt;
  const fs::path relative = file.lexically_normal().lexically_relative(vault.lexically_normal());
  if (relative.empty() || *relative.begin() == ".." || *relative.begin() == ".") return std::nullopt;
  if (const auto keeper = platform::layer_keeper_of(upper.parent_path()))
    return InVault{platform::layer_keeper_view(*keeper, upper), relative};
  return InVault{upper, relative};
}

}  // namespace

Result<ReviewPage> render_review_page(std::string_view path, const fs::path& vault, const fs::path& layer) {
  const fs::path file = draft_in_vault(path, vault);
  const std::string extension = file.filename().extension().string();
  const std::string kind = extension.empty() ? std::string() : extension.substr(1);
  if (kind != "md" && kind != "html")
    return fail(ErrorKind::invalid_input, fmt::format("{} is not a Markdown file", path));
  struct stat st {};
  // A round's draft is read where the round wrote it while its layer holds it (beneath the layer,
  // through no link); once taken back, from the vault.
  if (const auto at = in_round_layer(file, vault, layer)) {
    auto text = read_in_vault(*at, kReviewTextCap, st);
    if (text && text::is_valid_utf8(*text)) return ReviewPage{kind, std::move(*text), stamp_ms(st), true};
  }
  if (::stat(file.c_str(), &st) != 0)
    return fail(ErrorKind::not_found, fmt::format("{} does not exist", path));
  const auto at = resolve_in_vault(file, vault);
  if (!at) return fail(ErrorKind::invalid_input, fmt::format("{} is not in this vault", path));
  // A folder is refused in the system's own words, as reading it would be.
  auto text = S_ISDIR(st.st_mode) ? Result<std::string>(fail(utils::io_error(EISDIR)))
                                  : read_in_vault(*at, kReviewTextCap, st);
  if (text && !text::is_valid_utf8(*text)) text = fail("stream did not contain valid UTF-8");
  if (!text) return fail(std::move(text.error()).context(fmt::format("cannot read {}", path)));
  return ReviewPage{kind, std::move(*text), stamp_ms(st), true};
}

nlohmann::json review_image_map(std::string_view path, const std::vector<std::string>& srcs,
                                const fs::path& vault) {
  const std::optional<fs::path> base = parent_of(draft_in_vault(path, vault));
  nlohmann::json out = nlohmann::json::object();
  for (const std::string& src : srcs) {
    if (out.contains(src)) continue;
    std::string_view rest = src;
    // "file:///home/…" names the absolute path after "file://"; the root's slash stays.
    if (rest.starts_with("file://")) rest.remove_prefix(7);
    const std::string decoded = text::percent_decode(rest);
    const auto mime = image_mime(decoded);
    if (!mime) continue;
    fs::path image(decoded);
    if (!image.is_absolute() && base) image = *base / image;
    const auto at = resolve_in_vault(image, vault);
    if (!at) continue;
    struct stat st {};
    if (::stat(image.c_str(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) > kReviewImageCap) continue;
    auto bytes = read_in_vault(*at, kReviewImageCap, st);
    if (!bytes) continue;
    out[src] = fmt::format("data:{};base64,{}", *mime, utils::base64_encode(*bytes));
  }
  return out;
}

std::string review_link_target(std::string_view current, std::string_view href, const fs::path& vault) {
  const std::string decoded = text::percent_decode(href.substr(0, href.find('#')));
  const fs::path target(decoded);
  if (target.is_absolute()) return decoded;
  const std::optional<fs::path> folder = parent_of(draft_in_vault(current, vault));
  const fs::path joined = folder ? *folder / target : target;
  if (metadata_readable(joined)) return text::utf8_lossy(joined.string());
  const fs::path name = joined.filename();
  if (folder && !name.empty() && name != "." && name != "..") {
    if (const auto drafts_parent = parent_of(*folder)) {
      const fs::path moved = *drafts_parent / "campaigns" / name;
      if (metadata_readable(moved)) return text::utf8_lossy(moved.string());
    }
  }
  return text::utf8_lossy(joined.string());
}

std::optional<std::string> web_address(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string scheme = text::ascii_lower(url.substr(0, colon));
  if (scheme != "https" && scheme != "http") return std::nullopt;
  std::size_t host = colon + 1;
  while (host < url.size() && (url[host] == '/' || url[host] == '\\')) ++host;
  return scheme + "://" + std::string(url.substr(host));
}

std::optional<std::string> review_web_refusal(std::string_view url, bool asked) {
  const auto address = web_address(url);
  if (!address) return std::string("only a web link opens from here");
  // The part before the path, as a browser cuts it (a backslash ends it too).
  const std::string_view rest = std::string_view(*address).substr(address->find("://") + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
  if (!asked && authority.find('@') != std::string_view::npos)
    return std::string(
        "this address has a name before its host; open it from its link, which asks you first");
  return std::nullopt;
}

std::string review_steer_body(std::string_view path, std::string_view words) {
  nlohmann::json body;
  body["cadence"] = "money-round";
  body["note"] = fmt::format("About {}: {}", path, words);
  body["about"] = path;
  return codec::dump_json(body);
}

Result<void> review_steer_outcome(const Result<std::string>& posted) {
  return daemon_reply_done(posted, kRoundDidNotTakeIt);
}

CommandTable review_command_table() {
  return {
      {"review_render", {Runs::task, review_render}}, {"review_images", {Runs::task, review_images}},
      {"review_link", {Runs::task, review_link}},     {"review_open_web", {Runs::task, review_open_web}},
      {"review_steer", {Runs::task, review_steer}},
  };
}

}  // namespace tavrin::desktop::review
