// Small pieces several tool bodies share: the desktop application's access token, a failed read
// of an asset's original, and the lines of an entity listing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/error.h"
#include "mcp/tool_router.h"

namespace tavrin::utils::sqlite {
class Statement;
}

namespace tavrin::mcp {

// ".fda-token" in the scratch folder, white space trimmed (an empty file gives ""); none when it
// cannot be read. The token is a secret: callers never log it.
std::optional<std::string> read_gui_fda_token();
// The same for a given scratch folder.
std::optional<std::string> read_gui_fda_token(const std::filesystem::path& scratch_dir);

// The bytes, or -32603 "Failed to read on-disk original {path}: {error}".
std::variant<std::string, ProtocolError> original_read_error(Result<std::string> read,
                                                             const std::filesystem::path& path);

// One line per row of "SELECT name, slug, date_start, date_end, asset_count, confidence …":
// "{name} ({slug}) — {n} photos, {dates} [{confidence}]", the dates "unknown dates", "{start} –
// present" or "{start} – {end}", a null confidence "unknown". Rows whose columns do not read as
// text (or null where allowed) and an integer count are skipped; a failed step ends the list.
std::vector<std::string> entity_list_lines(utils::sqlite::Statement& rows);

}  // namespace tavrin::mcp
