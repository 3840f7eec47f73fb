/*
 * Takes a media file from a path to a stored copy and a pending note, in three calls made in this
 * order: inspect, store, write the note. Inspection opens the source by one of two routes,
 * depending on who asks, then runs the same checks on the open file and hashes it. The result
 * carries that descriptor along with the hash, time and name, so replacing the file under its name
 * before the copy does not change what is imported.
 */
#include "services/transcription_workflow/audio_import.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "base/log.h"
#include "services/round_paths.h"
#include "services/transcription_workflow/pending_voice_asset.h"
#include "services/transcription_workflow/workflow_folders.h"
#include "text/case.h"
#include "text/utf8.h"
#include "time/strftime.h"
#include "utils/files/exclusive_file.h"
#include "utils/files/file_hash.h"
#include "utils/files/file_io.h"

namespace tavrin::services {
namespace {

constexpr std::string_view kLog = "tavrin::services::transcription_workflow";
namespace fs = std::filesystem;

timefmt::Instant modified_of(const struct stat& st) {
  return timefmt::Instant{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                          static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
}

// The path serves for messages, the extension and the original name, while the content is read
// through the descriptor.
struct OpenedSource {
  fs::path canonical;
  utils::OwnedFd fd;
  struct stat st {};
};

// The person's file: anywhere it resolves, but never one of the app's own folders.
Result<OpenedSource> open_persons_source(const std::string& path) {
  std::error_code ec;
  // Resolves every link and fails when the file does not exist. The sealed-folder check below
  // needs this real location, since a link elsewhere could point into such a folder.
  auto canonical = fs::canonical(path, ec);
  if (ec || canonical.empty()) return fail(fmt::format("Audio file not found: {}", path));
  if (auto sealed = refuse_sealed_file(canonical)) return fail(std::move(*sealed));
  OpenedSource out{canonical, {}, {}};
  auto fd = utils::file_io::open_regular_file(canonical, out.st);
  if (!fd) {
    // The directory test only chooses the message, for the case where opening a folder failed with
    // some other kind of error. Both messages quote the path as it was sent.
    if (fs::is_directory(canonical, ec) || fd.error().is(ErrorKind::not_regular))
      return fail(ErrorKind::not_regular, fmt::format("Not a regular file: {}", path));
    return fail(std::move(fd.error()).context(fmt::format("Audio file not found: {}", path)));
  }
  out.fd = std::move(*fd);
  return out;
}

// A round's file: beneath one of its roots, through no link, judged on the text before anything
// on disk is looked at.
Result<OpenedSource> open_rounds_source(const std::string& path, const ImportCaller& caller) {
  auto where = path_beneath_roots(path, caller.round_roots, kRoundMediaRoots);
  if (!where) return fail(std::move(where.error()));
  OpenedSource out;
  auto fd = open_file_as_round_sees(*where, caller.layer, out.st);
  if (!fd) {
    // A refusal for leaving the folder is passed on with its own wording. Other failures keep
    // their kind but are reworded around the path as sent.
    if (utils::leaves_folder(fd.error())) return fail(std::move(fd.error()));
    if (fd.error().is(ErrorKind::not_regular))
      return fail(ErrorKind::not_regular, fmt::format("Not a regular file: {}", path));
    return fail(fd.error().kind(), fmt::format("Audio file not found: {}", path));
  }
  out.fd = std::move(*fd);
  std::error_code ec;
  // Only the root is resolved; the relative part is appended as checked. With a root /v that links
  // to /data/v, "Media/a.wav" becomes /data/v/Media/a.wav. If resolving fails, the root is used as
  // given.
  const fs::path root = fs::canonical(where->root, ec);
  out.canonical = (ec ? where->root : root) / where->relative;
  return out;
}

}  // namespace

std::string utc_stamp(timefmt::Instant instant) {
  // Fractions of a second are dropped: 1714979289 gives "20240506-070809".
  return timefmt::format_utc(instant, "%Y%m%d-%H%M%S");
}

std::string import_extension(const fs::path& source) {
  std::string ext = file_extension_text(source);
  if (ext.empty() || !text::is_valid_utf8(ext)) return "m4a";
  return text::ascii_lower(ext);
}

// The checks run from cheap to costly, and hashing, which has to read the whole file, comes last.
Result<ImportSource> inspect_import_source(const std::string& path, const ImportCaller& caller) {
  // The system reads a path only up to a NUL byte, which would import some other file.
  if (path.find('\0') != std::string::npos) return fail(fmt::format("Audio file not found: {}", path));
  auto opened = caller.person ? open_persons_source(path) : open_rounds_source(path, caller);
  if (!opened) return fail(std::move(opened.error()));
  const fs::path& canonical = opened->canonical;
  // Nothing to transcribe: refused here as an empty upload is, rather than noted and failed later.
  if (opened->st.st_size == 0) return fail(fmt::format("Empty audio file: {}", canonical.string()));
  // The vault syncs to a remote: only recordings come in, never any readable file.
  if (!is_audio_or_video_file(canonical, opened->fd.get()))
    return fail(fmt::format("Not an audio or video file: {}", canonical.string()));
  auto hash = utils::hash_opened_file_xxh3(opened->fd.get());
  if (!hash)
    return fail(
        std::move(hash.error()).context(fmt::format("Failed to hash source file {}", canonical.string())));
  ImportSource s;
  s.canonical = canonical;
  s.hash = *hash;
  s.modified = modified_of(opened->st);
  std::string name = canonical.filename().string();
  // A name that is not valid UTF-8 is left out, and the import still goes on.
  if (text::is_valid_utf8(name)) s.original_filename = name;
  // The descriptor is moved out only now because the type check and the hash above still use it.
  // Sharing it lets copies of the result refer to one open file.
  s.file = std::make_shared<const utils::OwnedFd>(std::move(opened->fd));
  return s;
}

Result<fs::path> store_imported_audio(const ImportSource& source, const fs::path& media,
                                      const RoundWorld* world) {
  auto in_world = make_folder_to_write(media, world);
  if (!in_world)
    return fail(
        std::move(in_world.error()).context(fmt::format("Failed to create Media folder {}", media.string())));
  // Eight of the hash's sixteen digits keep the name short. Sources that agree in both time and
  // these digits are told apart by the numbered suffix.
  const std::string stem = fmt::format("import-{}-{}", utc_stamp(source.modified), source.hash.substr(0, 8));
  const std::string ext = "." + import_extension(source.canonical);
  // The copy is made inside the callback, directly at the candidate name, so finding a free name
  // and creating the file are not two separate steps.
  auto stored = utils::create_with_free_name(media, stem, ext, [&](const fs::path& target) {
    // A source that carries no open file is copied by its path instead.
    auto copied = source.file ? utils::copy_opened_to_new_file(source.file->get(), target, in_world->get())
                              : utils::copy_to_new_file(source.canonical, target);
    if (!copied)
      return Result<bool>(fail(std::move(copied.error())
                                   .context(fmt::format("Failed to copy {} into {}",
                                                        source.canonical.string(), target.string()))));
    return copied;
  });
  if (!stored) return stored;
  TV_INFO(kLog, "Imported external audio: {} -> {}", source.canonical.string(), stored->string());
  return stored;
}

Result<fs::path> write_imported_note(const ImportSource& source, const fs::path& stored,
                                     const std::optional<std::string>& language, const RegistryIndex* index,
                                     const RoundWorld* world) {
  PendingVoiceAsset in;
  in.world = world;
  // The note records the full hash, not just the eight digits in the file name.
  in.source_file_xxhash = source.hash;
  in.audio_path = stored;
  // The note takes the stored audio's stem, so a "-2" name carries over.
  in.note_stem = stored.stem().string();
  in.language = language;
  in.original_filename = source.original_filename;
  in.registry = index;
  // The capture time is the source's last modification, while the creation time below is the
  // moment of the import, so an old recording keeps its own date.
  in.captured_at = source.modified;
  in.created_at = timefmt::now();
  in.ephemeral = false;
  in.voice_source = models::VoiceSource::CliImported;
  return create_pending_voice_asset(in);
}

}  // namespace tavrin::services
