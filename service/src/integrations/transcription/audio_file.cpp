/*
 * Judges a path in three steps: the directory entry rules out folders, links and empty files, the
 * first 12 bytes are searched for the MP4 mark, and a file without it is judged by the text after
 * its last dot. No state is kept between calls.
 */
#include "integrations/transcription/audio_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "text/case.h"
#include "text/utf8.h"

namespace tavrin::integrations::transcription {
namespace {

// Reads up to `size` bytes, repeating interrupted reads; false on a failed read.
bool read_head(const std::filesystem::path& path, char* out, std::size_t size, std::size_t& got) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  got = 0;
  bool ok = true;
  while (got < size) {
    // A read may give fewer bytes than asked, so the next one goes on at out + got. End of file
    // (0) ends the loop with ok still true and got below size.
    ssize_t n = ::read(fd, out + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return ok;
}

}  // namespace

bool is_audio_extension(std::string_view extension) {
  while (extension.starts_with('.')) extension.remove_prefix(1);
  const std::string lower = text::ascii_lower(extension);
  for (std::string_view known : {"webm", "m4a", "qta", "wav", "mp3", "ogg"})
    if (lower == known) return true;
  return false;
}

bool is_audio_file(const std::filesystem::path& path) {
  std::error_code ec;
  // symlink_status describes the link itself; status would follow it and report the target's type.
  auto status = std::filesystem::symlink_status(path, ec);
  if (ec || status.type() == std::filesystem::file_type::directory ||
      status.type() == std::filesystem::file_type::symlink) {
    return false;
  }
  auto size = std::filesystem::file_size(path, ec);
  if (ec || size == 0) return false;

  char head[12];
  std::size_t got = 0;
  // got is checked too: an 11-byte file reads without error but does not fill head, so its name
  // decides.
  if (read_head(path, head, sizeof head, got) && got == sizeof head &&
      std::string_view(head + 4, 4) == "ftyp") {
    return true;
  }
  // The text after the last dot of the name; "x", ".x" and ".." have none.
  std::string name = path.filename().string();
  if (name == "..") return false;
  // "a.b.OgG" gives dot 3 and the extension "OgG".
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string_view extension = std::string_view(name).substr(dot + 1);
  return text::is_valid_utf8(extension) && is_audio_extension(extension);
}

}  // namespace tavrin::integrations::transcription
