#include "desktop/acceptance_file.h"

#include <fmt/format.h>

#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"

namespace fs = std::filesystem;

namespace tavrin::desktop {
namespace {

// The record is a few hundred bytes; a file far larger is not one.
constexpr std::size_t kAcceptanceReadLimit = std::size_t{1} << 20;

fs::path acceptance_relative_path() {
  return fs::path(".quobel") / std::string(decisions::kAcceptanceFileName);
}

}  // namespace

fs::path acceptance_file_path(const fs::path& vault) {
  return vault / acceptance_relative_path();
}

std::optional<decisions::AcceptanceRecord> read_acceptance_file(const fs::path& vault) {
  auto text = utils::file_io::read_text_beneath(vault, acceptance_relative_path(), kAcceptanceReadLimit);
  if (!text) return std::nullopt;
  return decisions::read_acceptance_record(*text);
}

Result<void> write_acceptance_record(const fs::path& vault, const decisions::AcceptanceRecord& record) {
  return detail::write_acceptance_record_with(vault, record, utils::detail::rename_file);
}

namespace detail {

Result<void> write_acceptance_record_with(const fs::path& vault, const decisions::AcceptanceRecord& record,
                                          const AcceptanceRename& rename) {
  const fs::path path = acceptance_file_path(vault);
  const fs::path folder = path.parent_path();
  if (auto made = utils::file_io::make_dirs(folder); !made)
    return fail(ErrorKind::io,
                fmt::format("could not make {}: {}", folder.string(), made.error().root_cause()));
  // A temporary sibling renamed over the file: a write cut short leaves the earlier record, never
  // a torn file that would read as no record and lose the acceptance.
  if (auto written = utils::detail::atomic_write_file_blocking_with(
          path, decisions::acceptance_record_json(record), 0666, rename);
      !written)
    return fail(ErrorKind::io,
                fmt::format("could not record it in {}: {}", path.string(), written.error().root_cause()));
  return {};
}

}  // namespace detail

}  // namespace tavrin::desktop
