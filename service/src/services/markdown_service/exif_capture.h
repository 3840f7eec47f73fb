// The capture time of a photo from its EXIF data (JPEG, TIFF, HEIC/HEIF and the other containers
// exiv2 reads).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Exiv2 {
class Exifdatum;
}

namespace tavrin::services {

// DateTimeOriginal with OffsetTimeOriginal, else DateTimeDigitized with OffsetTimeDigitized, as
// RFC 3339 text with a numeric offset (the machine's current offset when the file gives none).
// None when the file cannot be opened through no link (utils/files/remove_beneath.h's
// no_link_place) or read, holds no such date, or the date is unusable; the
// digitized date is not consulted when the original one is present but unusable. Problems the
// reader recovers from leave the data read in spite of them; their number is logged at debug.
std::optional<std::string> exif_captured_at(const std::filesystem::path& path);
// The same of the file's bytes; `shown` names the file in the log only. The reader is only ever
// given bytes: given a name, it would open whatever a link standing there points to.
std::optional<std::string> exif_captured_at_in(std::string_view bytes, const std::filesystem::path& shown);

// Photos larger than this are not read whole for their EXIF data.
inline constexpr std::size_t kLargestPhotoRead = std::size_t{512} << 20;

// The whole photo, at most kLargestPhotoRead bytes, reached through no link (no_link_place); none
// when it cannot be read so or is not a regular file.
std::optional<std::string> read_photo_bytes(const std::filesystem::path& path);

// A field's value as the reader renders it, without double quotes at either end.
std::string exif_field_text(const Exiv2::Exifdatum& field);

}  // namespace tavrin::services
