#include "services/markdown_service/voice_memo_db.h"

#include <sqlite3.h>

#include <memory>
#include <system_error>

#include "base/log.h"
#include "codec/debug_text.h"
#include "platform/host.h"
#include "text/trim.h"
#include "time/rfc3339.h"
#include "utils/paths.h"
#include "utils/service_folders.h"

namespace tavrin::services {
namespace {

constexpr std::string_view kLog = "tavrin::services::markdown_service";
constexpr std::string_view kQuery =
    "SELECT ZCUSTOMLABEL, ZENCRYPTEDTITLE FROM ZCLOUDRECORDING WHERE ZPATH = ?1";

struct DbClose {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtFinalize {
  void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_BLOB:
      return "Blob";
    case SQLITE_NULL:
      return "Null";
    default:
      return "Text";
  }
}

// A nullable text column; an error text when the column holds another type.
bool read_text_column(sqlite3_stmt* st, int index, std::optional<std::string>& out, std::string& error) {
  int type = sqlite3_column_type(st, index);
  if (type == SQLITE_NULL) return true;
  if (type != SQLITE_TEXT) {
    error = fmt::format("Invalid column type {} at index: {}, name: {}", type_name(type), index,
                        sqlite3_column_name(st, index));
    return false;
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, index));
  out = std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(st, index)));
  return true;
}

// "Recording 12": the name Voice Memos gives a recording the user never titled.
bool is_default_title(std::string_view title) {
  constexpr std::string_view kPrefix = "Recording ";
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
  if (auto st = std::filesystem::status(db_path, ec); ec || !std::filesystem::exists(st)) {
    TV_DEBUG(kLog, "Voice Memos database not found at {}", codec::debug_quoted(db_path.string()));
    return std::nullopt;
  }

  sqlite3* raw_db = nullptr;
  int rc = sqlite3_open_v2(db_path.c_str(), &raw_db, SQLITE_OPEN_READONLY, nullptr);
  std::unique_ptr<sqlite3, DbClose> db(raw_db);
  if (rc != SQLITE_OK) {
    TV_DEBUG(kLog, "Voice Memos DB open failed ({}): {}", codec::debug_quoted(db_path.string()),
             db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc));
    return std::nullopt;
  }

  auto query_failed = [&](std::string_view error) {
    TV_DEBUG(kLog, "Voice Memos DB query failed for {}: {}", key, error);
    return std::nullopt;
  };
  sqlite3_stmt* raw_st = nullptr;
  if (sqlite3_prepare_v2(db.get(), kQuery.data(), static_cast<int>(kQuery.size()), &raw_st, nullptr) !=
      SQLITE_OK)
    return query_failed(sqlite3_errmsg(db.get()));
  std::unique_ptr<sqlite3_stmt, StmtFinalize> st(raw_st);
  if (sqlite3_bind_text(st.get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    return query_failed(sqlite3_errmsg(db.get()));
  rc = sqlite3_step(st.get());
  if (rc == SQLITE_DONE) {
    TV_DEBUG(kLog, "No CloudRecordings row for: {}", key);
    return std::nullopt;
  }
  if (rc != SQLITE_ROW) return query_failed(sqlite3_errmsg(db.get()));

  std::optional<std::string> label, title;
  std::string error;
  if (!read_text_column(st.get(), 0, label, error) || !read_text_column(st.get(), 1, title, error))
    return query_failed(error);

  VoiceMemoDbEntry entry;
  if (label) {
    if (timefmt::parse_rfc3339(*label)) {
      entry.recorded_at = std::move(label);
    } else if (!label->empty()) {
      TV_WARN(kLog, "Voice Memos DB returned non-RFC3339 timestamp for {}: {}", key, *label);
    }
  }
  if (title) {
    std::string_view trimmed = text::trim(*title);
    if (!trimmed.empty() && !is_default_title(trimmed)) entry.title = std::string(trimmed);
  }
  return entry;
}

}  // namespace tavrin::services
