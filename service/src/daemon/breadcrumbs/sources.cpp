#include "daemon/breadcrumbs/sources.h"

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <random>

#include "base/log.h"
#include "base/random.h"
#include "codec/json_write.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/importers/breadcrumb_writer.h"
#include "services/importers/phone_health_source.h"
#include "services/markdown_service/file_created.h"
#include "utils/async/runtime.h"
#include "workers/breadcrumb_processor.h"

namespace tavrin::daemon::breadcrumbs {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
constexpr std::string_view kLog = "tavrin::daemon::breadcrumbs";

constexpr std::string_view kPhoneFixed =
    "Apple Health from the iPhone is turned on and off on the iPhone (Settings > Health > Data Access & "
    "Devices > "
    "Tavrin).";

nlohmann::json failed(std::string error) {
  return {{"ok", false}, {"error", std::move(error)}};
}

// What replies show in place of a secret; a save that sends it back keeps the stored secret.
constexpr std::string_view kRedacted = "[redacted]";

nlohmann::json source_json(models::BreadcrumbSource s) {
  if (auto* slack = std::get_if<models::breadcrumb::SlackApi>(&s.source_type.kind);
      slack && !slack->token.empty())
    slack->token = std::string(kRedacted);
  return codec::to_json_value(s);
}

// A Slack token sent back as shown keeps the one stored for that source.
void keep_stored_secret(models::BreadcrumbSource& incoming, const models::BreadcrumbSource& stored) {
  auto* slack = std::get_if<models::breadcrumb::SlackApi>(&incoming.source_type.kind);
  const auto* before = std::get_if<models::breadcrumb::SlackApi>(&stored.source_type.kind);
  if (slack && before && slack->token == kRedacted) slack->token = before->token;
}

asio::awaitable<void> initial_sync(std::string id, workers::WorkerEventFn emit) {
  auto done = co_await workers::sync_breadcrumb_source_by_id(id, emit);
  if (!done)
    TV_ERROR(kLog, "Initial breadcrumb sync for new source {} failed: {}", id, done.error().outermost());
}

asio::awaitable<void> manual_sync(std::optional<std::string> id, workers::WorkerEventFn emit) {
  if (id) {
    auto done = co_await workers::sync_breadcrumb_source_by_id(*id, emit);
    if (!done) TV_ERROR(kLog, "Manual breadcrumb sync for {} failed: {}", *id, done.error().outermost());
    co_return;
  }
  auto pass = co_await workers::breadcrumb_processor_tick(emit);
  if (!pass) TV_ERROR(kLog, "Manual breadcrumb sync-all failed: {}", pass.error().outermost());
}

template <class Task>
void detach(Task task) {
  utils::Runtime* runtime = utils::Runtime::current();
  if (!runtime) {
    TV_ERROR(kLog, "breadcrumb sync must be started on the service runtime");
    return;
  }
  asio::co_spawn(runtime->io(), std::move(task), asio::detached);
}

}  // namespace

std::optional<models::BreadcrumbSource> find_phone_health_source(const fs::path& notes_dir,
                                                                 const std::string& identity) {
  const fs::path file =
      services::importers::breadcrumb_data_dir(notes_dir, services::importers::kPhoneHealthSourceId) /
      "data.json";
  std::error_code ec;
  const auto modified = fs::last_write_time(file, ec);
  if (ec) return std::nullopt;
  const auto since_epoch = std::chrono::file_clock::to_sys(modified).time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
  auto source = services::importers::phone_health_source(identity);
  source.last_imported_at =
      services::file_time_rfc3339(seconds.count(), static_cast<std::uint32_t>(nanos.count()));
  return source;
}

std::string new_breadcrumb_source_id() {
  std::array<unsigned char, 16> b{};
  if (!os_random_bytes(b.data(), b.size())) {
    std::random_device device;  // the system's random source as a fallback
    for (auto& byte : b) byte = static_cast<unsigned char>(device());
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  std::string out;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += fmt::format("{:02x}", b[i]);
  }
  return out;
}

nlohmann::json list_breadcrumb_sources() {
  auto config = services::load_app_config();
  if (!config) return failed(config.error().outermost());
  const std::string active = config->active_identity_id.value_or("");
  nlohmann::json sources = nlohmann::json::array();
  for (const auto& s : config->breadcrumb_sources)
    if (s.identity_id == active) sources.push_back(source_json(s));
  if (auto phone = find_phone_health_source(models::app_config_notes_dir(*config), active))
    sources.push_back(source_json(*phone));
  return {{"ok", true}, {"active_identity", active}, {"sources", std::move(sources)}};
}

nlohmann::json save_breadcrumb_source(models::BreadcrumbSource source, std::optional<std::string>& saved_id) {
  saved_id.reset();
  // The id names the source's data folder, and the phone's id belongs to its uploads. A fresh
  // id is always valid, so a refusal happens before anything is loaded or saved.
  if (source.id == services::importers::kPhoneHealthSourceId) return failed(std::string(kPhoneFixed));
  if (!source.id.empty() && !services::importers::is_valid_breadcrumb_source_id(source.id))
    return failed("source id must be 1 to 64 letters, digits, '-' or '_'");
  if (source.id.empty()) source.id = new_breadcrumb_source_id();
  auto saved = services::update_app_config([&](models::AppConfig& config) {
    if (source.identity_id.empty()) source.identity_id = config.active_identity_id.value_or("");
    for (auto& s : config.breadcrumb_sources) {
      if (s.id == source.id) {
        keep_stored_secret(source, s);
        s = source;
        return;
      }
    }
    config.breadcrumb_sources.push_back(source);
  });
  if (!saved) return failed(saved.error().outermost());
  saved_id = source.id;
  return {{"ok", true}, {"source", source_json(source)}};
}

nlohmann::json remove_breadcrumb_source(const std::string& id) {
  if (id == services::importers::kPhoneHealthSourceId) return failed(std::string(kPhoneFixed));
  std::size_t removed = 0;
  fs::path notes_dir;
  auto saved = services::update_app_config([&](models::AppConfig& config) {
    removed = std::erase_if(config.breadcrumb_sources, [&](const auto& s) { return s.id == id; });
    notes_dir = models::app_config_notes_dir(config);
  });
  if (!saved) return failed(saved.error().outermost());
  if (id.find_first_of("/\\:") == std::string::npos) {
    const fs::path dir = services::importers::breadcrumb_data_dir(notes_dir, id);
    std::error_code ec;
    if (fs::symlink_status(dir, ec).type() != fs::file_type::not_found && !ec) {
      // The importer's own data of a source the person removed; no round or session makes it.
      fs::remove_all(dir, ec);
      if (ec) TV_WARN(kLog, "Failed to remove breadcrumb data dir {}: {}", dir.string(), ec.message());
    }
  }
  return {{"ok", true}, {"removed", removed}};
}

nlohmann::json toggle_breadcrumb_source(const std::string& id, bool enabled) {
  if (id == services::importers::kPhoneHealthSourceId) return failed(std::string(kPhoneFixed));
  bool found = false;
  auto saved = services::update_app_config([&](models::AppConfig& config) {
    for (auto& s : config.breadcrumb_sources) {
      if (s.id == id) {
        s.enabled = enabled;
        found = true;
        return;
      }
    }
  });
  if (!saved) return failed(saved.error().outermost());
  if (!found) return failed("source not found");
  return {{"ok", true}, {"id", id}, {"enabled", enabled}};
}

void run_initial_breadcrumb_sync(std::string source_id, workers::WorkerEventFn emit) {
  detach(initial_sync(std::move(source_id), std::move(emit)));
}

void run_manual_breadcrumb_sync(std::optional<std::string> source_id, workers::WorkerEventFn emit) {
  detach(manual_sync(std::move(source_id), std::move(emit)));
}

}  // namespace tavrin::daemon::breadcrumbs
