/*
 * Turns rows of the Messages database into breadcrumb entries. import_imessage finds chat.db under
 * HOME, copies it into a scratch folder and turns the source's last import time into a lower
 * bound. read_copy runs the query on that copy and builds an entry for each row that has text and
 * passes the contact filter, and the shared breadcrumb writer stores the result. A failure before
 * the writer returns at once with its error, and nothing is handed on.
 */
#include "services/importers/messaging/imessage.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "base/error.h"
#include "platform/scratch_dir.h"
#include "services/importers/breadcrumb_time.h"
#include "services/importers/entry_order.h"
#include "time/rfc3339.h"
#include "utils/files/file_io.h"
#include "utils/sqlite/connection.h"
#include "utils/sqlite/statement.h"

namespace tavrin::services::importers {
namespace {

namespace fs = std::filesystem;

// The left joins keep messages without a chat or handle, and a message in two chats comes back
// twice. read_row takes the columns by position, so their order matters. A date of 1000000000
// gives epoch_secs 978307201.
constexpr std::string_view kQuery =
    "SELECT\n"
    "                m.text,\n"
    "                m.date / 1000000000 + 978307200 as epoch_secs,\n"
    "                m.is_from_me,\n"
    "                COALESCE(h.id, 'unknown') as handle_id,\n"
    "                COALESCE(c.display_name, h.id, 'unknown') as chat_name\n"
    "             FROM message m\n"
    "             LEFT JOIN chat_message_join cmj ON m.ROWID = cmj.message_id\n"
    "             LEFT JOIN chat c ON cmj.chat_id = c.ROWID\n"
    "             LEFT JOIN handle h ON m.handle_id = h.ROWID\n"
    "             WHERE m.date > ?1\n"
    "             ORDER BY m.date";

struct MessageRow {
  std::optional<std::string> text;
  std::int64_t epoch;
  bool from_me;
  std::string handle;
  std::string chat;
};

std::optional<MessageRow> read_row(const utils::sqlite::Statement& st) {
  auto text = st.optional_text(0);
  auto epoch = st.int64(1);
  auto from_me = st.int64(2);
  auto handle = st.text(3);
  auto chat = st.text(4);
  // A NULL text is still a row here; read_copy drops it later. Nothing is returned when a column
  // cannot be read.
  if (!text || !epoch || !from_me || !handle || !chat) return std::nullopt;
  return MessageRow{std::move(*text), *epoch, *from_me != 0, std::move(*handle), std::move(*chat)};
}

// Matches by case-sensitive substring: "Fam" keeps the chat "Family". An empty string in the
// filter matches any row.
bool kept_by(const std::vector<std::string>& filter, const MessageRow& row) {
  return filter.empty() || std::any_of(filter.begin(), filter.end(), [&](const std::string& f) {
           return row.handle.find(f) != std::string::npos || row.chat.find(f) != std::string::npos;
         });
}

// The rows of the copy, as entries; the error text of a failed open or query.
Result<std::vector<BreadcrumbEntry>> read_copy(const fs::path& copy, std::int64_t bound,
                                               const std::vector<std::string>& filter) {
  utils::sqlite::OpenOptions options;
  options.read_only = true;
  options.create = false;
  auto db = utils::sqlite::Connection::open(copy, options);
  if (!db) return fail(db.error().kind(), "Failed to open iMessage DB: " + db.error().outermost());
  auto st = db->prepare(kQuery);
  if (!st) return fail(st.error().kind(), "iMessage query failed: " + st.error().outermost());
  if (auto bound_ok = st->bind_int64(1, bound); !bound_ok)
    return fail(bound_ok.error().kind(), "iMessage query map failed: " + bound_ok.error().outermost());
  std::vector<BreadcrumbEntry> entries;
  for (;;) {
    auto more = st->step();
    if (!more) return fail(more.error().kind(), "iMessage query map failed: " + more.error().outermost());
    if (!*more) break;
    auto row = read_row(*st);
    if (!row || !kept_by(filter, *row) || !row->text || row->text->empty()) continue;
    BreadcrumbEntry& entry = entries.emplace_back();
    entry.ts = row->epoch;
    entry.source = "iMessage";
    // COALESCE passes over NULL but not over an empty display name, so that case falls back to the
    // handle here.
    entry.source_detail = row->chat.empty() || row->chat == "unknown" ? row->handle : row->chat;
    entry.date = local_date_of_timestamp(row->epoch);
    entry.hours = 0.0;
    entry.text = (row->from_me ? std::string("me") : row->handle) + ": " + *row->text;
    // The offset in force at the message, so times across a clock change read right.
    entry.tz = local_utc_offset_text_at(row->epoch);
  }
  sort_entries_by_ts(entries);
  return entries;
}

}  // namespace

std::string_view imessage_query() {
  return kQuery;
}

// 2001-01-01T00:00:01Z is 978307201, which gives 1000000000. The product fits 64 bits for about
// 292 years either side of 2001.
std::int64_t apple_epoch_nanos(timefmt::Instant instant) {
  return (instant.seconds - 978307200) * 1000000000;
}

ImportResult import_imessage(const models::BreadcrumbSource& source,
                             const std::vector<std::string>& filter_contacts,
                             const std::filesystem::path& registry_dir,
                             const std::filesystem::path& notes_dir) {
  const char* home = std::getenv("HOME");
  // An empty HOME would make the path below relative to the working directory.
  if (!home || !*home) return fail(ErrorKind::unavailable, "Could not find home directory");
  const fs::path db = fs::path(home) / "Library/Messages/chat.db";
  if (!utils::file_io::entry_exists(db))
    return fail(ErrorKind::not_found, "iMessage database not found. Ensure Full Disk Access is granted.");
  // Private (0700, under $XDG_RUNTIME_DIR or $TMPDIR): the copy holds every message.
  auto scratch = platform::ScratchDir::create("quobel-imessage");
  if (!scratch) return fail(ErrorKind::io, "Failed to create temp dir: " + scratch.error().to_string());
  const fs::path copy = scratch->path() / "chat_copy.db";
  std::error_code ec;
  fs::copy_file(db, copy, ec);
  if (ec) return fail(ErrorKind::io, "Failed to copy iMessage DB: " + ec.message());
  // Recent commits may still be in -wal. SQLite looks for these files by the database's own name,
  // so the copies become chat_copy.db-wal and chat_copy.db-shm.
  for (const char* ending : {"-wal", "-shm"}) {
    const fs::path companion = db.string() + ending;
    if (utils::file_io::entry_exists(companion)) fs::copy_file(companion, copy.string() + ending, ec);
  }
  // Stays 0 when there was no earlier import or its time does not parse, which takes messages
  // dated after the start of 2001.
  std::int64_t bound = 0;
  if (source.last_imported_at)
    if (auto last = timefmt::parse_rfc3339(*source.last_imported_at))
      bound = apple_epoch_nanos(last->instant());
  // The connection closes inside read_copy, before the scratch folder goes.
  auto entries = read_copy(copy, bound, filter_contacts);
  if (!entries) return fail(entries.error());
  return write_breadcrumb_files_plain(*entries, source, registry_dir, notes_dir, "imessage");
}

}  // namespace tavrin::services::importers
