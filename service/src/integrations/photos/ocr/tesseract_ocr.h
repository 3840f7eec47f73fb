// Reading the text in a photo with Tesseract (libtesseract and Debian's English language data).
// Only demo fixture photos resolve to an image file here; every other photo is answered with an
// error saying that it was NOT read and stays pending, which is not the same as an empty text
// (a photo read and found to hold no words).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::integrations::photos {

struct OcrReading {
  std::string text;                   // possibly empty
  std::optional<std::string> reason;  // why no text is available; always absent here
};

inline constexpr auto kOcrTimeLimit = std::chrono::seconds(12);

// Blocking: the recognised text of an image's bytes ("eng"), or "Tesseract OCR failed: …".
// Tesseract is handed the bytes, never a name to open.
Result<std::string> tesseract_recognize(std::string_view image);

// The fixture image of `photo_uuid` for the identity (`demo_root` and `identity_id`, none when
// the active identity has no demo dataset), read on the blocking pool within `limit` (a reading
// that outlives it fails with the kind timed_out).
boost::asio::awaitable<Result<OcrReading>> ocr_recognize_fixture(
    std::optional<std::filesystem::path> demo_root, std::string identity_id, std::string photo_uuid,
    std::chrono::milliseconds limit = kOcrTimeLimit);

// The same for the active identity of the configuration.
boost::asio::awaitable<Result<OcrReading>> ocr_recognize(std::string photo_uuid);

}  // namespace tavrin::integrations::photos
