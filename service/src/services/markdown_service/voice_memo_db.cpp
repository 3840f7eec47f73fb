/*
 * Looks up one recording by its key in the Voice Memos SQLite database and turns the row into an
 * entry. `voice_memo_title_from_db` finds the database under the home folder and hands over to
 * `voice_memo_title_from_db_at`, which checks the file, opens it read-only, queries it and then
 * filters the two columns. Failures end in an empty result and not in an error for the caller.
 */
#include "services/markdown_service/voice_memo_db.h"

#include <memory>
#include <system_error>

#include "base/log.h"
#include "codec/debug_text.h"
#include "platform/host.h"
#include "text/trim.h"
#include "time/rfc3339.h"
#include "utils/files/paths.h"
#include "utils/files/service_folders.h"
#include "utils/sqlite/connection.h"

namespace tavrin::services {
namespace {

constexpr std::string_view kLog = "tavrin::services::markdown_service";
// The column order is relied on below: index 0 is the label, 1 the title. There is no ORDER BY and
// only one row is read, so among rows with the same ZPATH the first that SQLite yields wins.
constexpr std::string_view kQuery =
    "SELECT ZCUSTOMLABEL, ZENCRYPTEDTITLE FROM ZCLOUDRECORDING WHERE ZPATH = ?1";

using utils::sqlite::StorageClass;

const char* type_name(StorageClass type) {
  switch (type) {
    case StorageClass::integer:
      return "Integer";
    case StorageClass::real:
      return "Real";
    case StorageClass::blob:
      return "Blob";
    case StorageClass::null:
      return "Null";
    case StorageClass::text:
      break;
  }
  return "Text";
}

// A nullable text column; an error text when the column holds another type.
bool read_text_column(const utils::sqlite::Statement& st, int index, std::optional<std::string>& out,
                      std::string& error) {
  // SQLite types each value, not the column, so a row can hold any class here. Null counts as
  // success and leaves `out` absent.
  const StorageClass type = st.column_class(index);
  if (type == StorageClass::null) return true;
  if (type != StorageClass::text) {
    error = fmt::format("Invalid column type {} at index: {}, name: {}", type_name(type), index,
                        st.column_name(index));
    return false;
  }
  // Copied, because SQLite's text lasts only until the statement steps again or is finalized.
  out = std::string(st.text_view(index).value_or(std::string_view()));
  return true;
}

// "Recording 12": the name Voice Memos gives a recording the user never titled.
bool is_default_title(std::string_view title) {
  constexpr std::string_view kPrefix = "Recording ";
  // Something must follow the prefix, and only ASCII digits count: "Recording 12" is a default
  // title, while "Recording 12a" and "recording 12" are the user's own.
  if (title.size() <= kPrefix.size() || !title.starts_with(kPrefix)) return false;
  for (char c : title.substr(kPrefix.size()))
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::filesystem::path voice_memos_db_path(const std::filesystem::path& home) {
  return home / std::string(utils::kVoiceMemosRecordingsDir) / "CloudRecordings.db";
}

std::optional<VoiceMemoDbEntry> voice_memo_title_from_db(std::string_view key) {
  auto home = utils::service_folders().home;
  if (!home) return std::nullopt;
  return voice_memo_title_from_db_at(voice_memos_db_path(*home), key);
}

std::optional<VoiceMemoDbEntry> voice_memo_title_from_db_at(const std::filesystem::path& db_path,
                                                            std::string_view key) {
  std::error_code ec;
  // Other status errors, such as a parent folder that may not be searched, are reported as not
  // found too.
  if (auto st = std::filesystem::status(db_path, ec); ec || !std::filesystem::exists(st)) {
    TV_DEBUG(kLog, "Voice Memos database not found at {}", codec::debug_quoted(db_path.string()));
    return std::nullopt;
  } else if (!std::filesystem::is_regular_file(st)) {
    // SQLite would wait on a FIFO for a writer that never comes.
    TV_DEBUG(kLog, "Voice Memos database at {} is not a regular file", codec::debug_quoted(db_path.string()));
    return std::nullopt;
  }

  utils::sqlite::OpenOptions options;
  options.read_only = true;
  // The path is taken literally, so a "file:" prefix or a "?" in it has no special meaning.
  options.uri = false;
  auto db = utils::sqlite::Connection::open(db_path, options);
  if (!db) {
    TV_DEBUG(kLog, "Voice Memos DB open failed ({}): {}", codec::debug_quoted(db_path.string()),
             db.error().to_string());
    return std::nullopt;
  }

  auto query_failed = [&](std::string_view error) {
    TV_DEBUG(kLog, "Voice Memos DB query failed for {}: {}", key, error);
    return std::nullopt;
  };
  auto st = db->prepare(kQuery);
  // SQLite reads the file's content late: a file that is no database opens without complaint and
  // fails only here.
  if (!st) return query_failed(st.error().to_string());
  if (auto bound = st->bind_text(1, key); !bound) return query_failed(bound.error().to_string());
  auto row = st->step();
  if (!row) return query_failed(row.error().to_string());
  if (!*row) {
    TV_DEBUG(kLog, "No CloudRecordings row for: {}", key);
    return std::nullopt;
  }

  std::optional<std::string> label, title;
  std::string error;
  // A wrong type in either column drops the whole row, even when the other column is fine.
  if (!read_text_column(*st, 0, label, error) || !read_text_column(*st, 1, title, error))
    return query_failed(error);

  VoiceMemoDbEntry entry;
  if (label) {
    // Parsing serves only as a check; the stored text is moved on unchanged.
    if (timefmt::parse_rfc3339(*label)) {
      entry.recorded_at = std::move(label);
    } else if (!label->empty()) {
      TV_WARN(kLog, "Voice Memos DB returned non-RFC3339 timestamp for {}: {}", key, *label);
    }
  }
  if (title) {
    std::string_view trimmed = text::trim(*title);
    // Trimming comes first, so a blank title counts as empty and a padded "Recording 12" is still
    // seen as a default.
    if (!trimmed.empty() && !is_default_title(trimmed)) entry.title = std::string(trimmed);
  }
  return entry;
}

}  // namespace tavrin::services
