/*
 * Opens a zip archive read-only, picks the first entry that has the wanted suffix and can be
 * opened, and hands out its inflated bytes piece by piece. The archive and entry handles travel
 * together in State, since an entry can be read only while its archive is open. A byte limit is
 * fixed at opening, and read() keeps a running count to compare with it after each piece.
 */
#include "services/importers/apple_health_archive.h"

#include <sys/stat.h>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "utils/files/file_io.h"

namespace tavrin::services::importers {
namespace {

struct ArchiveCloser {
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
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// Opens the archive read-only: the file first, so a missing file and a file that is not an
// archive fail apart.
Result<Archive> open_archive(const std::filesystem::path& path) {
  // Checked as a regular file first: a FIFO or device named as the export must not hang the import.
  struct stat st {};
  // Cleared so that a value left by an earlier call is not reported; a probe that fails without
  // setting errno falls back to its own error text.
  errno = 0;
  if (auto probe = utils::file_io::open_regular_file(path, st); !probe)
    return fail(probe.error().kind(), "Failed to open zip: " + (errno ? std::string(std::strerror(errno))
                                                                      : probe.error().to_string()));
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!za) return fail(ErrorKind::malformed, "Failed to read zip: " + zip_error_text(code));
  return Archive(za);
}

}  // namespace

struct ZipEntryStream::State {
  Archive archive;
  Entry entry;
  std::uint64_t read = 0;
  std::uint64_t limit = 0;
};

ZipEntryStream::ZipEntryStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
// A moved-from stream holds no state, which the destructor allows for; it must not be read from.
ZipEntryStream::ZipEntryStream(ZipEntryStream&&) noexcept = default;
ZipEntryStream& ZipEntryStream::operator=(ZipEntryStream&&) noexcept = default;
ZipEntryStream::~ZipEntryStream() {
  // The entry belongs to the archive: it closes first.
  if (state_) state_->entry.reset();
}

Result<ZipEntryStream> ZipEntryStream::open(const std::filesystem::path& archive, std::string_view suffix,
                                            InflateLimits limits, std::string_view missing) {
  auto za = open_archive(archive);
  if (!za) return fail(std::move(za.error()));
  const zip_int64_t count = zip_get_num_entries(za->get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* name = zip_get_name(za->get(), index, ZIP_FL_ENC_RAW);
    if (!name || !std::string_view(name).ends_with(suffix)) continue;
    zip_file_t* f = zip_fopen_index(za->get(), index, 0);
    if (!f) continue;
    auto state = std::make_unique<State>();
    // From here the loop must not go on to another entry, as `za` has given up its handle. `f`
    // stays valid because only the owner of the archive changes.
    state->archive = std::move(*za);
    state->entry = Entry(f);
    zip_stat_t st;
    zip_stat_init(&st);
    std::uint64_t compressed = 0;
    if (zip_stat_index(state->archive.get(), index, 0, &st) == 0 && (st.valid & ZIP_STAT_COMP_SIZE))
      compressed = st.comp_size;
    // With 1,000 compressed bytes, a ratio of 100 and an allowance of 5,000, the entry may reach
    // 105,000 bytes unless max_bytes is lower. When the size is unknown, `compressed` stays 0 and
    // the allowance alone counts.
    const std::uint64_t by_ratio = compressed * limits.max_ratio + limits.allowance;
    state->limit = std::min(limits.max_bytes, by_ratio);
    return ZipEntryStream(std::move(state));
  }
  return fail(ErrorKind::not_found, std::string(missing));
}

Result<std::size_t> ZipEntryStream::read(char* buffer, std::size_t size) {
  // libzip checks the entry's CRC when the read reaches its end.
  const zip_int64_t n = zip_fread(state_->entry.get(), buffer, size);
  if (n < 0) return fail(ErrorKind::malformed, zip_file_strerror(state_->entry.get()));
  state_->read += static_cast<std::uint64_t>(n);
  // Reaching the limit exactly is accepted. The piece that passes it is already in `buffer`, but
  // the caller gets an error in place of its length.
  if (state_->read > state_->limit) return fail(ErrorKind::invalid_input, "inflates beyond its limit");
  return static_cast<std::size_t>(n);
}

}  // namespace tavrin::services::importers
