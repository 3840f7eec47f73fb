/*
 * Reads and writes the two verdict words and passes one verdict from the page to the service. The
 * command parses the status before it sends anything, so a text that is no verdict never reaches
 * the service. The parsed verdict goes into the JSON body as its wire word, which drops white
 * space around the page's text, and the reply is checked before the page is told of success.
 */
#include "desktop/material_verdicts.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/json_text_sink.h"
#include "desktop/daemon_http.h"
#include "text/trim.h"

namespace tavrin::desktop {

namespace {

CommandResult set_material_verdict(const CommandArgs& args, Shell&) {
  const std::string books = args.text("books");
  const std::string period = args.text("period");
  const std::string line_key = args.text("lineKey");
  const std::string status = args.text("status");
  const auto verdict = parse_material_verdict(status);
  if (!verdict) return std::unexpected(fmt::format("not a verdict: {}", status));
  // Only a reply that says the line was re-filed counts: on a refusal the page must not mark
  // the tile as decided, and it shows the service's reason instead.
  constexpr std::string_view kNotKept = "the service did not keep this verdict";
  auto done = daemon_reply_done(
      daemon_post_json_reply("/period-close/material/status",
                             material_verdict_body(books, period, line_key, *verdict), kNotKept),
      kNotKept);
  if (!done) return page_error(done.error());
  return std::string("null");
}

}  // namespace

std::optional<MaterialVerdict> parse_material_verdict(std::string_view text) {
  const std::string_view word = text::trim(text);
  if (word == "included") return MaterialVerdict::included;
  if (word == "excluded") return MaterialVerdict::excluded;
  return std::nullopt;
}

std::string_view material_verdict_word(MaterialVerdict verdict) {
  return verdict == MaterialVerdict::included ? "included" : "excluded";
}

std::string material_verdict_body(std::string_view books, std::string_view period, std::string_view line_key,
                                  MaterialVerdict verdict) {
  // An ordered object keeps its keys as inserted, so the body is written as period, line_key,
  // status, books.
  nlohmann::ordered_json body;
  body["period"] = period;
  body["line_key"] = line_key;
  body["status"] = material_verdict_word(verdict);
  body["books"] = books;
  return codec::dump_json(body);
}

const CommandTable& material_verdict_command_table() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const CommandTable table = {
      {"set_material_verdict", {Runs::task, set_material_verdict}},
  };
  return table;
}

}  // namespace tavrin::desktop
