// The life tools: the month timeline, the searches by person, place, text and caption, photos,
// entities and transcriptions.
#include <string>
#include <utility>

#include "mcp/catalogue/catalogue_entries.h"
#include "mcp/desktop_tool_params.h"
#include "mcp/question_tool_params.h"
#include "mcp/search_tool_params.h"
#include "mcp/tools/entities.h"
#include "mcp/tools/file_tools.h"
#include "mcp/tools/photos/photo_tools.h"
#include "mcp/tools/registry_search.h"
#include "mcp/tools/service_views/service_view_tools.h"
#include "mcp/tools/time/time_tools.h"
#include "texts/embedded_texts.h"

namespace tavrin::mcp::catalogue {

// Registers tools of several groups in one go, so the function's name does not tell which group a
// row is in; the second argument does. Handlers that are coroutines themselves are passed bare,
// and functions that return a finished outcome are wrapped in at_once.
void add_life_tools(ToolTable& t) {
  with_body<MonthTimelineParams>(t, G::life, "month_timeline", texts::month_timeline_description(),
                                 month_timeline);
  // Filed under transcription and not life, so withholding one of those groups would not affect
  // the rows of the other.
  with_body<SearchTranscriptionsParams>(t, G::transcription, "search_transcriptions",
                                        texts::search_transcriptions_description(),
                                        search_transcriptions_tool);
  // The search runs to its end without giving up the thread, so a slow lookup in the body would
  // delay whatever else waits for that thread.
  with_body<SearchByPersonParams>(t, G::life, "search_by_person", texts::search_by_person_description(),
                                  at_once<SearchByPersonParams, search_by_person_tool>);
  with_body<SearchByLocationParams>(t, G::life, "search_by_location", texts::search_by_location_description(),
                                    at_once<SearchByLocationParams, search_by_location_tool>);
  // The statistics take no filter: the empty schema tells clients so, and the body is given only
  // the server.
  plain(t, G::life, "get_people_stats", std::string(texts::get_people_stats_description()),
        at_once<get_people_stats_tool>);
  plain(t, G::life, "get_location_stats", std::string(texts::get_location_stats_description()),
        at_once<get_location_stats_tool>);
  with_body<SearchOcrParams>(t, G::life, "search_ocr", texts::search_ocr_description(),
                             at_once<SearchOcrParams, search_ocr_tool>);
  with_body<SearchCaptionsParams>(t, G::life, "search_captions", texts::search_captions_description(),
                                  at_once<SearchCaptionsParams, search_captions_tool>);
  // Needs no adapter, since attach_photo already returns an awaitable and can suspend while it
  // works.
  with_body<AttachPhotoParams>(t, G::life, "attach_photo", texts::attach_photo_description(), attach_photo);
  with_body<AttachPhotosParams>(t, G::life, "attach_photos", texts::attach_photos_description(),
                                attach_photos);
  with_body<RevealInPhotosParams>(t, G::life, "reveal_in_photos", texts::reveal_in_photos_description(),
                                  reveal_in_photos);
  with_body<ExportAssetParams>(t, G::life, "export_asset", texts::export_asset_description(), export_asset);
  // The six entity rows take their group from one shared constant instead of naming it. Changing
  // that constant moves them all together, and if it equalled kWithheldToolGroup all six would
  // leave the table.
  plain(t, decisions::kEntityToolGroup, "list_people_entities",
        std::string(texts::list_people_entities_description()), at_once<list_people_entities_tool>);
  plain(t, decisions::kEntityToolGroup, "list_places_entities",
        std::string(texts::list_places_entities_description()), at_once<list_places_entities_tool>);
  plain(t, decisions::kEntityToolGroup, "list_group_entities",
        std::string(texts::list_group_entities_description()), at_once<list_group_entities_tool>);
  with_body<GetEntityParams>(t, decisions::kEntityToolGroup, "get_entity", texts::get_entity_description(),
                             at_once<GetEntityParams, get_entity_tool>);
  // The public name is the string "update_entity", while the record and the description function
  // have names of their own. Renaming a C++ symbol leaves clients unaffected; changing the string
  // does not.
  with_body<UpdateEntityFieldParams>(t, decisions::kEntityToolGroup, "update_entity",
                                     texts::update_entity_description(),
                                     at_once<UpdateEntityFieldParams, update_entity_tool>);
  // Notes have a tool and a record apart from the field update above, so each schema lists only
  // what its own body reads.
  with_body<UpdateEntityNotesParams>(t, decisions::kEntityToolGroup, "update_entity_notes",
                                     texts::update_entity_notes_description(),
                                     at_once<UpdateEntityNotesParams, update_entity_notes_tool>);
  // Back to a group written out in the row: the entity constant covers only the six rows above.
  with_body<OpenTranscriptionParams>(t, G::transcription, "open_transcription",
                                     texts::open_transcription_description(), open_transcription);
  with_body<RequestCaptionsParams>(t, G::life, "request_captions", texts::request_captions_description(),
                                   request_captions);
  // A bare handler without a record: whatever arguments come with the call, rescan_photos never
  // gets to see them.
  plain(t, G::life, "rescan_photos", std::string(texts::rescan_photos_description()), rescan_photos);
}

}  // namespace tavrin::mcp::catalogue
