/*
 * Gathers what a photo file tells about itself and carries it into a note's frontmatter.
 * collect_file_photo_facts takes position, offset, camera and people from one byte buffer, which
 * the caller may pass to spare a second read, and the companion video and origin from the path.
 * EXIF is read before the origin is decided, because the presence of a camera make is the last
 * thing that decision falls back on. The merge then fills only what the note does not have yet.
 */
#include "services/markdown_service/photo_file_facts.h"

#include <sys/stat.h>
#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cmath>
#include <exception>

#include "services/markdown_service/exif_capture.h"
#include "text/case.h"
#include "text/utf8.h"
#include "utils/exiv2_session.h"
#include "utils/file_photo_facts.h"
#include "utils/files/file_io.h"
#include "utils/files/remove_beneath.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kGpsLatitudeRef = 1;
constexpr std::uint16_t kGpsLatitude = 2;
constexpr std::uint16_t kGpsLongitudeRef = 3;
constexpr std::uint16_t kGpsLongitude = 4;
constexpr std::uint16_t kFactsCameraMake = 0x010F;
constexpr std::uint16_t kFactsOffsetTime = 0x9011;

// The result points into `exif`, so it must not outlive the image that owns the data.
const Exiv2::Exifdatum* find_in(const Exiv2::ExifData& exif, std::uint16_t tag, const char* group) {
  auto it = exif.findKey(Exiv2::ExifKey(tag, group));
  return it == exif.end() ? nullptr : &*it;
}

// Degrees + minutes / 60 + seconds / 3600 of a three-rational value.
std::optional<double> degrees(const Exiv2::Exifdatum* field) {
  // For example, 60/1, 10/1 and 3000/100 give 60 + 10/60 + 30/3600 = 60.175. A missing part or a
  // zero denominator rejects the whole value rather than giving a partial one.
  if (!field || field->count() < 3) return std::nullopt;
  double value = 0.0;
  const double scale[] = {1.0, 60.0, 3600.0};
  for (long i = 0; i < 3; ++i) {
    const Exiv2::Rational r = field->toRational(i);
    if (r.second == 0) return std::nullopt;
    value += static_cast<double>(r.first) / static_cast<double>(r.second) / scale[i];
  }
  return value;
}

struct ExifFacts {
  GpsState gps = GpsState::none;
  double latitude = 0.0;
  double longitude = 0.0;
  std::optional<std::int64_t> utc_offset;
  bool has_camera = false;
};

// An exception at any step discards the facts collected so far, so an image that cannot be parsed
// looks the same as one without EXIF data.
ExifFacts read_exif_facts(std::string_view bytes) {
  ExifFacts out;
  utils::ensure_exiv2_ready();
  try {
    utils::Exiv2ProblemCount problems;
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()),
                                           static_cast<long>(bytes.size()));
    if (!image.get()) return out;
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    auto lat = degrees(find_in(exif, kGpsLatitude, "GPSInfo"));
    auto lon = degrees(find_in(exif, kGpsLongitude, "GPSInfo"));
    // Both coordinates are needed, but the reference tags are optional: without them the values
    // stay positive, meaning north and east. A latitude of 33.5 with reference "S" becomes -33.5.
    if (lat && lon) {
      if (const auto* ref = find_in(exif, kGpsLatitudeRef, "GPSInfo");
          ref && exif_field_text(*ref).find('S') != std::string::npos)
        *lat = -*lat;
      if (const auto* ref = find_in(exif, kGpsLongitudeRef, "GPSInfo");
          ref && exif_field_text(*ref).find('W') != std::string::npos)
        *lon = -*lon;
      // Exactly 0, 0 counts as no position; `gps` then stays `none`, and the merge marks the note
      // as having no location.
      if (std::isfinite(*lat) && std::isfinite(*lon) && !(*lat == 0.0 && *lon == 0.0)) {
        out.gps = GpsState::present;
        out.latitude = *lat;
        out.longitude = *lon;
      }
    }
    if (const auto* offset = find_in(exif, kFactsOffsetTime, "Photo"))
      out.utc_offset = utils::parse_utc_offset_seconds(exif_field_text(*offset));
    out.has_camera = find_in(exif, kFactsCameraMake, "Image") != nullptr;
  } catch (const std::exception&) {
    // Files exiv2 cannot read carry no EXIF facts.
    return ExifFacts{};
  }
  return out;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// The order decides when several signs apply: a screenshot kept in a WhatsApp folder is reported
// as "whatsapp", and the camera tag matters only when neither name nor path says more.
MediaOrigin detect_media_origin(const fs::path& path, bool has_camera) {
  std::string name = path.filename().string();
  // An unreadable name fails the name tests below, but the folder tests still run on the lossy
  // copy of the path.
  if (!text::is_valid_utf8(name)) name.clear();
  const std::string lower_name = text::to_lower(name);
  const std::string lower_path = text::to_lower(text::utf8_lossy(path.native()));
  // In "IMG-12345678-WA0001.jpg" the digits fill positions 4 to 11 and "-WA" starts at 12. The
  // length test comes first because it keeps these positions in range. Unlike the path test, this
  // one is case-sensitive.
  const bool whatsapp_name = name.size() > 16 && (name.starts_with("IMG-") || name.starts_with("VID-")) &&
                             std::all_of(name.begin() + 4, name.begin() + 12, is_digit) &&
                             std::string_view(name).substr(12, 3) == "-WA";
  if (whatsapp_name || lower_path.find("whatsapp") != std::string::npos)
    return {"whatsapp", std::string("WhatsApp"), true};
  // The lengths count UTF-8 bytes, not letters: "skärmbild" has 9 letters in 10 bytes,
  // "näyttökuva" 10 letters in 12.
  const bool screenshot_name = (lower_name.size() >= 10 && (lower_name.starts_with("screenshot") ||
                                                            lower_name.starts_with("skärmbild"))) ||
                               (lower_name.size() >= 12 && lower_name.starts_with("näyttökuva"));
  if (screenshot_name || lower_path.find("\\screenshots\\") != std::string::npos ||
      lower_path.find("/screenshots/") != std::string::npos)
    return {"screenshot", std::nullopt, false};
  return {has_camera ? "camera" : "unknown", std::nullopt, false};
}

std::optional<fs::path> live_video_companion(const fs::path& path) {
  const std::string stem = path.stem().string();
  if (stem.empty() || !text::is_valid_utf8(stem) || !path.has_parent_path()) return std::nullopt;
  // The upper-case name wins when both exist; mixed case such as ".Mov" is not tried.
  for (const char* ext : {".MOV", ".mov"}) {
    const fs::path candidate = path.parent_path() / (stem + ext);
    // Opened as the note maker opens the photo, through no link: a link named like the
    // companion must not bring a video from elsewhere into the note.
    const auto place = utils::no_link_place(candidate);
    struct stat st {};
    if (place && utils::file_io::open_regular_file_beneath(place->folder, place->relative, st))
      return candidate;
  }
  return std::nullopt;
}

FilePhotoFacts collect_file_photo_facts(const fs::path& path, std::optional<std::string_view> bytes) {
  FilePhotoFacts facts;
  // Declared outside the block because `bytes` becomes a view of it and is used until the XMP
  // names are read.
  std::string read;
  if (!bytes) {
    if (auto text = read_photo_bytes(path)) {
      read = std::move(*text);
      bytes = read;
    }
  }
  bool has_camera = false;
  // Without bytes the EXIF and people facts keep their defaults, yet the companion and origin are
  // still found from the path.
  if (bytes) {
    const ExifFacts exif = read_exif_facts(*bytes);
    facts.gps = exif.gps;
    facts.latitude = exif.latitude;
    facts.longitude = exif.longitude;
    facts.utc_offset = exif.utc_offset;
    has_camera = exif.has_camera;
    facts.people = utils::xmp_people_names(*bytes);
  }
  facts.live_video = live_video_companion(path);
  facts.origin = detect_media_origin(path, has_camera);
  return facts;
}

void merge_file_facts_into_frontmatter(models::AssetFrontmatter& fm, const FilePhotoFacts& facts) {
  // An earlier "no location" counts as an answer and is not overturned. A GPS state other than
  // `present` or `none` sets neither field, leaving the question open for a later merge.
  if (!fm.latitude && !fm.no_location) {
    if (facts.gps == GpsState::present) {
      fm.latitude = facts.latitude;
      fm.longitude = facts.longitude;
    } else if (facts.gps == GpsState::none) {
      fm.no_location = true;
    }
  }
  if (!fm.utc_offset) fm.utc_offset = facts.utc_offset;
  if (!fm.live_video && facts.live_video) fm.live_video = text::utf8_lossy(facts.live_video->native());
  // These three fields describe one source, so they are set together; filling them one by one
  // could mix two origins.
  if (!fm.origin) {
    fm.origin = facts.origin.origin;
    fm.origin_app = facts.origin.origin_app;
    fm.received = facts.origin.received;
  }
  // An empty list in the note counts as unset, but an empty result from the file never replaces
  // anything.
  if (!facts.people.empty() && (!fm.people || fm.people->empty())) fm.people = facts.people;
}

}  // namespace tavrin::services
