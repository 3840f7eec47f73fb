/*
 * Reads single entries out of a zip file through libzip. Both public functions open the archive,
 * take the first openable entry whose name has the wanted ending, and call zip_fread until it
 * returns 0. One streams the bytes to a target file, the other gathers them in a string. Every
 * handle sits in a unique_ptr, so each early return closes what was opened.
 */
#include "services/importers/apple_health_archive.h"

#include <sys/stat.h>

#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "utils/file_io.h"

namespace tavrin::services::importers {
namespace {

struct ArchiveCloser {
  // zip_discard closes without writing anything back and cannot fail, which suits an archive that
  // is only read.
  void operator()(zip_t* za) const { zip_discard(za); }
};
struct EntryCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // The text belongs to `error`, so it is copied into a string before zip_error_fini releases it.
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// Opens the archive read-only: the file first, so a missing file and a file that is not an
// archive fail apart.
std::expected<Archive, std::string> open_archive(const std::filesystem::path& path) {
  // Checked as a regular file first: a FIFO or device named as the export must not hang the import.
  struct stat st {};
  // Cleared so that a stale value is not reported: a refusal that sets no errno, such as for a
  // path of the wrong file type, then falls back to the probe's own error text.
  errno = 0;
  if (auto probe = utils::file_io::open_regular_file(path, st); !probe)
    return std::unexpected("Failed to open zip: " +
                           (errno ? std::string(std::strerror(errno)) : probe.error().to_string()));
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!za) return std::unexpected("Failed to read zip: " + zip_error_text(code));
  return Archive(za);
}

// The first entry, in archive order, whose name ends with `suffix` and that opens.
Entry open_first_ending_with(zip_t* za, std::string_view suffix) {
  const zip_int64_t count = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    // ZIP_FL_ENC_RAW compares the name bytes as stored, without character set conversion. Only the
    // ending counts, so "some_folder/export.xml" matches "export.xml". An entry without a name is
    // skipped.
    const char* name = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (!name || !std::string_view(name).ends_with(suffix)) continue;
    if (zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0)) return Entry(f);
  }
  return nullptr;
}

}  // namespace

std::expected<void, std::string> copy_export_xml_from_zip(const std::filesystem::path& archive,
                                                          const std::filesystem::path& target) {
  auto za = open_archive(archive);
  if (!za) return std::unexpected(za.error());
  // Declared after `za`, so it is destroyed first: the entry must be closed while its archive is
  // still open.
  Entry entry = open_first_ending_with(za->get(), "export.xml");
  if (!entry) return std::unexpected(std::string("export.xml not found in zip archive"));
  std::unique_ptr<std::FILE, FileCloser> out(std::fopen(target.c_str(), "wb"));
  if (!out) return std::unexpected("Failed to create temp file: " + std::string(std::strerror(errno)));
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
    if (n < 0)
      return std::unexpected("Failed to extract xml: " + std::string(zip_file_strerror(entry.get())));
    if (n == 0) break;
    if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(n), out.get()) != static_cast<std::size_t>(n))
      return std::unexpected("Failed to extract xml: " + std::string(std::strerror(errno)));
  }
  // release() keeps the deleter from closing the file a second time. The result matters because
  // fclose flushes the last buffered bytes, and a full disk may show up only here.
  if (std::fclose(out.release()) != 0)
    return std::unexpected("Failed to extract xml: " + std::string(std::strerror(errno)));
  return {};
}

std::optional<std::string> read_zip_entry_ending_with(const std::filesystem::path& archive,
                                                      std::string_view suffix) {
  auto za = open_archive(archive);
  if (!za) return std::nullopt;
  Entry entry = open_first_ending_with(za->get(), suffix);
  if (!entry) return std::nullopt;
  std::string bytes;
  char buffer[1 << 14];
  for (;;) {
    // libzip checks the entry's CRC when the read reaches its end.
    const zip_int64_t n = zip_fread(entry.get(), buffer, sizeof buffer);
    // A failure midway drops the bytes gathered so far, so a caller never gets a truncated entry.
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace tavrin::services::importers
