#include "desktop/period_steer.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/json_text_sink.h"
#include "desktop/app_log.h"
#include "desktop/daemon_http.h"
#include "desktop/session_commands.h"
#include "text/case.h"
#include "text/trim.h"
#include "text/truncate.h"

namespace tavrin::desktop {

namespace {

using Json = nlohmann::ordered_json;

std::string steer_correspondence_body(std::string_view books, std::string_view period,
                                      std::string_view words) {
  Json body;
  body["period"] = period;
  body["books"] = books;
  body["kind"] = "You said";
  body["text"] = words;
  return codec::dump_json(body);
}

std::string steer_status_body(std::string_view books, std::string_view period, std::string_view status) {
  Json body;
  body["period"] = period;
  body["books"] = books;
  body["status"] = status;
  body["activity"] = "Working on your request";
  return codec::dump_json(body);
}

std::string steer_trigger_body(std::string_view books, std::string_view period, std::string_view words) {
  Json body;
  body["cadence"] = "period-close";
  body["period"] = period;
  body["books"] = books;
  body["note"] = words;
  return codec::dump_json(body);
}

// The posts go one after another, and the first failure ends the steer: what was posted before
// it stays posted.
CommandResult steer_period(const CommandArgs& args, Shell&) {
  const std::string books = args.text("books");
  const std::string period = args.text("period");
  const std::string draft = args.text("text");
  const std::optional<std::string> shown_status = args.text_opt("status");
  if (!period_steer::can_send(draft)) return std::unexpected(std::string(kNothingToSteer));
  const std::string_view words = text::trim(draft);

  if (auto filed = daemon_post_json("/period-close/run/correspondence",
                                    steer_correspondence_body(books, period, words));
      !filed)
    return page_error(filed.error());
  bool status_moved = false;
  if (const auto status = steer_run_status(shown_status)) {
    if (auto moved = daemon_post_json("/period-close/run/status", steer_status_body(books, period, *status));
        !moved)
      return page_error(moved.error());
    status_moved = true;
  }
  if (auto woken = daemon_post_json("/dreamer/trigger", steer_trigger_body(books, period, words)); !woken)
    return page_error(woken.error());

  last_steer_at.store(static_cast<std::int64_t>(unix_now_secs()));
  append_app_log("steer", fmt::format("sent {} chars for books={} period={} (status moved: {})",
                                      text::char_count(words), books, period, status_moved));
  Json reply;
  reply["ok"] = true;
  reply["status_moved"] = status_moved;
  return codec::dump_json(reply);
}

}  // namespace

bool period_steer::can_send(std::string_view draft) {
  return !text::trim(draft).empty();
}

std::optional<std::string> steer_run_status(const std::optional<std::string>& status) {
  const std::string lowered = text::to_lower(status.value_or(std::string()));
  for (std::string_view owned : {"sent", "done", "filed", "review"})
    if (lowered == owned) return std::nullopt;
  return "running";
}

const CommandTable& steer_command_table() {
  static const CommandTable table = {
      {"steer_period", {Runs::task, steer_period}},
  };
  return table;
}

}  // namespace tavrin::desktop
