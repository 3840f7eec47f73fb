// What the caption step asks of the system photo library, and the links it writes for a photo.
// This platform has no photo library: every library operation fails with the photos-only
// refusal, which names the operation and the platform.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::integrations::photos {

// "<action> needs the Photos library, which exists only on macOS (this build targets linux).
// No photo was read, written or skipped."
std::string photos_only_refusal(std::string_view action);

// The photo's image bytes: with an active demo dataset, the fixture image of that id (an id with
// no fixture is "... no fixture entry for photo_uuid <id>"); else the refusal for "reading a
// photo". Blocking.
Result<std::string> read_photo_here(const std::string& photo_uuid);

// What the callers read of a photo's status: its modification date in the library.
struct PhotoStatusHere {
  std::optional<std::string> modification_date;
};

// With an active demo dataset, a status without a modification date for any id (a demo photo is
// never seen as edited); else the refusal for "checking a photo's status". Blocking.
Result<PhotoStatusHere> photo_status_here(const std::string& photo_uuid);

// A library failure that may pass by itself, by its kind: the library could not be reached, the
// connection broke, the fetch timed out, or the library is not ready yet.
bool is_transient_photo_error(const Error& error);

// The service program's name, used where its own path cannot be read.
std::string_view own_program_name();

// "http://127.0.0.1:<port>/photos/<uuid>": the photo on the service's own loopback server, at the
// port in daemon.port, else 21435.
std::string photo_url_for_uuid(std::string_view photo_uuid);
std::string photo_url_for_uuid(std::string_view photo_uuid, std::optional<std::uint16_t> port);

// "file://" + the path with "\" turned into "/" and percent-encoded (letters, digits and "-._~/:"
// kept); "file:///" when the path does not begin with "/".
std::string file_url_for_path(std::string_view path);

}  // namespace tavrin::integrations::photos
