#include "workers/vlm_processor/caption_image.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <filesystem>
#include <system_error>

#include "platform/scratch_dir.h"
#include "services/round_paths.h"
#include "text/case.h"
#include "utils/ffmpeg.h"
#include "utils/files/file_io.h"

namespace tavrin::workers {
namespace fs = std::filesystem;
namespace {

std::string stem_or(const fs::path& source, const char* fallback) {
  std::string stem = source.stem().string();
  return stem.empty() ? fallback : stem;
}

// ffmpeg's first frame of `source` as a JPEG, read back; the two texts lead the errors.
Result<std::string> ffmpeg_still(const fs::path& source, const std::string& file_name,
                                 std::string_view fail_text, std::string_view read_fail_text) {
  // A folder only this user can enter, so nobody can plant a link where ffmpeg writes.
  auto dir = platform::ScratchDir::create("tv_caption");
  if (!dir) return fail(fmt::format("{}: cannot create a private temporary folder", fail_text));
  const fs::path out = dir->path() / file_name;
  if (auto made = utils::ffmpeg_extract_frame(source, out); !made)
    return fail(made.error().flattened(fail_text));
  auto bytes = utils::file_io::read_text(out);
  if (!bytes) return fail(bytes.error().flattened(read_fail_text));
  return bytes;
}

}  // namespace

bool is_heic_path(std::string_view path) {
  const std::string ext = text::ascii_lower(fs::path(path).extension().string());
  return ext == ".heic" || ext == ".heif";
}

Result<std::string> read_local_caption_image(const models::AssetFrontmatter& fm,
                                             std::string_view media_kind) {
  if (!fm.source_file) return fail("Asset missing both photo_uuid and source_file");
  const fs::path source(*fm.source_file);
  // The note names its image, and a round can write notes: only a file beneath the vault or a
  // media folder is read, through no link, and ffmpeg reads it as it was opened here.
  auto where =
      services::path_beneath_roots(source, services::note_source_roots(), services::kRoundMediaRoots);
  if (!where) return fail(Error(where.error().kind(), where.error().outermost()).context("Not captioned"));
  if (!utils::file_io::entry_exists(source)) return fail("Source file not found: " + *fm.source_file);
  struct stat st {};
  auto opened = services::open_file_beneath(*where, st);
  if (!opened) return fail(opened.error().flattened("Failed to read source image"));
  const fs::path as_opened = fmt::format("/proc/{}/fd/{}", ::getpid(), opened->get());

  if (media_kind == "video")
    return ffmpeg_still(as_opened, fmt::format("tv_frame_{}.jpg", stem_or(source, "video")),
                        "Failed to extract video frame", "Failed to read extracted frame");

  auto bytes = utils::file_io::read_opened_file(*opened, st);
  if (!bytes) return fail(bytes.error().flattened("Failed to read source image"));
  // The vision models take JPEG and PNG, not HEIC.
  if (is_heic_path(*fm.source_file))
    return ffmpeg_still(as_opened, fmt::format("tv_heic_{}.jpg", stem_or(source, "photo")),
                        "Failed to convert HEIC", "Failed to read converted HEIC");
  return bytes;
}

}  // namespace tavrin::workers
