// Provisioning the made-up demo household: fetching its dataset from the fixture host into the
// local cache (falling back on a complete earlier fetch), then seeding the demo vault from it.
// Everything here blocks; one provisioning runs at a time in the process.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "services/demo_dataset/dataset_client.h"
#include "services/demo_dataset/demo_identity.h"

namespace tavrin::services::demo {

struct DatasetSyncStats {
  std::size_t fetched = 0;
  std::size_t pruned = 0;
};

// Fetches one dataset path (media from the media endpoint, the rest raw) into `local`, through
// utils/files/atomic_write (a temporary sibling renamed over it). Errors name the path: "<path>: HTTP
// <status>",
// "<path>: got an LFS pointer, not the file — wrong host" (media only), a failed request, write or rename.
Result<> fetch_dataset_file(DatasetClient& client, const DatasetHost& host, std::string_view dataset_path,
                            const std::filesystem::path& local);

// Fetches the `paths` below `dataset_folder` into `cache_root` (a cached media file is kept; a
// path listed twice is fetched once), `in_flight` at a time, then deletes the cached files of
// that folder that `paths` does not list. The error is the first failed download in finishing
// order; nothing is pruned then.
Result<DatasetSyncStats> sync_dataset_files(DatasetClient& client, const DatasetHost& host,
                                            const std::filesystem::path& cache_root,
                                            std::string_view dataset_folder,
                                            std::span<const std::string> paths, std::size_t in_flight = 6);

struct DemoProvisionRequest {
  bool photos = false;
};

// The request body read leniently: any body, none, or one that is not JSON provisions; only an
// object whose known keys each appear once with a boolean value and with "photos" true asks for
// the photos and voice memos.
DemoProvisionRequest parse_demo_provision_request(std::string_view body);

// The fixture host: the published one, with its raw and media bases replaced by the
// QUOBEL_DEMO_RAW_URL and QUOBEL_DEMO_MEDIA_URL environment variables when set.
struct DemoHostSetting {
  std::string raw_base;
  std::string media_base;
  DatasetHost host() const;
};
DemoHostSetting demo_host_from_environment();

struct DemoProvisionSettings {
  std::optional<std::filesystem::path> home;  // none: nowhere to put the demo vault
  std::filesystem::path app_cache_dir;
  DemoHostSetting host;
  DatasetFetchLimits limits;
};

struct DemoProvisionSummary {
  std::filesystem::path vault;
  std::size_t reports = 0;
  std::size_t months = 0;
  std::size_t questions = 0;
  std::optional<std::string> latest_period;
  std::size_t fetched = 0;
  std::size_t pruned = 0;
  bool from_cache = false;
};

// The HTTP status and either the summary (200) or the text of `why` (409, 502).
struct DemoProvisionOutcome {
  unsigned status = 200;
  std::optional<DemoProvisionSummary> summary;
  std::string why;
};

DemoProvisionOutcome provision_demo_dataset(const DemoProvisionSettings& settings,
                                            const DemoProvisionRequest& request);

// A failed fetch as the person reads it after "could not fetch the demo dataset: ": the network's
// state in words where the transfer never completed ("there is no connection to the internet"
// for a host name that does not resolve; the transport's own text, with its addresses, goes to
// the log), else the error's text.
std::string fetch_failure_words(const Error& error);

// The reply's JSON text: {"ok": false, "why": ...} or the ten keys of a provisioned vault.
std::string demo_provision_reply_json(const DemoProvisionOutcome& outcome);

// Whether a provisioning would open the household now, so that it is offered only then: from a
// complete earlier fetch (no network needed), or because the host hands out the household's
// list of files within `probe` (its connection and whole request bounded by it).
struct DemoAvailability {
  bool can_open = false;
  bool from_cache = false;
};
inline constexpr std::chrono::milliseconds kDemoProbeLimit{6'000};
DemoAvailability demo_availability(const DemoProvisionSettings& settings,
                                   std::chrono::milliseconds probe = kDemoProbeLimit);
// {"can_open": ..., "from_cache": ...}
std::string demo_availability_json(const DemoAvailability& availability);

}  // namespace tavrin::services::demo
