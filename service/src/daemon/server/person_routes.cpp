#include "daemon/server/person_routes.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "client/person_token.h"
#include "text/case.h"

namespace tavrin::daemon::server {
namespace {

constexpr RouteName kPersonOnly[] = {
    // What the person chose: media folders, breadcrumb sources, consents, silenced asks, the
    // company database's login.
    {"POST", "/media-folders"},
    {"POST", "/breadcrumbs/sources"},
    {"DELETE", "/breadcrumbs/sources/:id"},
    {"POST", "/breadcrumbs/sources/:id/remove"},
    {"POST", "/breadcrumbs/sources/:id/toggle"},
    {"POST", "/vlm/model-pull-consent"},
    {"POST", "/kovrix/asks/silence"},
    {"POST", "/naf/data-session"},
    // The engine and its account.
    {"POST", "/agent/engine"},
    {"POST", "/agent/sign-out"},
    {"POST", "/claude/sign-out"},
    {"POST", "/claude/prepare"},
    // Period-close and material status.
    {"POST", "/period-close/run/status"},
    {"POST", "/period-close/run/close"},
    {"POST", "/period-close/material/status"},
    // The person's own agent session.
    {"POST", "/dreamer/sessions/start"},
    {"GET", "/dreamer/sessions/pane"},
    {"POST", "/dreamer/sessions/kill"},
    // Downloads on the person's word, and the look at the made-up household's host before it is
    // offered.
    {"GET", "/demo/available"},
    {"POST", "/models/whisper/prefetch"},
    {"POST", "/models/dreamer/prefetch"},
    // Bug reports and their follow-ups (a follow-up round takes its one approval through the
    // open route below).
    {"POST", "/bug-report/submit"},
    {"POST", "/troubleshoot/launch"},
    {"POST", "/troubleshoot/summarise"},
    {"POST", "/troubleshoot/follow-up"},
    {"POST", "/obsidian/install"},
    // Entity, document and life edits the app makes.
    {"POST", "/entity/:entity_type/:slug/field"},
    {"POST", "/entity/:entity_type/:slug/notes"},
    {"POST", "/docs/write"},
    {"PUT", "/life/months/:period"},
    {"POST", "/life/map/say"},
};

constexpr RouteName kOpenToRounds[] = {
    {"GET", "/status"},
    {"GET", "/health"},
    {"GET", "/prerequisites"},
    {"GET", "/progress"},
    {"GET", "/resources/history"},
    {"GET", "/power-state"},
    {"POST", "/power-state"},
    {"POST", "/defaults/recommend"},
    {"POST", "/process/start"},
    {"POST", "/process/stop"},
    {"POST", "/generate-entities"},
    {"POST", "/index/rebuild"},
    {"POST", "/demo/provision"},
    {"POST", "/vault-sync/pull"},
    {"POST", "/vault-sync/now"},
    {"POST", "/vault-sync/plan"},
    {"GET", "/photos/:uuid"},
    {"GET", "/photos/:uuid/original"},
    {"GET", "/photos/:uuid/live"},
    {"GET", "/photos/probe"},
    {"POST", "/photos/rescan"},
    {"GET", "/fda/explore"},
    {"GET", "/fda/status"},
    {"GET", "/migrations/status"},
    {"GET", "/migrations/v4/preview"},
    {"POST", "/migrations/v4/run"},
    {"POST", "/migrations/cloud-id/backfill"},
    {"POST", "/migrations/cloud-id/dedup"},
    {"POST", "/migrations/cloud-id/rename"},
    {"POST", "/migrations/voice-memo/dedup"},
    {"POST", "/migrations/voice-memo/title-backfill"},
    {"POST", "/retry"},
    {"GET", "/retry-counts"},
    {"GET", "/transcriptions"},
    {"POST", "/transcriptions/accept"},
    {"POST", "/transcriptions/delete-source-audio"},
    {"POST", "/transcriptions/delete"},
    {"POST", "/transcriptions/force-retranscribe"},
    {"POST", "/transcriptions/abort"},
    {"POST", "/transcriptions/record"},
    {"POST", "/transcriptions/import-file"},
    {"POST", "/transcriptions/open"},
    {"GET", "/queue/positions"},
    {"POST", "/transcribe-file"},
    {"POST", "/transcribe-file/stream"},
    {"GET", "/voice-memos/access"},
    {"GET", "/voice-memos/recording"},
    {"POST", "/voice-memos/rescan"},
    {"POST", "/voice-memos/watch/start"},
    {"POST", "/voice-memos/watch/stop"},
    {"POST", "/vlm/resume"},
    {"POST", "/vlm/caption-assets"},
    {"POST", "/sidecar/vlm/restart"},
    {"GET", "/gpu-scheduler"},
    {"GET", "/entity/:entity_type/:slug"},
    // A note on these is the person's only with the person's token; a round's is marked as a
    // round's (dreamer_trigger/trigger_texts.h), so rounds' own tools keep starting and telling
    // rounds.
    {"POST", "/dreamer/trigger"},
    {"POST", "/dreamer/message"},
    {"POST", "/dreamer/complete"},
    {"GET", "/dreamer/sessions"},
    {"POST", "/review/open"},
    {"GET", "/review/requests"},
    {"GET", "/period-close/runs"},
    {"GET", "/period-close/round"},
    {"GET", "/period-close/books"},
    {"GET", "/sets"},
    {"POST", "/period-close/favour-ask"},
    {"POST", "/period-close/run/correspondence"},
    {"POST", "/kovrix/asks/outcome"},
    {"GET", "/consent"},
    {"GET", "/naf/data-session"},
    {"POST", "/naf/companies"},
    {"POST", "/naf/maps"},
    {"POST", "/verify/transcribe"},
    {"POST", "/verify/caption"},
    {"POST", "/verify/photos"},
    {"POST", "/verify/engine"},
    {"POST", "/verify/browser"},
    {"GET", "/verify/browser/progress"},
    {"GET", "/claude/setup-state"},
    {"GET", "/claude/account"},
    {"GET", "/agent/setup-state"},
    {"GET", "/agent/account"},
    {"GET", "/agent/engines"},
    {"GET", "/models/whisper/status"},
    {"GET", "/models/dreamer/status"},
    {"GET", "/obsidian/status"},
    {"GET", "/breadcrumbs/sources"},
    {"POST", "/breadcrumbs/sync"},
    {"POST", "/breadcrumbs/apple-health/days"},
    {"GET", "/breadcrumbs/trails"},
    {"GET", "/breadcrumbs/trails/setup-note"},
    {"GET", "/life/month-timeline"},
    {"GET", "/home/narrative"},
    {"GET", "/life/months"},
    {"GET", "/life/months/:period"},
    {"GET", "/life/people"},
    {"GET", "/life/era-candidates"},
    {"POST", "/life/map/sync"},
    {"GET", "/life/map/view"},
    {"GET", "/life/map/person"},
    {"GET", "/media-folders"},
    {"GET", "/logs"},
    {"GET", "/bug-report/preview"},
    // The follow-up round spends the one approval the person gave when starting it.
    {"POST", "/troubleshoot/follow-up/approval"},
};

constexpr std::string_view kRefusal =
    "This is the person's own to do, from the Quobel app: the request did not carry the person's token, "
    "so it was refused and nothing was changed.";

}  // namespace

std::span<const RouteName> person_only_routes() {
  return kPersonOnly;
}
std::span<const RouteName> routes_open_to_rounds() {
  return kOpenToRounds;
}

bool person_only_route(std::string_view method, std::string_view pattern) {
  const std::string_view wanted = method == "HEAD" ? std::string_view("GET") : method;
  return std::any_of(std::begin(kPersonOnly), std::end(kPersonOnly),
                     [&](const RouteName& r) { return r.method == wanted && r.pattern == pattern; });
}

bool carries_person_token(const HttpRequest& request) {
  std::size_t offered = 0;
  std::string_view token;
  const std::string header = text::ascii_lower(client::kPersonTokenHeader);
  for (const auto& [name, value] : request.headers)
    if (name == header) {
      ++offered;
      token = value;
    }
  // One header, the token itself: two could be read apart by a proxy and by us.
  return offered == 1 && client::person_token_matches(token);
}

std::optional<HttpResponse> refuse_without_person_token(const HttpRequest& request) {
  if (carries_person_token(request)) return std::nullopt;
  HttpResponse refused = json_text_response(nlohmann::json{{"ok", false}, {"error", kRefusal}}.dump());
  refused.status = 403;
  return refused;
}

}  // namespace tavrin::daemon::server
