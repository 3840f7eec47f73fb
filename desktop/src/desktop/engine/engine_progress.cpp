/*
 * Two page commands report set-up progress from different sources: one asks the service and
 * rewords its reply, the other measures files on disk. The work sits in two functions that take
 * their input as arguments, so they can be run without a service or a real engine folder. The
 * command wrappers add the locale, the request and the folder, and turn the result into JSON text.
 */
#include "desktop/engine/engine_progress.h"

#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "decisions/i18n/screen_text.h"
#include "desktop/app_log.h"
#include "desktop/daemon_http.h"
#include "desktop/engine/engine_homes.h"
#include "desktop/screen_locale.h"
#include "desktop/shared_ops/shared_ops.h"

namespace tavrin::desktop {

namespace fs = std::filesystem;

Result<nlohmann::ordered_json> browser_progress_for_screen(std::string_view reply,
                                                           const decisions::UiLocale& locale) {
  auto parsed = codec::parse_ordered_json(reply);
  if (!parsed) return fail(std::move(parsed.error()));
  nlohmann::ordered_json progress = std::move(*parsed);
  // Other JSON, such as `[1]`, goes back untouched, since the member lookups below need an object.
  if (!progress.is_object()) return progress;
  // The keyed text wins over the service's own `stage`; when it is found, `stage` is added even if
  // the reply had none.
  if (auto text = shell_text_from_json(progress, "stage_key", locale)) {
    progress["stage"] = std::move(*text);
  } else if (auto stage = progress.find("stage"); stage != progress.end() && stage->is_string()) {
    *stage = *decisions::windows_wording(stage->get<std::string>());
  }
  return progress;
}

// The error code ends the loop both when the folder cannot be opened and when the listing breaks
// off; in the second case the largest size seen so far is returned.
std::optional<std::uint64_t> largest_download_bytes(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  std::optional<std::uint64_t> largest;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code entry_ec;
    // The listing's own type, so a link is never followed to what it names.
    if (it->symlink_status(entry_ec).type() != fs::file_type::regular) continue;
    // A file can vanish between listing and measuring; its error is kept apart from the listing's,
    // so only that entry is skipped.
    const auto size = it->file_size(entry_ec);
    if (!entry_ec && (!largest || size > *largest)) largest = size;
  }
  return largest;
}

namespace {

CommandResult browser_progress(const CommandArgs& args, Shell&) {
  const auto locale = resolve_ui_locale(args.text_opt("locale"));
  auto reply = daemon_get_json("/verify/browser/progress");
  if (!reply) return page_error(reply.error());
  auto progress = browser_progress_for_screen(*reply, locale);
  if (!progress) return page_error(progress.error());
  // The replace handler turns invalid UTF-8 into the replacement character; the default handler
  // would throw.
  return progress->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Claude Code's installer downloads below its home folder, which is the app's programs folder.
CommandResult download_bytes(const CommandArgs&, Shell&) {
  const auto homes = gui_engine_homes();
  // The answer is JSON text, so an unknown size is the word null rather than an empty string.
  if (!homes) return std::string("null");
  const auto bytes = largest_download_bytes(homes->programs / ".claude" / "downloads");
  return bytes ? std::to_string(*bytes) : std::string("null");
}

}  // namespace

CommandTable engine_progress_command_table() {
  return {
      {"engine_download_bytes", {Runs::task, download_bytes}},
      {"verify_browser_progress", {Runs::task, browser_progress}},
  };
}

}  // namespace tavrin::desktop
