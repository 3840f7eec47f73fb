/*
 * Serves the period-close screens: four GET routes list runs, the round and the sets, and four
 * POST routes change a material line, a run's state or its correspondence. A POST first reads its
 * body into a record and refuses empty required values, before any file work. The rest runs inside
 * `run_blocking`, where `with_vault` loads the configuration and hands the vault's path to the
 * service call. Handlers keep nothing between requests; the state lives behind the services,
 * reached through that path.
 */
#include "daemon/routes/period_close_routes.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "codec/json_write.h"
#include "daemon/routes/period_close_bodies.h"
#include "daemon/server/api_reply.h"
#include "daemon/server/json_body.h"
#include "services/config_service.h"
#include "services/period_close/books_sets.h"
#include "services/period_close/correspondence.h"
#include "services/period_close/material_lines.h"
#include "services/period_close/period_close_files.h"
#include "services/period_close/round_summary.h"
#include "services/period_close/run_transitions.h"
#include "text/trim.h"
#include "utils/async/blocking_bridge.h"

namespace tavrin::daemon::server {
namespace {

namespace fs = std::filesystem;
namespace pc = services::period_close;
using boost::asio::awaitable;

// The note a run is closed with when the request brings none of its own.
constexpr std::string_view kOutsideCloseNote = "Marked closed by you — handled outside Kovrix";

// A blank optional text counts as absent; one that is given goes on as it came.
std::optional<std::string> given(const std::optional<std::string>& value) {
  // Trimming serves only this test: "  " becomes none, while " a " is passed on with its spaces.
  if (!value || text::trim(*value).empty()) return std::nullopt;
  return value;
}

// Loads the configuration and answers with `answer(vault)`, or with the load error.
template <class F>
HttpResponse with_vault(F&& answer) {
  // Loaded before `answer` is called, so without a readable configuration no service call is made
  // and the reply is the load error.
  auto config = services::load_app_config();
  if (!config) return api_error(config.error().to_string());
  // The path is a temporary that lasts until `answer` returns; a callback may use it during the
  // call but must not keep a reference to it.
  return answer(fs::path(config->tavrin_path));
}

// The ApiReply of a period-close file operation: `ok` alone, or its error's text.
template <class T>
HttpResponse operation_reply(const Result<T>& done) {
  // A value inside `done` is dropped, so an operation whose result the caller needs has to build
  // its own reply.
  return done ? api_ok() : api_error(done.error().to_string());
}

awaitable<HttpResponse> handle_period_close_runs(std::shared_ptr<DaemonState>, HttpRequest) {
  co_return utils::run_blocking([] {
    return with_vault([](const fs::path& vault) {
      return api_ok({{"runs", codec::to_json_value(pc::list_period_close_runs(vault))}});
    });
  });
}

awaitable<HttpResponse> handle_period_close_round(std::shared_ptr<DaemonState>, HttpRequest) {
  co_return utils::run_blocking([] {
    return with_vault([](const fs::path& vault) {
      const auto runs = pc::list_period_close_runs(vault);
      const auto round = pc::read_round_summary(vault);
      // `round` is sent as null when there is no summary, so the key is there either way. `scope`
      // comes from the runs alone and is filled in even then.
      return api_ok({{"round", round ? codec::to_json_value(*round) : nlohmann::json()},
                     {"scope", codec::to_json_value(pc::round_scope_from_runs(runs))}});
    });
  });
}

awaitable<HttpResponse> handle_period_close_books(std::shared_ptr<DaemonState>, HttpRequest) {
  co_return utils::run_blocking([] {
    return with_vault([](const fs::path& vault) {
      return api_ok({{"books", codec::to_json_value(pc::list_books_set_names(vault, false))}});
    });
  });
}

awaitable<HttpResponse> handle_money_sets(std::shared_ptr<DaemonState>, HttpRequest) {
  co_return utils::run_blocking([] {
    return with_vault([](const fs::path& vault) {
      // Apart from the list of sets, the values in this reply are fixed and do not depend on the
      // vault.
      return api_ok({{"kind", "money"},
                     {"files", "Notes/money/sets"},
                     {"unnamed_set_stays", true},
                     {"sets", codec::to_json_value(pc::list_books_set_names(vault, true))}});
    });
  });
}

awaitable<HttpResponse> handle_period_close_material_status(std::shared_ptr<DaemonState>,
                                                            HttpRequest request) {
  // On failure the reader's error is already a complete HTTP reply, so it is returned unchanged.
  // The other POST handlers rely on the same thing.
  auto body = read_json_body<MaterialStatusBody>(request);
  if (!body) co_return std::move(body.error());
  // Reading the record does not rule out empty strings, so the two values that say which line is
  // meant are checked here. The status is left to the service call.
  if (body->period.empty() || body->line_key.empty()) co_return api_error("period and line_key are required");
  // `run_blocking` gives its result back directly, with no await, so the lambdas can refer to
  // `body` in this frame.
  co_return utils::run_blocking([&] {
    return with_vault([&](const fs::path& vault) {
      // The change starts from the record's defaults and carries only the new status; period and
      // line key travel as separate arguments.
      pc::MaterialLine change;
      change.status = body->status;
      return operation_reply(
          pc::upsert_period_close_materials(vault, given(body->books), body->period, body->line_key, change));
    });
  });
}

awaitable<HttpResponse> handle_period_close_run_close(std::shared_ptr<DaemonState>, HttpRequest request) {
  auto body = read_json_body<RunCloseBody>(request);
  if (!body) co_return std::move(body.error());
  if (body->period.empty()) co_return api_error("period is required");
  co_return utils::run_blocking([&] {
    return with_vault([&](const fs::path& vault) {
      // A note that is absent, "" or "  " becomes the fixed text; " paid " is stored as the
      // person's own, spaces included, as far as this handler goes.
      const std::string note = given(body->note).value_or(std::string(kOutsideCloseNote));
      return operation_reply(pc::close_period_close_run(vault, given(body->books), body->period, note));
    });
  });
}

awaitable<HttpResponse> handle_period_close_run_status(std::shared_ptr<DaemonState>, HttpRequest request) {
  auto body = read_json_body<RunStatusBody>(request);
  if (!body) co_return std::move(body.error());
  if (body->period.empty() || body->status.empty()) co_return api_error("period and status are required");
  co_return utils::run_blocking([&] {
    return with_vault([&](const fs::path& vault) {
      // Blank `books` and `activity` reach the service as absent, never as empty strings; period
      // and status are passed as they came.
      return operation_reply(pc::set_run_status_by_user(vault, given(body->books), body->period, body->status,
                                                        given(body->activity)));
    });
  });
}

awaitable<HttpResponse> handle_period_close_correspondence(std::shared_ptr<DaemonState>,
                                                           HttpRequest request) {
  auto body = read_json_body<CorrespondenceBody>(request);
  if (!body) co_return std::move(body.error());
  // The text is trimmed only to test it: "  " is refused, but an accepted text keeps its outer
  // spaces and line breaks when handed on.
  if (body->period.empty() || text::trim(body->text).empty())
    co_return api_error("period and text are required");
  co_return utils::run_blocking([&] {
    return with_vault([&](const fs::path& vault) {
      // Unlike the text, the kind is handed on trimmed: " Email " becomes "Email", and a blank one
      // becomes "Note" instead of being refused.
      const std::string_view kind = text::trim(body->kind);
      return operation_reply(pc::append_accountant_correspondence(vault, given(body->books), body->period,
                                                                  kind.empty() ? "Note" : kind, body->text));
    });
  });
}

}  // namespace

// The reads are registered with `open_to_rounds` and a stated reason, the writes with
// `person_only`. A new route that changes files belongs with the second group, since the reason
// given for the first says that nothing is changed.
void register_period_close_routes(Router& router) {
  router.get("/period-close/runs", open_to_rounds("reads the service's state and changes nothing"),
             handle_period_close_runs);
  router.get("/period-close/round", open_to_rounds("reads the service's state and changes nothing"),
             handle_period_close_round);
  router.get("/period-close/books", open_to_rounds("reads the service's state and changes nothing"),
             handle_period_close_books);
  router.get("/sets", open_to_rounds("reads the service's state and changes nothing"), handle_money_sets);
  router.post("/period-close/material/status", person_only, handle_period_close_material_status);
  router.post("/period-close/run/close", person_only, handle_period_close_run_close);
  router.post("/period-close/run/status", person_only, handle_period_close_run_status);
  router.post("/period-close/run/correspondence", person_only, handle_period_close_correspondence);
}

}  // namespace tavrin::daemon::server
