/*
 * Answers photo requests from the active demo dataset or refuses them, and builds the links
 * written for a photo. Reading an image and asking for a status both look up the dataset on each
 * call, so a change of identity needs no reset here. The refusal carries no error kind that counts
 * as transient, which keeps callers from retrying it.
 */
#include "integrations/photos/photo_library.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "integrations/photos/access_view.h"
#include "integrations/photos/fixture_photos.h"
#include "services/daemon_port_file.h"
#include "services/vault_layout/identity_folder.h"
#include "utils/web/percent_encode.h"

namespace tavrin::integrations::photos {

namespace {
constexpr std::uint16_t kDefaultPhotoPort = 21435;
}  // namespace

std::string photos_only_refusal(std::string_view action) {
  return fmt::format(
      "{} needs the Photos library, which exists only on macOS (this build targets {}). No photo was read, "
      "written "
      "or skipped.",
      action, kPlatformWord);
}

Result<std::string> read_photo_here(const std::string& photo_uuid) {
  if (auto demo = services::active_demo_dataset())
    return read_photo_fixture_image(demo->root, demo->identity_id, photo_uuid);
  return fail(photos_only_refusal("reading a photo"));
}

std::string_view own_program_name() {
  return "quobeld";
}

bool is_transient_photo_error(const Error& error) {
  return is_connection_failure(error) || error.is(ErrorKind::unavailable);
}

// The id enters the URL as it stands, without percent-encoding, so it must already be fit for a
// path segment.
std::string photo_url_for_uuid(std::string_view photo_uuid, std::optional<std::uint16_t> port) {
  return fmt::format("http://127.0.0.1:{}/photos/{}", port.value_or(kDefaultPhotoPort), photo_uuid);
}

std::string photo_url_for_uuid(std::string_view photo_uuid) {
  return photo_url_for_uuid(photo_uuid, services::read_daemon_port());
}

Result<PhotoStatusHere> photo_status_here(const std::string&) {
  if (services::active_demo_dataset()) return PhotoStatusHere{};
  return fail(photos_only_refusal("checking a photo's status"));
}

std::string file_url_for_path(std::string_view path) {
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  const std::string encoded = utils::percent_encode_file_path(p);
  return (encoded.starts_with('/') ? "file://" : "file:///") + encoded;
}

}  // namespace tavrin::integrations::photos
