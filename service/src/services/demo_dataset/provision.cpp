/*
 * Keeps a local copy of a published demo dataset up to date and builds a demo vault from that
 * copy, never straight from the network. provision_demo_dataset drives it: under a process-wide
 * lock it downloads the household, falls back on a complete earlier fetch if that fails, seeds the
 * vault, then adds the optional extras. Batch downloads go through plan_fetches, which decides
 * what is needed, and run_fetches, which stores each reply as it arrives. Household errors end the
 * run, while failed extras are logged and passed over. demo_availability answers beforehand
 * whether such a run could succeed, and the JSON functions turn both results into reply text.
 */
#include "services/demo_dataset/provision.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "base/log.h"
#include "decisions/wording/small_texts.h"
#include "services/demo_dataset/dataset_cache.h"
#include "services/demo_dataset/dataset_sources.h"
#include "services/demo_dataset/household_config.h"
#include "services/demo_dataset/household_seed.h"
#include "services/demo_dataset/manifests.h"
#include "services/demo_dataset/period_close_seed.h"
#include "time/civil.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"
#include "utils/files/io_error.h"

namespace tavrin::services::demo {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kLog = "tavrin::services::demo_dataset";
// The first 40 bytes of the version line that opens every Git LFS pointer file.
constexpr std::string_view kLfsPointerHead = "version https://git-lfs.github.com/spec/";
// The limit for the household and the period-close files; photos and voice memos use the lower one
// below.
constexpr std::size_t kDemoInFlight = 6;
constexpr std::size_t kMediaInFlight = 4;
constexpr std::string_view kNoHome =
    "no home directory could be resolved, so there is nowhere to put a demo vault";

// Checks a reply to a dataset path and stores its body at `local`, replaced whole.
Result<> store_dataset_file(std::string_view dataset_path, const fs::path& local, const DatasetReply& reply) {
  if (reply.status < 200 || reply.status > 299)
    return fail(fmt::format("{}: HTTP {}", dataset_path, reply.status));
  // Only media paths are checked for a pointer. A text file with the same opening is stored as it
  // is, since the raw endpoint serves such files unchanged.
  if (is_lfs_media_path(dataset_path) && reply.body.size() >= kLfsPointerHead.size() &&
      std::string_view(reply.body).starts_with(kLfsPointerHead))
    return fail(fmt::format("{}: got an LFS pointer, not the file \u2014 wrong host", dataset_path));
  // The folder has to exist first, because the atomic write puts its temporary file beside the
  // target before renaming it.
  if (local.has_parent_path())
    if (auto made = utils::file_io::make_dirs(local.parent_path()); !made) return made;
  if (auto written = utils::atomic_write_file_blocking(local, reply.body, 0644); !written)
    return fail(std::move(written.error())
                    .context(fmt::format("{}: could not move {} into place", dataset_path, local.string())));
  return {};
}

// The downloads of `paths` (each once) into the cache; a cached file is kept when `keep` says so.
struct PlannedFetch {
  // Names the file in error texts and selects the pointer check; `url` serves only for the
  // request.
  std::string dataset_path;
  fs::path local;
  std::string url;
};

// Touches nothing on disk and sends no request: it only lists what has to be downloaded, in the
// order of `paths`. An empty plan is normal when everything listed is cached media.
std::vector<PlannedFetch> plan_fetches(const DatasetHost& host, const fs::path& cache_root,
                                       std::span<const std::string> paths) {
  std::vector<PlannedFetch> plan;
  // The views point into the strings of `paths`, which outlive this function. For a, b, a the
  // second a fails to insert, so the plan holds a and b.
  std::set<std::string_view> seen;
  for (const std::string& path : paths) {
    if (!seen.insert(path).second) continue;
    auto local = dataset_cache_path(cache_root, path);
    if (!local) continue;  // the manifest readers only give safe paths
    std::error_code ec;
    // An error while looking at the file makes fs::exists return false, so an unreadable entry is
    // downloaded again rather than taken as cached. Text files are fetched anew on each run even
    // when cached; only media is kept.
    if (keep_cached_fixture(path, fs::exists(*local, ec))) continue;
    plan.push_back({path, *local, fixture_url(path, host)});
  }
  return plan;
}

// Downloads the plan; every outcome goes to `on_result` in finishing order. Returns how many
// were stored.
std::size_t run_fetches(DatasetClient& client, std::span<const PlannedFetch> plan, std::size_t in_flight,
                        const std::function<void(const PlannedFetch&, Result<>)>& on_result) {
  // Built in the order of the plan, so that the index get_all hands back finds the matching
  // PlannedFetch. Leaving out or reordering a URL here would store bodies under the wrong names.
  std::vector<std::string> urls;
  urls.reserve(plan.size());
  for (const auto& p : plan) urls.push_back(p.url);
  std::size_t stored = 0;
  // The callback changes `stored` without a lock and refers to locals, so it relies on get_all
  // calling it one reply at a time and being finished when it returns.
  client.get_all(urls, in_flight, [&](std::size_t i, Result<DatasetReply> reply) {
    const PlannedFetch& p = plan[i];
    // A reply is checked and written at once. A failed request gets the dataset path put in front
    // of its text, as store_dataset_file does for its own errors, so either kind names the file.
    Result<> done = reply ? store_dataset_file(p.dataset_path, p.local, *reply)
                          : Result<>(std::unexpected(std::move(reply.error().context(p.dataset_path))));
    if (done) ++stored;
    on_result(p, std::move(done));
  });
  return stored;
}

// Fetches a manifest's text from the raw endpoint.
Result<DatasetReply> get_manifest(DatasetClient& client, const std::string& url) {
  // An HTTP error status still arrives as a reply, not as an Error, so the callers check the
  // status before they parse the body.
  return client.get(url);
}

// Any error here makes provision_demo_dataset look for an earlier fetch. The order matters: the
// manifest is read and parsed first, then the files are synced, and the cached manifest and
// version are written last.
Result<DatasetSyncStats> fetch_demo_vault(DatasetClient& client, const DatasetHost& host,
                                          const fs::path& cache_root) {
  auto reply = get_manifest(client, demo_manifest_url(host));
  if (!reply) return std::unexpected(std::move(reply.error()));
  if (reply->status < 200 || reply->status > 299)
    return fail(fmt::format("the made-up household is not published (HTTP {})", reply->status));
  auto paths = parse_demo_manifest(reply->body);
  if (!paths) return std::unexpected(std::move(paths.error()));
  auto stats = sync_dataset_files(client, host, cache_root, kDemoVaultPrefix, *paths, kDemoInFlight);
  if (!stats) return stats;
  // Written only after each listed file is in place and stale ones are pruned. A failed download
  // returns above, so the manifest and version of an earlier fetch stay as they were.
  const fs::path manifest = cache_root / kDemoManifestPath;
  if (auto made = utils::file_io::make_dirs(manifest.parent_path()); !made)
    return std::unexpected(std::move(made.error()));
  if (auto w = utils::file_io::write_text(manifest, reply->body); !w)
    return std::unexpected(std::move(w.error()));
  if (auto w = utils::file_io::write_text(cache_root / ".dataset-version", kDatasetVersion); !w)
    return std::unexpected(std::move(w.error()));
  return stats;
}

// The period-close fixtures: skipped when not published; a failed fetch is logged and the
// seed goes on with what the cache holds.
DatasetSyncStats fetch_period_close(DatasetClient& client, const DatasetHost& host,
                                    const fs::path& cache_root) {
  auto reply = get_manifest(client, period_close_manifest_url(host));
  if (!reply) {
    TV_WARN(kLog, "demo period-close: {}", reply.error().to_string());
    return {};
  }
  // No warning here: a host without these fixtures is an ordinary case, unlike a request that
  // fails outright.
  if (reply->status < 200 || reply->status > 299) return {};
  PeriodCloseManifest manifest = parse_period_close_manifest(reply->body);
  // A refused line costs only itself; the accepted paths are still synced.
  for (const auto& line : manifest.refused)
    TV_WARN(kLog, "demo period-close: the manifest lists {}, which was skipped", line);
  auto stats =
      sync_dataset_files(client, host, cache_root, kPeriodClosePrefix, manifest.paths, kDemoInFlight);
  // Files that arrived before the failure remain in the cache, but the empty stats leave them out
  // of the summary.
  if (!stats) {
    TV_WARN(kLog, "demo period-close: {}", stats.error().to_string());
    return {};
  }
  return *stats;
}

// Photos or voice memos: the manifest, then every file not cached yet, four at a time. Failures
// are logged under `label` only.
std::size_t fetch_media(DatasetClient& client, const DatasetHost& host, const fs::path& cache_root,
                        std::string_view label, const std::string& manifest_url,
                        std::string_view manifest_name,
                        const std::function<std::vector<std::string>(std::string_view)>& paths_of) {
  auto reply = get_manifest(client, manifest_url);
  if (!reply) {
    TV_WARN(kLog, "{}: {}", label, reply.error().to_string());
    return 0;
  }
  if (reply->status < 200 || reply->status > 299) {
    TV_WARN(kLog, "{}: {} manifest: HTTP {}", label, manifest_name, reply->status);
    return 0;
  }
  // `paths_of` holds what differs between photos and memos: how the manifest is read and how an
  // entry becomes a dataset path. The rest of the function is shared.
  const std::vector<std::string> paths = paths_of(reply->body);
  const auto plan = plan_fetches(host, cache_root, paths);
  // This uses run_fetches directly and not sync_dataset_files, so one failed file does not fail
  // the batch and media dropped from the manifest is not pruned from the cache.
  return run_fetches(client, plan, kMediaInFlight, [&](const PlannedFetch&, Result<> done) {
    if (!done) TV_WARN(kLog, "{}: {}", label, done.error().to_string());
  });
}

// The two kinds are fetched one after the other, and trouble with photos does not keep the memos
// from being tried. Entries that give no dataset path are left out without a log line.
std::size_t fetch_photos_and_memos(DatasetClient& client, const DatasetHost& host,
                                   const fs::path& cache_root) {
  std::size_t fetched =
      fetch_media(client, host, cache_root, "demo photos", photo_manifest_url(kDemoPersonId, host), "photo",
                  [](std::string_view text) {
                    std::vector<std::string> out;
                    for (const auto& entry : photo_manifest_entries(text))
                      if (auto p = demo_photo_dataset_path(kDemoPersonId, entry)) out.push_back(*p);
                    return out;
                  });
  fetched += fetch_media(client, host, cache_root, "demo audio", audio_manifest_url(kDemoPersonId, host),
                         "audio", [](std::string_view text) {
                           std::vector<std::string> out;
                           for (const auto& name : audio_manifest_files(text))
                             if (auto p = demo_audio_dataset_path(name)) out.push_back(*p);
                           return out;
                         });
  return fetched;
}

// The outcome for each failure after the home folder check, in fetching or in seeding. The missing
// summary is what makes demo_provision_reply_json write a refusal.
DemoProvisionOutcome failed(std::string why) {
  return {.status = 502, .summary = std::nullopt, .why = std::move(why)};
}

std::string seed_failure(const Error& error) {
  return "fetched, but could not seed the vault: " + error.to_string();
}

}  // namespace

// The error's kind survives the path that run_fetches puts in front. A note that stalls therefore
// gives only the sentence about the host, while an HTTP 404 takes the default branch and keeps its
// path.
std::string fetch_failure_words(const Error& error) {
  switch (error.kind()) {
    case ErrorKind::unavailable:
      return std::string(decisions::kNoInternetWords);
    case ErrorKind::refused:
      return "the dataset's host could not be reached";
    case ErrorKind::timed_out:
      return "the dataset's host stopped answering";
    case ErrorKind::dropped:
      return "the connection to the dataset's host broke off";
    default:
      return error.to_string();
  }
}

// Downloads without looking at the cache: a file already at `local` is replaced, media included.
Result<> fetch_dataset_file(DatasetClient& client, const DatasetHost& host, std::string_view dataset_path,
                            const fs::path& local) {
  auto reply = client.get(fixture_url(dataset_path, host));
  if (!reply) return std::unexpected(std::move(reply.error().context(std::string(dataset_path))));
  return store_dataset_file(dataset_path, local, *reply);
}

Result<DatasetSyncStats> sync_dataset_files(DatasetClient& client, const DatasetHost& host,
                                            const fs::path& cache_root, std::string_view dataset_folder,
                                            std::span<const std::string> paths, std::size_t in_flight) {
  const auto plan = plan_fetches(host, cache_root, paths);
  // One failure does not stop the others: the remaining downloads still run and stay in the cache,
  // and only the first error is kept for the caller.
  std::optional<Error> first;
  DatasetSyncStats stats;
  stats.fetched = run_fetches(client, plan, in_flight, [&](const PlannedFetch&, Result<> done) {
    if (!done && !first) first = std::move(done.error());
  });
  // Has to come before the pruning, so that a failed sync deletes nothing.
  if (first) return fail(std::move(*first));

  // The listing is relative to the folder, while `paths` counts from the root of the dataset.
  // README.md therefore gets its folder back in front; without it, each cached file would look
  // stale and be deleted.
  std::vector<std::string> cached;
  for (const std::string& rel : list_files_relative(cache_root / dataset_folder))
    cached.push_back(fmt::format("{}/{}", dataset_folder, rel));
  for (const std::string& stale : sorted_names_not_in(cached, paths)) {
    // A file that cannot be deleted is simply not counted; it does not fail the sync.
    std::error_code ec;
    if (fs::remove(cache_root / stale, ec)) ++stats.pruned;
  }
  return stats;
}

DemoProvisionRequest parse_demo_provision_request(std::string_view body) {
  std::map<std::string, int> seen;
  const auto count_keys = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    // Depth 1 means the keys of the outermost object. In {"a":{"photos":1},"photos":true} the
    // inner key has depth 2, so photos is counted once and accepted.
    if (event == nlohmann::json::parse_event_t::key && depth == 1 && parsed.is_string())
      ++seen[parsed.get<std::string>()];
    return true;
  };
  // Raw parse: the described reader would also take the array form (`[true]` as photos) and a body
  // asks for photos only as an object; the callback counts the keys, a repeated one refused.
  const nlohmann::json value = nlohmann::json::parse(body, count_keys, /*allow_exceptions=*/false);
  // Covers text that is not JSON as well: without exceptions the parser returns a discarded value,
  // which is not an object.
  if (!value.is_object()) return {};
  // A known key that is repeated or not boolean resets the whole request:
  // {"photos":true,"into_active_vault":1} gives photos false. Repeats must be counted because the
  // parsed object keeps one value per key. Unknown keys are ignored, whatever their value.
  for (std::string_view key : {"photos", "into_active_vault"}) {
    auto it = value.find(key);
    if (it == value.end()) continue;
    if (seen[std::string(key)] != 1 || !it->is_boolean()) return {};
  }
  return {.photos = value.value("photos", false)};
}

// Starts from the published host, so the fields other than the two bases keep their published
// values.
DatasetHost DemoHostSetting::host() const {
  DatasetHost host = kPublishedDatasetHost;
  host.raw_base = raw_base;
  host.media_base = media_base;
  return host;
}

// Each variable is looked up by itself, so one base can be replaced alone. A variable set to the
// empty text counts as not set.
DemoHostSetting demo_host_from_environment() {
  const auto pick = [](const char* name, std::string_view fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : std::string(fallback);
  };
  return {pick("QUOBEL_DEMO_RAW_URL", kPublishedDatasetHost.raw_base),
          pick("QUOBEL_DEMO_MEDIA_URL", kPublishedDatasetHost.media_base)};
}

DemoProvisionOutcome provision_demo_dataset(const DemoProvisionSettings& settings,
                                            const DemoProvisionRequest& request) {
  // Checked before the lock and the client, so this answer waits for no other run and sends no
  // request.
  if (!settings.home) return {.status = 409, .summary = std::nullopt, .why = std::string(kNoHome)};
  // Two provisionings at once would write the same cache files and the same vault.
  static std::mutex one_at_a_time;
  std::lock_guard lock(one_at_a_time);

  DatasetClient client(settings.limits);
  const DatasetHost host = settings.host.host();
  const fs::path cache_root = demo_cache_root(settings.app_cache_dir);

  DemoProvisionSummary summary;
  // `fetched` stays in scope in both else branches, which is how they can still report its error.
  if (auto fetched = fetch_demo_vault(client, host, cache_root)) {
    summary.fetched = fetched->fetched;
    summary.pruned = fetched->pruned;
  } else if (has_complete_earlier_fetch(cache_root)) {
    TV_WARN(kLog, "demo household: fetch failed ({}); using the complete earlier fetch",
            fetched.error().to_string());
    summary.from_cache = true;
  } else {
    TV_WARN(kLog, "demo household: could not fetch the demo dataset: {}", fetched.error().to_string());
    return failed("could not fetch the demo dataset: " + fetch_failure_words(fetched.error()));
  }

  summary.vault = demo_vault_path(*settings.home);
  // Reads only the cache, so a fresh fetch and an earlier one are seeded in the same way.
  auto seeded = seed_demo_household(cache_root, summary.vault);
  if (!seeded) return failed(seed_failure(seeded.error()));
  summary.reports = seeded->reports;
  summary.months = seeded->rows;
  summary.questions = seeded->questions;
  summary.latest_period = seeded->latest_month;

  // The rest of the dataset: files fetched here count only when the household itself was fetched.
  const DatasetSyncStats period_close = fetch_period_close(client, host, cache_root);
  const std::size_t media = request.photos ? fetch_photos_and_memos(client, host, cache_root) : 0;
  if (!summary.from_cache) {
    summary.fetched += period_close.fetched + media;
    summary.pruned += period_close.pruned;
  }

  auto periods = seed_period_close(cache_root, summary.vault);
  if (!periods) return failed(seed_failure(periods.error()));
  // Two layers: the outer result tells whether seeding failed, the inner optional whether there
  // was anything to seed. Questions follow only when at least one file was copied.
  if (*periods && (*periods)->copied > 0)
    seed_period_close_questions(cache_root, summary.vault, kDemoPersonId, kDemoHouseholdSlug);
  if (auto config = ensure_demo_vault_config(summary.vault, cache_root, timefmt::now()); !config)
    return failed(seed_failure(config.error()));
  return {.status = 200, .summary = std::move(summary), .why = {}};
}

DemoAvailability demo_availability(const DemoProvisionSettings& settings, std::chrono::milliseconds probe) {
  if (!settings.home) return {};
  // Asked first, so that a machine with a complete earlier fetch gets its answer without a request
  // and also when offline.
  if (has_complete_earlier_fetch(demo_cache_root(settings.app_cache_dir)))
    return {.can_open = true, .from_cache = true};
  // The configured limits are only ever tightened. With a probe of 6 s, a connect timeout of 10 s
  // becomes 6 s and one of 2 s stays; a missing total timeout becomes the probe itself.
  DatasetFetchLimits limits = settings.limits;
  limits.connect_timeout = std::min(limits.connect_timeout, probe);
  limits.stall_timeout = std::min(limits.stall_timeout, probe);
  limits.total_timeout = limits.total_timeout ? std::min(*limits.total_timeout, probe) : probe;
  // 4u << 20 is 4,194,304 bytes, a ceiling for the manifest, which is the only thing requested
  // here.
  limits.max_bytes = std::min<std::uint64_t>(limits.max_bytes, 4u << 20);
  DatasetClient client(limits);
  auto reply = get_manifest(client, demo_manifest_url(settings.host.host()));
  if (!reply) {
    TV_INFO(kLog, "demo household: not offered, its host does not answer: {}", reply.error().to_string());
    return {};
  }
  // The list must also parse, since a 2xx page that is no manifest would make the later
  // provisioning fail. The log line below can therefore show HTTP 200.
  const bool listed = reply->status >= 200 && reply->status <= 299 && parse_demo_manifest(reply->body);
  if (!listed)
    TV_INFO(kLog, "demo household: not offered, its host has no list of files (HTTP {})", reply->status);
  return {.can_open = listed, .from_cache = false};
}

std::string demo_availability_json(const DemoAvailability& availability) {
  nlohmann::ordered_json reply;
  reply["can_open"] = availability.can_open;
  reply["from_cache"] = availability.from_cache;
  return reply.dump();
}

// The summary, not the status, selects the form of the reply, so a successful outcome has to carry
// one. ordered_json writes the keys in the order they are assigned.
std::string demo_provision_reply_json(const DemoProvisionOutcome& outcome) {
  nlohmann::ordered_json reply;
  if (!outcome.summary) {
    reply["ok"] = false;
    reply["why"] = outcome.why;
    return reply.dump();
  }
  const DemoProvisionSummary& s = *outcome.summary;
  reply["ok"] = true;
  reply["vault"] = s.vault.string();
  reply["household"] = kDemoHouseholdName;
  reply["reports"] = s.reports;
  reply["months"] = s.months;
  reply["questions"] = s.questions;
  // Without a latest month the key is still there, with the value null.
  reply["latest_period"] =
      s.latest_period ? nlohmann::ordered_json(*s.latest_period) : nlohmann::ordered_json(nullptr);
  reply["fetched"] = s.fetched;
  reply["pruned"] = s.pruned;
  reply["from_cache"] = s.from_cache;
  return reply.dump();
}

}  // namespace tavrin::services::demo
