// Whether the service may read the system photo library. It never asks the platform in its own
// process: it runs its own executable with `photos-probe` and reads the view it prints. This
// platform has no photo library, so outside a demo identity the answer is "not authorized".
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "integrations/photos/access_view.h"

namespace tavrin::integrations::photos {

struct PhotoLibraryAccess {
  enum class Kind { authorized, stale_reader, not_authorized, check_failed };
  Kind kind = Kind::not_authorized;
  std::string text;  // the probe's status (not_authorized) or error (check_failed)
};

// Runs the helper (`argv`, by default our own executable with "photos-probe", plus
// "--with-data" when asked) and reads the first output line that begins with "{". Errors:
// "current_exe: …", "spawn <path>: …", "helper exited <status>: <stderr>", "helper JSON: <error>
// — line was <line>", "helper printed no JSON object: <output>".
Result<PhotoAccessView> run_photos_probe_helper(bool with_data, std::vector<std::string> argv = {});

// Authorized at once while the active identity has a demo dataset; otherwise the last probe's
// answer while younger than 30 seconds, else a new probe.
PhotoLibraryAccess photos_access_cached();

struct GrantProbe {
  int pid = 0;
  PhotoAccessView in_process;
  std::optional<PhotoAccessView> helper;
  std::optional<std::string> helper_error;
};

// Blocking: the in-process view and the helper's, for the photo probe route.
GrantProbe photos_grant_probe(bool with_data, std::vector<std::string> argv = {});

// {"pid":…,"in_process":{…},"helper":{…}|null,"helper_error":"…"|null}
std::string grant_probe_to_json(const GrantProbe& probe);

}  // namespace tavrin::integrations::photos
