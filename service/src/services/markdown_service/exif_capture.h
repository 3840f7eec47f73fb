// The capture time of a photo from its EXIF data (JPEG, TIFF, HEIC/HEIF and the other containers
// exiv2 reads).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace Exiv2 {
class Exifdatum;
}

namespace tavrin::services {

// DateTimeOriginal with OffsetTimeOriginal, else DateTimeDigitized with OffsetTimeDigitized, as
// RFC 3339 text with a numeric offset (the machine's current offset when the file gives none).
// None when the file cannot be opened or read, holds no such date, or the date is unusable; the
// digitized date is not consulted when the original one is present but unusable. Problems the
// reader recovers from leave the data read in spite of them; their number is logged at debug.
std::optional<std::string> exif_captured_at(const std::filesystem::path& path);

// A field's value as the reader renders it, without double quotes at either end.
std::string exif_field_text(const Exiv2::Exifdatum& field);

}  // namespace tavrin::services
