#include "desktop/other_editions/map_home/map_view.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "codec/json_write.h"
#include "decisions/other_editions/life_records/scheme_words.h"
#include "decisions/other_editions/naf_records/bets_panel.h"
#include "decisions/other_editions/naf_records/growth_plan.h"
#include "desktop/app_paths.h"
#include "desktop/other_editions/map_home/map_gate.h"
#include "desktop/screen_locale.h"
#include "utils/map_notes.h"

namespace tavrin::desktop {
namespace {

struct MapViewReply {
  std::optional<std::string> svg;
  std::optional<nlohmann::json> panels;
  std::optional<decisions::BetsPanel> bets;
};
template <class V>
void describe(V& v, MapViewReply& r) {
  using codec::field;
  v.record("MapViewReply");
  v(field("svg", r.svg));
  v(field("panels", r.panels));
  v(field("bets", r.bets));
}

CommandResult map_view_command(const CommandArgs& args, Shell&) {
  MapViewRequest request;
  request.map = args.text_opt("map");
  request.view = args.text("view");
  request.today = args.text("today");
  request.locale = resolve_ui_locale(args.text_opt("locale"));
  if (const auto opts = args.any_json_opt("opts")) {
    auto read = codec::from_json_text<decisions::ViewOpts>(*opts);
    if (!read) args.refuse("opts", read.error().to_string());
    request.options = *std::move(read);
  }
  return page_result(map_view_reply(current_vault_dir(), request));
}

}  // namespace

Result<std::string> map_view_reply(const std::filesystem::path& vault, const MapViewRequest& request,
                                   decisions::Edition edition) {
  if (auto gate = require_map_edition("map_view", edition); !gate) return fail(std::move(gate.error()));
  const decisions::NotesSnapshot notes = utils::naf_notes_snapshot(vault);
  const auto maps = decisions::list_growth_maps(notes);
  if (maps.empty()) return std::string("null");
  const auto named =
      std::ranges::find(maps, request.map, [](const auto& m) { return std::optional(m.first); });
  const std::string& map = named != maps.end() ? named->first : maps.front().first;
  const auto words = decisions::map_scheme_words(edition);
  if (!words) return fail(ErrorKind::unavailable, "this brand has no map words");

  MapViewReply reply;
  reply.svg = decisions::draw_map_views(notes, map, request.view, request.today, *words, request.locale,
                                        request.options);
  if (request.view == "map")
    if (const auto plan = decisions::growth_plan(notes, map, request.today)) {
      reply.bets = decisions::build_bets_panel(*plan, *words, request.today, request.locale);
      for (auto& row : reply.bets->rows)
        for (auto& line : row.bets) line.path = (vault / line.file).string();
    }
  return codec::to_json_text(reply);
}

CommandTable map_home_command_table() {
  return {{"map_view", {Runs::task, map_view_command}}};
}

}  // namespace tavrin::desktop
