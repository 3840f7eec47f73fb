// Problem reports from any screen: the sheet's words, a preview of what the service would send, a
// picture of the window, and the report itself. The application never talks to the maker's
// endpoint: it posts to its service ("/bug-report/submit"), which adds its diagnostics, signs the
// report and forwards it; with the person's tick the service then starts an agent follow-up
// ("/troubleshoot/follow-up"). Every outcome of a submission and every failed picture is a
// "bug-report" line of the application log.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "decisions/i18n/locale.h"
#include "desktop/dispatcher.h"

namespace tavrin::desktop::report {

// A picture's Base64 text up to this size travels with the report; a larger one is left out.
inline constexpr std::size_t kScreenshotTextCap = 900'000;

// The screen a place names: "engine", "account", "sessions", or anything else for home.
std::string problem_report_screen_name(std::string_view place, const decisions::UiLocale& locale);
// "Reported from <screen>."
std::string problem_report_place_context(std::string_view place, const decisions::UiLocale& locale);

// `problem_report_preview` from the service's answer to GET /bug-report/preview: the preview
// (its "description" replaced by `description` when given) as indented JSON, the items it is
// made of, and the sheet's headings; else the call's error, the parser's message, the reply's
// "error", or "no preview".
Result<nlohmann::json> preview_view(const Result<std::string>& fetched,
                                    const std::optional<std::string>& description);

// `problem_report_screenshot`'s reply for a picture's Base64 text (none: it could not be taken).
nlohmann::json screenshot_view(const std::optional<std::string>& jpeg_base64,
                               const decisions::UiLocale& locale);

// The window's picture as JPEG bytes, asked of the shell's event loop and waited for here (a
// worker thread) at most `limit`; none when it is not there by then.
std::optional<std::string> take_window_picture(Shell& shell, std::chrono::milliseconds limit);

// The words of a refusal of the report by the service (or the endpoint behind it): the clock
// text when `reason` speaks of a timestamp in any case, else "It did not send: <reason>".
std::string submit_refusal_text(std::string_view reason);

// `problem_report_open`, `problem_report_preview`, `problem_report_screenshot`,
// `problem_report_submit`.
CommandTable problem_report_command_table();

}  // namespace tavrin::desktop::report
