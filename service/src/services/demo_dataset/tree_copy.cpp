/*
 * Copies by recursion: copy_tree handles one path per call and calls itself for each entry of a
 * folder, so the decision on file, folder or neither is made afresh at every depth. Failures
 * return as a value, worded by copy_error. The card listing is separate and looks at one folder
 * only, without descending.
 */
#include "services/demo_dataset/tree_copy.h"

#include <fmt/core.h>

#include <system_error>

#include "utils/files/io_error.h"

namespace tavrin::services::demo {
namespace fs = std::filesystem;
namespace {

Error copy_error(const std::error_code& ec, std::string_view what, const fs::path& path) {
  return utils::io_error(ec).context(fmt::format("could not {} {}", what, path.string()));
}

}  // namespace

Result<> copy_tree(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link is neither a directory nor a regular file
  // here and leaves below with nothing copied.
  const auto status = fs::symlink_status(source, ec);
  if (ec) return fail(copy_error(ec, "read", source));
  if (fs::is_directory(status)) {
    fs::create_directories(target, ec);
    if (ec) return fail(copy_error(ec, "create", target));
    fs::directory_iterator it(source, ec);
    if (ec) return fail(copy_error(ec, "list", source));
    // A failing increment turns the iterator into the end one, so the loop just stops; the check
    // of ec after it tells an error from a finished listing.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (auto copied = copy_tree(it->path(), target / it->path().filename()); !copied) return copied;
    }
    if (ec) return fail(copy_error(ec, "list", source));
    return {};
  }
  if (!fs::is_regular_file(status)) return {};
  if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail(copy_error(ec, "create", target.parent_path()));
  }
  fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
  if (ec) return fail(copy_error(ec, "copy " + source.string() + " to", target));
  return {};
}

std::optional<std::vector<fs::path>> dataset_card_files(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<fs::path> out;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    // A type that cannot be read leaves out that one entry; ec is kept for the listing itself.
    std::error_code type_ec;
    if (it->path().extension() == ".md" && it->symlink_status(type_ec).type() == fs::file_type::regular)
      out.push_back(it->path());
  }
  if (ec) return std::nullopt;
  return out;
}

}  // namespace tavrin::services::demo
