// The document a problem report sends the maker, and that the report dialog shows before
// anything is sent: what version runs on what machine, the ends of both logs, what the index
// holds, the agent rounds' state and the whole configuration with its secrets masked. Every
// object in it is keyed in ascending byte order. Blocking (files, SQLite, the multiplexer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "services/maker_endpoint/maker_endpoint.h"

namespace tavrin::utils::sqlite {
class Connection;
}

namespace tavrin::daemon::support {

// What this program was built for.
inline constexpr std::string_view kBuiltForArch = "x86_64";
// A larger screenshot is left out and only its size is reported.
inline constexpr std::size_t kScreenshotByteCap = 900'000;
inline constexpr std::size_t kReportLogLines = 400;
using services::kPreviewDescription;

// The payload, or "load config: <message>" / "serialize config: <message>". Once the
// configuration has loaded, everything else that fails becomes a text inside the document.
// The arguments are used as given (callers trim them).
Result<nlohmann::json> build_bug_report_payload(const std::string& description,
                                                const std::optional<std::string>& reporter_email,
                                                const std::optional<std::string>& screenshot_jpeg_base64);
Result<nlohmann::json> build_bug_report_payload_without_screenshot(
    const std::string& description, const std::optional<std::string>& reporter_email);

// Sets `screenshot_jpeg_base64` (the text when it is at most 900,000 bytes, else null) and
// `screenshot_dropped_bytes` (the length of a longer one, else null) in `metadata`.
void put_screenshot(nlohmann::json& metadata, const std::optional<std::string>& screenshot_jpeg_base64);

// The index's counts by type and by status as Markdown ("### By type", "- <value>: <count>"
// lines, an empty line, "### By status" ...; every line ends with a line feed), read on a
// read-only connection of its own that never creates the file. "(registry index not built yet)"
// when the file is not there. Errors begin "open: ", "prep: ", "query: " or "row: ".
Result<std::string> read_registry_stats();
Result<std::string> read_registry_stats_at(const std::filesystem::path& index_file);

// The rows of a two-column grouped count, the value as text and the count as a signed 64-bit
// integer; a value of another type (NULL included) is a "row: " error.
Result<std::vector<std::pair<std::string, std::int64_t>>> registry_group_counts(utils::sqlite::Connection& db,
                                                                                std::string_view sql);

// The computer's own processor for a uname machine name: "x86_64", "aarch64", "x86" for
// i386..i686; none for any other.
std::optional<std::string> machine_arch_of(std::string_view uname_machine);

}  // namespace tavrin::daemon::support
