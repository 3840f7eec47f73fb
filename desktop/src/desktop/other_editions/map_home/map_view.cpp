/*
 * Turns a page's `map_view` call into one JSON text. The handler reads the arguments into a
 * request; the reply function then checks the edition, takes one snapshot of the notes, settles on
 * a map and builds drawing, panels and bets from that same snapshot. Only the stages view goes
 * back to the disk, for the open question cards. The parts are independent: one that cannot be
 * built stays null and the others are still sent.
 */
#include "desktop/other_editions/map_home/map_view.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "codec/json_write.h"
#include "decisions/card_frontmatter/card_frontmatter.h"
#include "decisions/other_editions/life_records/scheme_words.h"
#include "decisions/other_editions/naf_panels/view_panels.h"
#include "decisions/other_editions/naf_records/bets_panel.h"
#include "decisions/other_editions/naf_records/growth_plan.h"
#include "decisions/other_editions/naf_records/map_view.h"
#include "desktop/app_paths.h"
#include "desktop/first_run_files.h"
#include "desktop/inbox/card_files.h"
#include "desktop/other_editions/map_home/map_gate.h"
#include "desktop/screen_locale.h"
#include "utils/files/file_io.h"
#include "utils/map_notes.h"

namespace tavrin::desktop {
namespace {

namespace fs = std::filesystem;

// The window of days over which the panels count what moved.
constexpr std::int64_t kMapViewWindowDays = 14;

// Its keys in byte order, as the page reads every reply a command puts together.
struct MapViewReply {
  std::optional<decisions::BetsPanel> bets;
  std::optional<nlohmann::json> panels;
  std::optional<std::string> svg;
};
// An empty optional is written as null and its key is kept, so a reply for a map has all three
// keys whatever the view.
template <class V>
void describe(V& v, MapViewReply& r) {
  using codec::field;
  v.record("MapViewReply");
  v(field("bets", r.bets));
  v(field("panels", r.panels));
  v(field("svg", r.svg));
}

CommandResult map_view_command(const CommandArgs& args, Shell&) {
  MapViewRequest request;
  request.map = args.text_opt("map");
  request.view = args.text("view");
  request.today = args.text("today");
  request.locale = resolve_ui_locale(args.text_opt("locale"));
  // Without `opts` the request keeps the default view options. The line after the refusal takes
  // the value out of `read`, so it relies on `refuse` not returning.
  if (const auto opts = args.any_json_opt("opts")) {
    auto read = codec::from_json_text<decisions::ViewOpts>(*opts);
    if (!read) args.refuse("opts", read.error().to_string());
    request.options = *std::move(read);
  }
  return page_result(map_view_reply(current_vault_dir(), request));
}

}  // namespace

std::set<std::string> open_card_about(const fs::path& vault, const fs::path& questions) {
  std::set<std::string> subjects;
  // Compares the paths as text, without touching the disk: for the vault /v,
  // /v/Registry/me/questions gives Registry/me/questions, while /w gives ../w and is turned away.
  const fs::path below = questions.lexically_relative(vault);
  if (below.empty() || *below.begin() == "..") return subjects;
  // With an error code a missing folder, or a step that fails, ends the loop instead of throwing;
  // the subjects gathered so far are still returned.
  std::error_code ec;
  fs::directory_iterator it(questions, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path name = it->path().filename();
    if (name.extension() != ".md") continue;
    // The card is named by its path below the vault, not by `it->path()`: the iterator walks
    // through a questions folder that is itself a link, and this read is what then yields nothing.
    auto text = utils::file_io::read_text_beneath(vault, below / name, card_files::kCardReadLimit);
    if (!text || decisions::card_frontmatter_value(*text, "status") != "open") continue;
    if (auto about = decisions::card_frontmatter_value(*text, "about"); about && !about->empty())
      subjects.insert(std::move(*about));
  }
  return subjects;
}

Result<std::string> map_view_reply(const fs::path& vault, const MapViewRequest& request,
                                   decisions::Edition edition) {
  if (auto gate = require_map_edition("map_view", edition); !gate) return fail(std::move(gate.error()));
  const decisions::NotesSnapshot notes = utils::naf_notes_snapshot(vault);
  const auto maps = decisions::list_growth_maps(notes);
  if (maps.empty()) return std::string(R"({"svg":null})");
  // Each slug is wrapped in an optional to compare with the request's: an absent slug equals none
  // of them, so it falls back to the first map just as an unknown one does. `front` needs the
  // empty check above.
  const auto named =
      std::ranges::find(maps, request.map, [](const auto& m) { return std::optional(m.first); });
  const std::string& map = named != maps.end() ? named->first : maps.front().first;
  const auto words = decisions::map_scheme_words(edition);
  if (!words) return fail(ErrorKind::unavailable, "this brand has no map words");

  MapViewReply reply;
  reply.svg = decisions::draw_map_views(notes, map, request.view, request.today, *words, request.locale,
                                        request.options);
  // A day that does not parse gives no screen; the drawing is already set by then and stays in the
  // reply.
  if (const auto screen = decisions::build_map_view(decisions::map_scheme_of(*words), notes, map,
                                                    request.today, kMapViewWindowDays, words->ring_labels)) {
    // Only the stages view is given the subjects, so the other views are spared reading the
    // questions folder.
    const std::set<std::string> subjects = request.view == "stages"
                                               ? open_card_about(vault, vault_questions_dir(vault))
                                               : std::set<std::string>();
    reply.panels = decisions::build_view_panels(request.view, request.options, *words, request.locale,
                                                *screen, subjects);
  }
  if (request.view == "map")
    if (const auto plan = decisions::growth_plan(notes, map, request.today)) {
      // The panel names each bet's file relative to the vault; the loop below joins it to the
      // vault's own path.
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
