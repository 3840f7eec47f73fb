/*
 * Works out where a variant's file belongs, where it may be fetched from and whether it is ready
 * to load. Path, status and byte queries pass through whisper_model_file_path, which checks the
 * name and then has whisper_models_dir move or create the folder, so even a query can change the
 * disk. The catalogue is the one shared state: an installed one wins over the mirror, the mirror
 * over the built-in list, and a mutex guards the installed one.
 */
#include "integrations/transcription/whisper_model_files.h"

#include <fmt/format.h>

#include <cstdlib>
#include <mutex>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "codec/json_read.h"
#include "utils/files/file_io.h"
#include "utils/files/io_error.h"
#include "utils/files/service_folders.h"
#include "utils/web/downloader.h"

namespace tavrin::integrations::transcription {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "tavrin::integrations::transcription::whisper_model_files";

// Guards installed_catalogue. It is not recursive, so whisper_model_catalogue must not be called
// while it is held.
std::mutex catalogue_mu;
std::optional<WhisperModelCatalogue> installed_catalogue;

// Dots are allowed: without a separator they cannot climb, as ".." just becomes "ggml-...bin".
bool plain_name(std::string_view variant) {
  if (variant.empty()) return false;
  // Read as unsigned char, because with a signed char the bytes of non-ASCII letters would be
  // negative and fall under the 0x20 test.
  for (unsigned char c : variant)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  return true;
}

// expected × 0.95, truncated.
std::uint64_t minimum_bytes(std::uint64_t expected) {
  // For 1,620,000,000 bytes this gives 1,539,000,000. A double holds sizes of this order exactly,
  // so the conversion itself loses nothing.
  return static_cast<std::uint64_t>(static_cast<double>(expected) * 0.95);
}

}  // namespace

// Has no plain "large", although whisper_model_expected_bytes knows it: such a file is checked for
// size when present, but this list does not offer it for download.
const WhisperModelCatalogue& default_whisper_model_catalogue() {
  static const WhisperModelCatalogue catalogue{
      "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/",
      {
          {"tiny", "bd577a113a864445d4c299885e0cb97d4ba92b5f"},
          {"base", "465707469ff3a37a2b9b8d8f89f2f99de7299dac"},
          {"small", "55356645c2b361a969dfd0ef2c5a50d530afd8d5"},
          {"medium", "fd9727b6e1217c2f614f9b698455c4ffd82463b4"},
          {"large-v2", "0f4c8e34f21cf1a914c59d8b3ce882345ad349d6"},
          {"large-v3", "ad82bf6a9043ceed055076d0fd39f5f186ff8062"},
          {"large-v3-turbo", "4af2b29d7ec73d781377bfd1758ca957a807e941"},
      }};
  return catalogue;
}

std::optional<WhisperModelCatalogue> mirror_catalogue() {
  const char* file = std::getenv(kWhisperModelMirrorVariable);
  // An empty variable counts as unset, so the default catalogue applies without a warning.
  if (!file || !*file) return std::nullopt;
  auto text = utils::file_io::read_text(file, 64 * 1024);
  if (!text) {
    TV_WARN(kLog, "Ignoring {}: {}", kWhisperModelMirrorVariable, text.error().to_string());
    return std::nullopt;
  }
  // Text that does not parse becomes a JSON null, which fails the object test below and gets the
  // same warning as a wrong shape.
  const nlohmann::json doc = codec::parse_json(*text).value_or(nlohmann::json());
  // The order of the tests matters: reading a missing key from a const JSON object is undefined,
  // so contains() must come before each [].
  if (!doc.is_object() || !doc.contains("base_url") || !doc["base_url"].is_string() ||
      !doc.contains("sha1") || !doc["sha1"].is_object()) {
    // The doubled braces are the format library's escape for literal ones.
    TV_WARN(kLog, "Ignoring {}: not a {{\"base_url\", \"sha1\"}} object", kWhisperModelMirrorVariable);
    return std::nullopt;
  }
  WhisperModelCatalogue catalogue{doc["base_url"].get<std::string>(), {}};
  // An entry whose sum is not a string is left out, so that variant cannot be downloaded. An empty
  // "sha1" object still replaces the default and then permits none.
  for (const auto& [variant, sum] : doc["sha1"].items())
    if (sum.is_string()) catalogue.sha1.emplace(variant, sum.get<std::string>());
  return catalogue;
}

// Returns a copy, since the installed catalogue may be replaced once the lock is released. The
// mirror file is read anew on each call that gets that far, so an edit to it counts from the next
// call.
WhisperModelCatalogue whisper_model_catalogue() {
  std::lock_guard lock(catalogue_mu);
  if (installed_catalogue) return *installed_catalogue;
  if (auto mirror = mirror_catalogue()) return *mirror;
  return default_whisper_model_catalogue();
}

ScopedWhisperModelCatalogue::ScopedWhisperModelCatalogue(WhisperModelCatalogue catalogue) {
  std::lock_guard lock(catalogue_mu);
  // Keeps what was installed before, possibly nothing, so scopes can nest; they must end in the
  // reverse order of their start.
  previous_ = std::exchange(installed_catalogue, std::move(catalogue));
}

ScopedWhisperModelCatalogue::~ScopedWhisperModelCatalogue() {
  std::lock_guard lock(catalogue_mu);
  installed_catalogue = std::move(previous_);
}

Result<fs::path> whisper_models_dir() {
  const utils::ServiceFolders folders = utils::service_folders();
  if (folders.data_home.empty()) return fail("Could not find local data directory");
  const fs::path dir = folders.data_home / "Halvetic" / "models";
  const fs::path former = folders.data_home / "Tavrin" / "models";
  std::error_code ec;
  // The move is tried only while the new folder does not exist. Once both are there, the former
  // one is left untouched.
  if (fs::exists(former, ec) && !fs::exists(dir, ec)) {
    (void)utils::create_service_dirs(folders, dir.parent_path());
    // A rename needs the target's parent but not the target itself, so just the parent was created
    // above. That result is ignored because a missing parent makes this call fail and be logged.
    fs::rename(former, dir, ec);
    if (ec)
      TV_WARN(kLog, "Could not move speech model directory {} -> {}: {} (it will be re-downloaded)",
              former.string(), dir.string(), utils::io_error(ec).to_string());
    else
      TV_INFO(kLog, "Moved speech model directory {} -> {}", former.string(), dir.string());
  }
  // Also runs after a failed move: the service then goes on with a new, empty folder. A true value
  // here means an error.
  if (auto failed = utils::create_service_dirs(folders, dir))
    return fail("Failed to create models directory: " + utils::io_error(failed).to_string());
  return dir;
}

std::string whisper_model_file_name(std::string_view variant) {
  return fmt::format("ggml-{}.bin", variant);
}

Result<fs::path> whisper_model_file_path(std::string_view variant) {
  // The variant comes from config.json or the command line; it must not walk out of the folder.
  if (!plain_name(variant)) return fail(fmt::format("Invalid whisper model name '{}'", variant));
  auto dir = whisper_models_dir();
  // Reached only with a plain name, so a refused one does not create the folder.
  if (!dir) return fail(std::move(dir.error()));
  return *dir / whisper_model_file_name(variant);
}

std::string whisper_model_download_url(std::string_view variant) {
  // The two parts are joined without a separator, so the base address must bring its own trailing
  // slash.
  return whisper_model_catalogue().base_url + whisper_model_file_name(variant);
}

// Rounded sizes, good enough for the 95 % limit but not for an exact comparison.
std::optional<std::uint64_t> whisper_model_expected_bytes(std::string_view variant) {
  if (variant == "tiny") return 75'000'000;
  if (variant == "base") return 147'000'000;
  if (variant == "small") return 488'000'000;
  if (variant == "medium") return 1'533'000'000;
  if (variant == "large" || variant == "large-v2" || variant == "large-v3") return 3'100'000'000;
  if (variant == "large-v3-turbo") return 1'620'000'000;
  return std::nullopt;
}

// Judges by presence, marker and size; the checksum is not computed here but during the download.
// The file is looked for first, so a marker without a file answers false and logs nothing.
Result<bool> whisper_model_status(std::string_view variant) {
  auto path = whisper_model_file_path(variant);
  if (!path) return fail(std::move(path.error()));
  std::error_code ec;
  if (!fs::exists(*path, ec)) return false;
  if (fs::exists(utils::download_marker_path(*path), ec)) {
    TV_INFO(kLog, "Model {} has .downloading marker - still downloading", variant);
    return false;
  }
  const std::uint64_t length = fs::file_size(*path, ec);
  if (ec) return fail("Failed to get file metadata: " + utils::io_error(ec).to_string());
  // A variant without a known size passes at any length, even 0.
  if (auto expected = whisper_model_expected_bytes(variant)) {
    const std::uint64_t minimum = minimum_bytes(*expected);
    if (length < minimum) {
      TV_WARN(kLog, "Model {} file size {} is less than expected {} (min: {}) - incomplete download?",
              variant, length, *expected, minimum);
      return false;
    }
  }
  return true;
}

WhisperModelBytes whisper_model_bytes(std::string_view variant) {
  WhisperModelBytes bytes{0, whisper_model_expected_bytes(variant)};
  if (auto path = whisper_model_file_path(variant)) {
    std::error_code ec;
    const std::uint64_t size = fs::file_size(*path, ec);
    // A failed size query leaves 0, so a missing file and an empty one look the same to the
    // caller.
    if (!ec) bytes.present = size;
  }
  return bytes;
}

}  // namespace tavrin::integrations::transcription
