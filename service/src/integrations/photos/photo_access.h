// Whether the service may read the system photo library. It never asks the platform in its own
// process: it runs its own executable with `photos-probe` and reads the view it prints. This
// platform has no photo library, so outside a demo identity the answer is "not authorized".
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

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
  std::uint32_t pid = 0;
  PhotoAccessView in_process;
  std::optional<PhotoAccessView> helper;
  std::optional<std::string> helper_error;
};
template <class V>
void describe(V& v, GrantProbe& r) {
  v.record("GrantProbe");
  v(codec::field("pid", r.pid));
  v(codec::field("in_process", r.in_process));
  v(codec::field("helper", r.helper));
  v(codec::field("helper_error", r.helper_error));
}

// Blocking: the in-process view and the helper's, for the photo probe route.
GrantProbe photos_grant_probe(bool with_data, std::vector<std::string> argv = {});

// The value forms, keys in byte order: {helper, helper_error, in_process, pid}, the views
// {error, granted, photo_count, status}.
nlohmann::json serialize_photo_access_view(const PhotoAccessView& view);
nlohmann::json serialize_grant_probe(const GrantProbe& probe);

}  // namespace tavrin::integrations::photos
