/*
 * Finds when a photo was taken by reading the file into memory, letting exiv2 parse the bytes and
 * turning the chosen date and offset into RFC 3339 text. `exif_captured_at` goes through
 * `read_photo_bytes` and hands the bytes to `exif_captured_at_in`, which callers that already hold
 * them can use directly. Each failure on the way gives an empty result, not an exception from
 * exiv2.
 */
#include "services/markdown_service/exif_capture.h"

#include <exiv2/exiv2.hpp>

#include <cstdint>
#include <exception>

#include "base/log.h"
#include "services/markdown_service/exif_local_time.h"
#include "utils/exiv2_session.h"
#include "utils/files/file_io.h"
#include "utils/files/remove_beneath.h"

namespace tavrin::services {
namespace {

constexpr std::string_view kLog = "tavrin::services::markdown_service";

constexpr std::uint16_t kDateTimeOriginal = 0x9003;
constexpr std::uint16_t kDateTimeDigitized = 0x9004;
constexpr std::uint16_t kOffsetTimeOriginal = 0x9011;
constexpr std::uint16_t kOffsetTimeDigitized = 0x9012;

// The Exif directory of the primary image is exiv2's "Photo" group.
const Exiv2::Exifdatum* find_tag(const Exiv2::ExifData& exif, std::uint16_t tag) {
  auto it = exif.findKey(Exiv2::ExifKey(tag, "Photo"));
  return it == exif.end() ? nullptr : &*it;
}

}  // namespace

// Strips quotes at the ends only: "+02:00" in quotes becomes +02:00, while a quote in the middle
// stays. Text made of nothing but quotes gives an empty string.
std::string exif_field_text(const Exiv2::Exifdatum& field) {
  std::string text = field.toString();
  auto first = text.find_first_not_of('"');
  if (first == std::string::npos) return {};
  auto last = text.find_last_not_of('"');
  return text.substr(first, last - first + 1);
}

std::optional<std::string> read_photo_bytes(const std::filesystem::path& path) {
  const auto place = utils::no_link_place(path);
  if (!place) return std::nullopt;
  auto bytes = utils::file_io::read_text_beneath(place->folder, place->relative, kLargestPhotoRead);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::optional<std::string> exif_captured_at(const std::filesystem::path& path) {
  const auto bytes = read_photo_bytes(path);
  if (!bytes) return std::nullopt;
  return exif_captured_at_in(*bytes, path);
}

std::optional<std::string> exif_captured_at_in(std::string_view bytes, const std::filesystem::path& shown) {
  utils::ensure_exiv2_ready();
  std::optional<std::string> date_text;
  std::optional<std::string> offset_text;
  try {
    // Stands before the open and the metadata read so that it is in place for problems met in
    // either.
    utils::Exiv2ProblemCount problems;
    // Bytes only: given a name, exiv2 would open it itself (and fetch "http://..." names).
    Exiv2::BasicIo::AutoPtr io(new Exiv2::MemIo(reinterpret_cast<const Exiv2::byte*>(bytes.data()),
                                                static_cast<long>(bytes.size())));
    auto image = Exiv2::ImageFactory::open(io);
    if (!image.get()) return std::nullopt;
    image->readMetadata();
    if (problems.count() > 0)
      TV_DEBUG(kLog, "image_exif: {} tolerated error(s) in {}", problems.count(), shown.string());

    const Exiv2::ExifData& exif = image->exifData();
    // The offset tag has to change together with the date tag, or a digitized date would be given
    // the original date's offset.
    std::uint16_t offset_tag = kOffsetTimeOriginal;
    const Exiv2::Exifdatum* date = find_tag(exif, kDateTimeOriginal);
    if (!date) {
      date = find_tag(exif, kDateTimeDigitized);
      offset_tag = kOffsetTimeDigitized;
    }
    if (!date) return std::nullopt;
    // Copied out as text because `date` points into `image`, which is gone once the try block
    // ends.
    date_text = exif_field_text(*date);
    if (const auto* offset = find_tag(exif, offset_tag)) offset_text = exif_field_text(*offset);
  } catch (const std::exception&) {
    // Unreadable files, unknown containers and files without EXIF data simply have no date.
    return std::nullopt;
  }
  // `date_text` is set whenever this line is reached, as each path without a date has returned.
  // `offset_text` may still be empty, and then the machine's offset is used.
  return exif_local_time_to_rfc3339(*date_text, offset_text, current_local_offset_seconds());
}

}  // namespace tavrin::services
