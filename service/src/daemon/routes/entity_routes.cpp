/*
 * Answers reads of an entity note as JSON and hands edits to the entity file services, which find
 * the files and write them. An edit's body is decoded first through the describe function of its
 * struct, and one that does not read ends the request there. The file work then runs through
 * run_blocking, and an error from it returns before the event is emitted, so listeners hear only
 * of edits that succeeded. No state is kept here between requests.
 */
#include "daemon/routes/entity_routes.h"

#include <array>

#include <nlohmann/json.hpp>

#include "codec/describe.h"
#include "codec/yaml_json.h"
#include "codec/yaml_read.h"
#include "daemon/server/api_reply.h"
#include "daemon/server/json_body.h"
#include "daemon/state.h"
#include "services/entity_files/entity_files.h"
#include "text/frontmatter_split.h"
#include "utils/async/blocking_bridge.h"
#include "utils/files/file_io.h"

namespace tavrin::daemon::server {
namespace {

using nlohmann::json;

struct DocWriteBody {
  std::string path;
  std::string content;
};
// The order of the fields matters as well as their names, because a body may be an array read by
// position: ["a.md", "text"] gives the path first.
template <class V>
void describe(V& v, DocWriteBody& r) {
  v.record("DocWriteBody");
  v(codec::field("path", r.path));
  v(codec::field("content", r.content));
}
// The document's bytes are written as sent, whatever they hold; its path is checked whole.
constexpr std::array<std::string_view, 1> nul_allowed_keys(const DocWriteBody&) {
  // Must match the key given to codec::field above, so renaming one means renaming the other.
  return {"content"};
}

// Uses the same key, body, under which the GET reply returns the note's text below its
// frontmatter.
struct EntityNotesBody {
  std::string body;
};
template <class V>
void describe(V& v, EntityNotesBody& r) {
  v.record("EntityNotesBody");
  v(codec::field("body", r.body));
}

// The value is a string on the wire too: a bare number such as 5 does not read and is refused.
struct EntityFieldBody {
  std::string field;
  std::string value;
};
template <class V>
void describe(V& v, EntityFieldBody& r) {
  v.record("EntityFieldBody");
  v(codec::field("field", r.field));
  v(codec::field("value", r.value));
}

// The note as the screens show it; a frontmatter that is not YAML still answers, as null.
HttpResponse entity_reply(const std::string& entity_type, const std::string& slug) {
  // Each step ends the reply on failure, and the prefix tells which: "read:" for the file,
  // "parse:" for the split, none for a type and slug that give no path.
  auto path = services::entity_file_path(entity_type, slug);
  if (!path) return api_error(path.error().outermost());
  auto text = utils::file_io::read_text(*path);
  if (!text) return api_error("read: " + text.error().outermost());
  auto split = text::split_markdown_frontmatter(*text);
  if (!split) return api_error("parse: " + split.error().outermost());
  auto front = codec::from_yaml<codec::YamlValue>(split->frontmatter);
  return api_ok({{"entity_type", entity_type},
                 {"slug", slug},
                 {"frontmatter", front ? codec::yaml_value_to_json(*front) : json()},
                 {"body", split->body},
                 {"path", path->string()}});
}

boost::asio::awaitable<HttpResponse> handle_entity_get(std::shared_ptr<DaemonState>, HttpRequest request) {
  const std::string type = request.captures["entity_type"];
  const std::string slug = request.captures["slug"];
  co_return utils::run_blocking([&] { return entity_reply(type, slug); });
}

boost::asio::awaitable<HttpResponse> handle_entity_notes_update(std::shared_ptr<DaemonState> state,
                                                                HttpRequest request) {
  auto body = read_json_body<EntityNotesBody>(request);
  if (!body) co_return std::move(body.error());
  const std::string type = request.captures["entity_type"];
  const std::string slug = request.captures["slug"];
  auto done = utils::run_blocking([&] { return services::update_entity_notes_file(type, slug, body->body); });
  if (!done) co_return api_error(done.error().outermost());
  // Shares its event with the field update; the fixed field name "notes" tells listeners which
  // edit it was.
  state->emitter->emit("entity-updated", json{{"entity_type", type}, {"slug", slug}, {"field", "notes"}});
  co_return api_ok();
}

boost::asio::awaitable<HttpResponse> handle_entity_field_update(std::shared_ptr<DaemonState> state,
                                                                HttpRequest request) {
  auto body = read_json_body<EntityFieldBody>(request);
  if (!body) co_return std::move(body.error());
  const std::string type = request.captures["entity_type"];
  const std::string slug = request.captures["slug"];
  auto done = utils::run_blocking(
      [&] { return services::update_entity_field_file(type, slug, body->field, body->value); });
  if (!done) co_return api_error(done.error().outermost());
  // Carries the field's name but not its new value, so a listener has to read the note again to
  // show it.
  state->emitter->emit("entity-updated", json{{"entity_type", type}, {"slug", slug}, {"field", body->field}});
  co_return api_ok();
}

boost::asio::awaitable<HttpResponse> handle_docs_write(std::shared_ptr<DaemonState> state,
                                                       HttpRequest request) {
  auto body = read_json_body<DocWriteBody>(request);
  if (!body) co_return std::move(body.error());
  auto done = utils::run_blocking([&] { return services::write_notes_doc(body->path, body->content); });
  if (!done) co_return api_error(done.error().outermost());
  // The path is the one the request gave, not the place where the file was written.
  state->emitter->emit("synced-doc-updated", json{{"path", body->path}});
  co_return api_ok();
}

}  // namespace

// The names after the colons are the keys by which the handlers look up their captures, so both
// have to change together. Only the read is open to rounds; the three writes are the person's.
void register_entity_routes(Router& router) {
  router.get("/entity/:entity_type/:slug",
             open_to_rounds("reads an entity note of the vault; changes nothing"), handle_entity_get);
  router.post("/entity/:entity_type/:slug/notes", person_only, handle_entity_notes_update);
  router.post("/entity/:entity_type/:slug/field", person_only, handle_entity_field_update);
  router.post("/docs/write", person_only, handle_docs_write);
}

}  // namespace tavrin::daemon::server
