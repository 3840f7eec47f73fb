#include "services/transcription_workflow/recording_upload.h"

#include <fmt/format.h>

#include "codec/debug_text.h"
#include "services/round_paths.h"
#include "services/transcription_workflow/voice_memo_names.h"
#include "text/case.h"
#include "utils/files/exclusive_file.h"
#include "utils/files/file_io.h"

namespace tavrin::services {

Result<std::string> recording_extension(std::string_view ext) {
  std::string_view rest = ext;
  while (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
  // A NUL byte would end the stored file's name early, so the note would name another file.
  if (rest.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos)
    return fail("Invalid audio extension: " + codec::debug_quoted(ext));
  if (rest.empty()) return std::string("m4a");
  const std::string out = text::ascii_lower(rest);
  // Recordings only: the stored file lands in a synced folder, so no other kind is taken in.
  if (strip_audio_extension("memo." + out) != "memo")
    return fail("Not an audio extension: " + codec::debug_quoted(ext));
  return out;
}

Result<std::filesystem::path> store_recording(const std::filesystem::path& media, std::string_view stamp,
                                              std::string_view ext, std::string_view body,
                                              const RoundWorld* world) {
  auto in_world = make_folder_to_write(media, world);
  if (!in_world)
    return fail(std::move(in_world.error())
                    .context("Failed to create Media folder " + codec::debug_quoted(media.string())));
  return utils::create_with_free_name(
      media, fmt::format("memo-{}", stamp), fmt::format(".{}", ext),
      [&](const std::filesystem::path& p) -> Result<bool> {
        auto w = utils::write_new_file(p, body, in_world->get());
        if (!w)
          return fail(
              std::move(w.error()).context("Failed to save audio file " + codec::debug_quoted(p.string())));
        return w;
      });
}

}  // namespace tavrin::services
