#include "daemon/breadcrumbs/trails.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <variant>

#include "codec/json_write.h"
#include "daemon/breadcrumbs/sources.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "text/frontmatter_split.h"
#include "text/trim.h"
#include "texts/embedded_texts.h"
#include "utils/app_names.h"

namespace tavrin::daemon::breadcrumbs {
namespace {

namespace bc = models::breadcrumb;

// Ends every served note: this service runs on Linux.
constexpr std::string_view kLinuxSentence =
    "This computer runs Linux: install and run the CLI the Linux way, and say so if it has no Linux build.";

enum class Match { phone, transactions, whatsapp, telegram, health_export, git };

struct TrailRow {
  std::string_view kind;
  std::string_view connect;
  bool asks_consent;
  Match match;
};

constexpr TrailRow kTrails[] = {
    {"apple_health_iphone", "phone", false, Match::phone},
    {"transactions", "file", true, Match::transactions},
    {"whatsapp", "session", true, Match::whatsapp},
    {"telegram", "session", true, Match::telegram},
    {"apple_health_export", "file", false, Match::health_export},
    {"git", "folder", false, Match::git},
};

bool matches(Match match, const models::BreadcrumbSourceType& type) {
  const auto& k = type.kind;
  switch (match) {
    case Match::phone:
      return false;
    case Match::transactions:
      return std::holds_alternative<bc::Transactions>(k);
    case Match::whatsapp:
      return std::holds_alternative<bc::WhatsApp>(k);
    case Match::telegram:
      return std::holds_alternative<bc::Telegram>(k);
    case Match::health_export:
      return std::holds_alternative<bc::AppleHealthExport>(k);
    case Match::git:
      return std::holds_alternative<bc::GitRepo>(k) || std::holds_alternative<bc::GitLogFile>(k);
  }
  return false;
}

}  // namespace

nlohmann::json build_trails(const models::AppConfig& config,
                            const std::optional<models::BreadcrumbSource>& phone) {
  const std::string active = config.active_identity_id.value_or("");
  nlohmann::json trails = nlohmann::json::array();
  for (const auto& row : kTrails) {
    nlohmann::json sources = nlohmann::json::array();
    if (row.match == Match::phone) {
      if (phone) sources.push_back(codec::to_json_value(*phone));
    } else {
      for (const auto& s : config.breadcrumb_sources)
        if (s.identity_id == active && matches(row.match, s.source_type))
          sources.push_back(codec::to_json_value(s));
    }
    trails.push_back({{"kind", row.kind},
                      {"connect", row.connect},
                      {"asks_consent", row.asks_consent},
                      {"sources", std::move(sources)}});
  }
  return trails;
}

nlohmann::json list_trails() {
  auto config = services::load_app_config();
  if (!config) return {{"ok", false}, {"error", config.error().outermost()}};
  auto phone = find_phone_health_source(models::app_config_notes_dir(*config),
                                        config->active_identity_id.value_or(""));
  return {{"ok", true}, {"trails", build_trails(*config, phone)}};
}

std::optional<std::string> trail_setup_note(std::string_view kind) {
  // Each stored note: a frontmatter block, then a brief for an agent that helps the person install
  // the messaging program, sign it in and register the source.
  std::string_view stored;
  if (kind == "whatsapp") {
    stored = texts::whatsapp_setup_note();
  } else if (kind == "telegram") {
    stored = texts::telegram_setup_note();
  } else {
    return std::nullopt;
  }
  // The body follows the frontmatter's closing "---".
  std::string_view body = stored;
  if (auto span = text::find_frontmatter(stored)) body = stored.substr(span->body);
  std::string note = fmt::format(fmt::runtime(text::trim_chars(body, " \t\r\n")),
                                 fmt::arg("app_cli", utils::kServiceExecutableName));
  note += "\n\n";
  note += kLinuxSentence;
  return note;
}

}  // namespace tavrin::daemon::breadcrumbs
