#include "desktop/acceptance_file.h"

#include "utils/atomic_write.h"
#include "utils/file_io.h"

namespace fs = std::filesystem;

namespace tavrin::desktop {
namespace {

// The record is a few hundred bytes; a file far larger is not one.
constexpr std::size_t kAcceptanceReadLimit = std::size_t{1} << 20;

fs::path acceptance_relative_path() { return fs::path(".quobel") / std::string(decisions::kAcceptanceFileName); }

}  // namespace

fs::path acceptance_file_path(const fs::path& vault) { return vault / acceptance_relative_path(); }

std::optional<decisions::AcceptanceRecord> read_acceptance_file(const fs::path& vault) {
  auto text = utils::file_io::read_text_beneath(vault, acceptance_relative_path(), kAcceptanceReadLimit);
  if (!text) return std::nullopt;
  return decisions::read_acceptance_record(*text);
}

std::expected<void, std::string> write_acceptance_record(const fs::path& vault,
                                                         const decisions::AcceptanceRecord& record) {
  const fs::path path = acceptance_file_path(vault);
  if (auto made = utils::file_io::make_dirs(path.parent_path()); !made) return std::unexpected(made.error().to_string());
  if (auto written = utils::atomic_write_file_blocking(path, decisions::acceptance_record_json(record)); !written)
    return std::unexpected(written.error().to_string());
  return {};
}

}  // namespace tavrin::desktop
