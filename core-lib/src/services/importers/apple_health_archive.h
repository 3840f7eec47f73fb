// Zip access for the Apple Health reader, through libzip. Entries that cannot be opened (an
// encrypted one, an unsupported compression) are passed over as if absent.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::services::importers {

// Copies the first entry whose name ends with "export.xml" into `target`. Errors: "Failed to
// open zip: ...", "Failed to read zip: ...", "export.xml not found in zip archive", "Failed to
// create temp file: ...", "Failed to extract xml: ...".
std::expected<void, std::string> copy_export_xml_from_zip(const std::filesystem::path& archive,
                                                          const std::filesystem::path& target);

// The bytes of the first entry whose name ends with `suffix`, read whole with its checksum
// checked; nothing when the archive, the entry or the read fails.
std::optional<std::string> read_zip_entry_ending_with(const std::filesystem::path& archive,
                                                      std::string_view suffix);

}  // namespace tavrin::services::importers
