/*
 * Turns a request to show files into a filed review request, step by step: preview, paths, title,
 * then the register call. A failing step returns before anything is filed. The path step does most
 * of the work: it makes each entry absolute, holds it to the vault, looks it up as the calling
 * round sees it and expands a folder into its notes. The files and the layers they were found in
 * travel side by side as two lists that must stay aligned.
 */
#include "daemon/review_open.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "codec/debug_text.h"
#include "services/path_guard.h"
#include "services/round_paths.h"
#include "services/round_take/round_layer.h"
#include "text/trim.h"
#include "utils/files/io_error.h"

namespace tavrin::daemon {

namespace fs = std::filesystem;

namespace {

// An absent or blank preview is no error and gives none; other text must start with one of the two
// schemes and is returned trimmed.
Result<std::optional<std::string>> checked_preview(const std::optional<std::string>& preview) {
  if (!preview) return std::nullopt;
  auto trimmed = text::trim(*preview);
  if (trimmed.empty()) return std::nullopt;
  if (!trimmed.starts_with("http://") && !trimmed.starts_with("https://")) {
    return fail("preview " + codec::debug_quoted(trimmed) + " is not a web address (http or https)");
  }
  return std::string(trimmed);
}

Result<> inside_vault(const std::optional<std::string>& vault, const fs::path& path) {
  if (!vault || !services::path_beneath_roots(path, {fs::path(*vault)}, "the vault") ||
      !services::path_stays_within(path.string(), *vault))
    return fail(path.string() + " is outside the vault");
  return {};
}

// The Markdown files directly in `folder`, in byte order of their paths.
Result<std::vector<std::string>> folder_notes(const std::optional<std::string>& vault,
                                              const fs::path& folder) {
  std::vector<std::string> notes;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    // The type check has its own error code, so an entry whose type cannot be read is skipped and
    // does not end the walk as a read failure.
    std::error_code type_ec;
    if (it->path().extension() != ".md" || !it->is_regular_file(type_ec)) continue;
    // The folder being inside the vault is not enough: a Markdown entry in it may be a link that
    // leads elsewhere. One such entry fails the whole folder.
    if (auto inside = inside_vault(vault, it->path()); !inside) return fail(std::move(inside.error()));
    notes.push_back(it->path().string());
  }
  // The loop also ends on an error, so this has to be asked before the notes are used; otherwise a
  // half-read folder would pass for a complete one.
  if (ec) return fail("cannot read " + folder.string() + ": " + utils::io_error(ec).to_string());
  if (notes.empty()) return fail(folder.string() + " holds no Markdown file");
  std::sort(notes.begin(), notes.end());
  return notes;
}

// Where `path` (inside the vault) is read as the calling round sees it: in its layer when that
// holds its own entry there (`named`: the layer's upper folder as the request names it); none
// when its layer removed it; else the path itself.
struct Seen {
  fs::path path;
  // Empty when the file is read from the vault itself.
  fs::path named;
};
std::optional<Seen> as_round_sees(const std::optional<std::string>& vault, const fs::path& path,
                                  const ReviewLayer& layer) {
  if (!vault) return Seen{path, {}};
  const auto seen = services::round_take::as_round_sees(*vault, path, layer.upper);
  switch (seen.read) {
    case services::round_take::LayerRead::upper:
      // The entry keeps its place relative to the vault: a/b.md held by the layer is read at
      // a/b.md under the upper folder.
      return Seen{seen.upper / seen.relative, layer.named};
    case services::round_take::LayerRead::removed:
      return std::nullopt;
    case services::round_take::LayerRead::lower:
      break;
  }
  return Seen{path, {}};
}

struct Resolved {
  // In the order of the request, with a folder replaced by its sorted notes. When layers is
  // filled, layers[i] belongs to files[i].
  std::vector<std::string> files;
  std::vector<std::string> layers;  // empty when no file is a round's
};

Result<Resolved> resolved_files(const std::optional<std::string>& vault,
                                const std::vector<std::string>& paths, const ReviewLayer& layer) {
  std::vector<std::string> files;
  std::vector<std::string> uppers;
  for (const auto& entry : paths) {
    auto trimmed = text::trim(entry);
    if (trimmed.empty()) continue;
    fs::path path(trimmed);
    // Without a vault a relative path stays as it is, and the check below refuses it.
    if (path.is_relative() && vault) path = fs::path(*vault) / path;
    // Comes before the existence and type tests, so a path outside the vault is turned down for
    // that reason alone.
    if (auto inside = inside_vault(vault, path); !inside) return fail(std::move(inside.error()));
    const auto seen = as_round_sees(vault, path, layer);
    if (!seen) return fail(path.string() + " does not exist");

    std::error_code ec;
    // Only a folder read from the vault itself is expanded; one that the round's layer holds under
    // a name falls through to the refusal below.
    if (seen->named.empty() && fs::is_directory(path, ec)) {
      auto notes = folder_notes(vault, path);
      if (!notes) return fail(std::move(notes.error()));
      files.insert(files.end(), notes->begin(), notes->end());
      // Pads with empty strings, one for each note. After a file from layer L and a folder of two
      // notes, uppers holds L, "", "".
      uppers.resize(files.size());
      continue;
    }
    if (!fs::exists(seen->path, ec) || fs::is_directory(seen->path, ec))
      return fail(path.string() + " does not exist");
    const auto ext = path.extension();
    if (ext != ".md" && ext != ".html")
      return fail(path.string() + " is not a Markdown file or a review-md page");
    // The request lists the path in the vault even when the text is read from the layer; the
    // layer's name goes into uppers at the same position.
    files.push_back(path.string());
    uppers.resize(files.size());
    uppers.back() = seen->named.string();
  }
  if (files.empty()) return fail("no file to show");
  // A list of nothing but empty strings is dropped, which is how Resolved says that no file is a
  // round's.
  if (std::all_of(uppers.begin(), uppers.end(), [](const std::string& u) { return u.empty(); }))
    uppers.clear();
  return Resolved{std::move(files), std::move(uppers)};
}

}  // namespace

Result<server::ReviewRequest> open_review_request(const std::optional<std::string>& vault,
                                                  const OpenBody& body, const ReviewLayer& layer,
                                                  std::string session) {
  auto preview = checked_preview(body.preview);
  if (!preview) return fail(std::move(preview.error()));
  auto files = resolved_files(vault, body.paths, layer);
  if (!files) return fail(std::move(files.error()));
  std::optional<std::string> title;
  // A blank title counts as none; any other is passed on as given, outer spaces included.
  if (body.title && !text::trim(*body.title).empty()) title = body.title;
  return server::file_review_request("review", std::move(title), std::move(files->files), std::move(*preview),
                                     std::move(files->layers), std::move(session));
}

}  // namespace tavrin::daemon
