// Fetching one file over HTTP(S) into a destination path in a way that survives interrupted
// transfers. The body goes straight into the destination D; a marker file beside it
// (download_marker_path) says that D is incomplete, and the next download of D asks for the rest
// with a Range request. A finished file is checked against the total size the server announced.
// Failed attempts are retried after 2, 4, 8, ... seconds; a transfer that stops delivering data is
// given up after the stall timeout, never after an overall limit, so large files take as long as
// they need.
//
// Nothing here is locked: callers serialise downloads into the same destination.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::utils {

// Called with (bytes of D present, total size) between writes; must return quickly.
using DownloadProgressFn = std::function<void(std::uint64_t present, std::uint64_t total)>;

// Checks a complete file before its marker is removed. An error fails the attempt and D is
// deleted, so a damaged file never reads as finished.
using DownloadCheckFn = std::function<Result<>(const std::filesystem::path& file)>;

// A plain record: create it with downloader_new, adjust it, use it for any number of downloads.
struct Downloader {
  std::chrono::milliseconds stall_timeout{60'000};    // longest wait for the next piece of a body
  std::chrono::milliseconds retry_base_delay{2'000};  // doubles after each further failed attempt
  std::chrono::milliseconds connect_timeout{30'000};
  std::uint32_t max_attempts = 5;  // never below 1
  DownloadCheckFn check;           // none: the size checks alone
};

// The defaults above.
Downloader downloader_new();

// `downloader` with both fields replaced; 0 attempts is stored as 1.
Downloader downloader_with_limits(Downloader downloader, std::uint32_t max_attempts,
                                  std::chrono::milliseconds retry_base_delay);

// D's file name followed by ".downloading", beside D (model.bin -> model.bin.downloading,
// archive -> archive.downloading).
std::filesystem::path download_marker_path(const std::filesystem::path& destination);

// The total size at the end of a Content-Range value ("bytes 0-99/52428800", "bytes */52428800");
// none for no header, a byte outside visible ASCII and tab, "*" or anything not a u64.
std::optional<std::uint64_t> content_range_total(std::optional<std::string_view> header_value);

// Downloads `url` into `destination`, resuming from what a marked destination holds. On failure
// the error's outermost message is "Download of <url> failed after <n> attempts (partial file kept
// at <D> for resume)" over the last attempt's error; D and its marker stay for the next call.
// A parent folder that cannot be created fails at once with that file-system error. The
// arguments are copied; `downloader` must outlive the await.
boost::asio::awaitable<Result<>> download_file_resumable(const Downloader& downloader, std::string url,
                                                         std::filesystem::path destination,
                                                         DownloadProgressFn progress);

}  // namespace tavrin::utils
