#include "workers/breadcrumb_processor.h"

#include <fmt/format.h>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <nlohmann/json.hpp>

#include <chrono>
#include <variant>

#include "base/log.h"
#include "codec/debug_text.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/importers/health_signals.h"
#include "services/importers/messaging/imessage.h"
#include "services/importers/messaging/telegram.h"
#include "services/importers/messaging/whatsapp.h"
#include "services/importers/transactions/bank_csv.h"
#include "services/importers/transactions/git_log.h"
#include "time/rfc3339.h"
#include "utils/async/blocking_bridge.h"
#include "utils/keyed_mutex.h"

namespace tavrin::workers {
namespace {

namespace asio = boost::asio;
namespace bc = models::breadcrumb;
constexpr std::string_view kLog = "tavrin::workers::breadcrumb_processor";
constexpr auto kFirstPass = std::chrono::seconds(30);
constexpr auto kInterval = std::chrono::seconds(3600);

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// One lock per source id, so a pass and a manual sync never write one source's files at once.
utils::KeyedMutex::Guard lock_source(const std::string& id) {
  static utils::KeyedMutex* locks = new utils::KeyedMutex();  // never destroyed: imports may outlive statics
  return locks->lock(id);
}

void emit_event(const WorkerEventFn& emit, std::string_view name, const nlohmann::json& payload) {
  if (emit) emit(name, payload);
}

asio::awaitable<void> sleep_for(std::chrono::seconds delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(asio::use_awaitable);
}

services::importers::ImportResult not_ported(std::string_view kind) {
  return std::unexpected(
      fmt::format("Importer for {} not yet ported to core-lib (v0.11 work in progress)", kind));
}

// A label is the user's text: its control characters are written as escapes, so a label cannot
// split a log line or forge another; any other label appears as typed.
std::string one_line(std::string_view label) {
  std::string out;
  for (char c : label) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      const std::string escaped = codec::debug_quoted(std::string_view(&c, 1));
      out += escaped.substr(1, escaped.size() - 2);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string_view breadcrumb_source_kind(const models::BreadcrumbSourceType& type) {
  return std::visit(Overloaded{
                        [](const bc::GitRepo&) { return std::string_view("git"); },
                        [](const bc::GitLogFile&) { return std::string_view("git"); },
                        [](const bc::BrowserHistory&) { return std::string_view("browser"); },
                        [](const bc::IMessage&) { return std::string_view("imessage"); },
                        [](const bc::AppleHealthExport&) { return std::string_view("health"); },
                        [](const bc::SlackApi&) { return std::string_view("slack"); },
                        [](const bc::Telegram&) { return std::string_view("telegram"); },
                        [](const bc::WhatsApp&) { return std::string_view("whatsapp"); },
                        [](const bc::ChatExportFile&) { return std::string_view("chat-export"); },
                        [](const bc::Transactions&) { return std::string_view("transactions"); },
                    },
                    type.kind);
}

services::importers::ImportResult run_source_importer(const models::BreadcrumbSource& source,
                                                      const std::filesystem::path& registry_dir,
                                                      const std::filesystem::path& notes_dir,
                                                      services::importers::ImportTally* tally) {
  if (!source.enabled) return 0;
  const std::string_view kind = breadcrumb_source_kind(source.source_type);
  return std::visit(
      Overloaded{
          [&](const bc::AppleHealthExport& health) {
            return services::importers::import_apple_health_export(source, health.path, registry_dir,
                                                                   notes_dir, tally);
          },
          [&](const bc::GitRepo& git) {
            return services::importers::import_git_repo(source, git.path, git.author_email, registry_dir,
                                                        notes_dir);
          },
          [&](const bc::GitLogFile& log) {
            return services::importers::import_git_log_file(source, log.path, log.repo_name, registry_dir,
                                                            notes_dir);
          },
          [&](const bc::Transactions& bank) {
            return services::importers::import_transactions_csv(source, bank.path, bank.account_name,
                                                                registry_dir, notes_dir, tally);
          },
          [&](const bc::IMessage& messages) {
            return services::importers::import_imessage(source, messages.filter_contacts, registry_dir,
                                                        notes_dir);
          },
          [&](const bc::WhatsApp& chats) {
            return services::importers::import_whatsapp(source, chats.store_path, chats.filter_chats,
                                                        registry_dir, notes_dir,
                                                        services::importers::kMessagingTimeLimit, tally);
          },
          [&](const bc::Telegram& chats) {
            return services::importers::import_telegram(source, chats.filter_chats, registry_dir, notes_dir,
                                                        services::importers::kMessagingTimeLimit, tally);
          },
          [&](const bc::BrowserHistory&) { return not_ported(kind); },
          [&](const bc::SlackApi&) { return not_ported(kind); },
          [&](const bc::ChatExportFile&) { return not_ported(kind); },
      },
      source.source_type.kind);
}

asio::awaitable<Result<std::uint64_t>> import_breadcrumb_source(WorkerEventFn emit,
                                                                models::BreadcrumbSource source,
                                                                std::filesystem::path registry_dir,
                                                                std::filesystem::path notes_dir) {
  const std::string kind(breadcrumb_source_kind(source.source_type));
  emit_event(emit, fmt::format("breadcrumb-import-{}-started", source.id),
             {{"source_id", source.id}, {"label", source.label}, {"source_type", kind}});
  // The stamp is the time the import began, so traces made while it ran are asked for again.
  struct Outcome {
    services::importers::ImportResult result;
    std::string started;
    std::optional<services::importers::ImportTally> tally;
  };
  auto job = [source, registry_dir, notes_dir]() -> Result<Outcome> {
    auto turn = lock_source(source.id);
    std::string started = timefmt::config_timestamp_text(timefmt::now());
    services::importers::ImportTally tally;
    tally.unit.clear();  // an importer that counts names its unit
    auto result = run_source_importer(source, registry_dir, notes_dir, &tally);
    std::optional<services::importers::ImportTally> counted;
    if (!tally.unit.empty()) counted = std::move(tally);
    return Outcome{std::move(result), std::move(started), std::move(counted)};
  };
  auto done = co_await utils::spawn_blocking_and_wait(std::move(job));
  if (!done) co_return fail(done.error().kind(), "Importer task panicked: " + done.error().outermost());
  auto& [result, started, tally] = *done;
  if (!result) {
    emit_event(emit, fmt::format("breadcrumb-import-{}-error", source.id),
               {{"source_id", source.id}, {"label", source.label}, {"error", result.error().to_string()}});
    co_return fail(result.error());
  }
  const std::uint64_t count = *result;
  // Through the writer lock, so a route's edit saved meanwhile is kept. A failure loses only the stamp.
  auto stamp = [&] {
    return services::update_app_config([&](models::AppConfig& config) {
      for (auto& s : config.breadcrumb_sources)
        if (s.id == source.id) {
          s.last_imported_at = started;
          break;
        }
    });
  };
  (void)utils::run_blocking(stamp);
  nlohmann::json payload = {{"source_id", source.id}, {"label", source.label}, {"count", count}};
  if (tally) payload.update(tally->to_json());
  emit_event(emit, fmt::format("breadcrumb-import-{}-complete", source.id), payload);
  TV_INFO(kLog, "breadcrumb_processor: imported {} entries from '{}' ({})", count, one_line(source.label),
          source.id);
  if (tally)
    TV_INFO(kLog, "breadcrumb_processor: source '{}' ({}): {}", one_line(source.label), source.id,
            tally->summary());
  co_return count;
}

asio::awaitable<Result<std::uint64_t>> sync_breadcrumb_source_by_id(std::string source_id,
                                                                    WorkerEventFn emit) {
  auto config = utils::run_blocking([] { return services::load_app_config(); });
  if (!config) co_return fail(std::move(config.error()));
  // Named arguments only: g++ 12 destroys temporaries of an awaited call twice.
  const auto registry_dir = models::app_config_registry_dir(*config);
  const auto notes_dir = models::app_config_notes_dir(*config);
  for (const auto& s : config->breadcrumb_sources) {
    if (s.id != source_id) continue;
    co_return co_await import_breadcrumb_source(emit, s, registry_dir, notes_dir);
  }
  co_return fail(fmt::format("Source {} not found", source_id));
}

asio::awaitable<Result<std::uint64_t>> breadcrumb_processor_tick(WorkerEventFn emit) {
  auto config = utils::run_blocking([] { return services::load_app_config(); });
  if (!config) co_return fail(std::move(config.error()));
  const std::string active = config->active_identity_id.value_or("");
  const auto registry_dir = models::app_config_registry_dir(*config);
  const auto notes_dir = models::app_config_notes_dir(*config);
  std::vector<models::BreadcrumbSource> selected;
  for (const auto& s : config->breadcrumb_sources)
    if (s.enabled && s.identity_id == active) selected.push_back(s);
  std::uint64_t total = 0;
  for (const auto& s : selected) {
    auto imported = co_await import_breadcrumb_source(emit, s, registry_dir, notes_dir);
    if (imported) {
      total += *imported;
    } else {
      TV_ERROR(kLog, "breadcrumb_processor: source '{}' ({}) failed: {}", one_line(s.label), s.id,
               imported.error().outermost());
    }
  }
  co_return total;
}

asio::awaitable<void> run_breadcrumb_processor(WorkerEventFn emit) {
  TV_INFO(kLog, "breadcrumb_processor: starting (interval={}s)", kInterval.count());
  co_await sleep_for(kFirstPass);
  for (;;) {
    auto pass = co_await breadcrumb_processor_tick(emit);
    if (!pass) TV_ERROR(kLog, "breadcrumb_processor tick failed: {}", pass.error().outermost());
    co_await sleep_for(kInterval);
  }
}

}  // namespace tavrin::workers
