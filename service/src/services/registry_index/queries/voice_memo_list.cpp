/*
 * Lists the voice memos of the index in two ways that share one column list, one order and one row
 * decoder. registry_list_voice_memos holds the index lock and copies each readable row into a
 * TranscriptionEntry. VoiceMemoListing opens its own connection, sorts row ids in open(), and then
 * write_next fetches one row per id and writes it straight to a JSON sink. entry_of and
 * write_value_form must stay in step, since both forms are meant to give the same JSON.
 */
#include "services/registry_index/queries/voice_memo_list.h"

#include <chrono>

#include "base/log.h"
#include "services/registry_index/queries/local_day.h"

namespace tavrin::services {

namespace {

constexpr std::string_view kLog = "tavrin::services::registry_index";

// One row as the listing reads it, its texts borrowed from the statement until its next step.
struct EntryView {
  std::string_view file_path;
  std::optional<double> captured_at;  // seconds since 1970
  std::optional<std::string_view> transcription, audio_status, status, voice_source, source_file, error,
      title;
  std::optional<bool> transcript_only, accepted;
  std::optional<double> duration_secs;
};

// Separates NULL, which is a valid empty value, from a column that cannot be read as text, which
// is an error. The class is checked first so that text_view is not asked to read a NULL.
Result<std::optional<std::string_view>> optional_text_view(const utils::sqlite::Statement& st, int column) {
  if (st.column_class(column) == utils::sqlite::StorageClass::null) return std::optional<std::string_view>();
  auto text = st.text_view(column);
  if (!text) return fail(std::move(text.error()));
  return std::optional<std::string_view>(*text);
}

// A row whose columns are not of their kinds is an error (the listing skips it).
Result<EntryView> decode_view(const utils::sqlite::Statement& st) {
  EntryView v;
  auto path = st.text_view(0);
  if (!path) return fail(std::move(path.error()));
  v.file_path = *path;
  auto captured = st.optional_number(1);
  if (!captured) return fail(std::move(captured.error()));
  v.captured_at = *captured;
  // The numbers are positions in TV_LIST_COLUMNS; 7, 9 and 10 are missing because they hold two
  // flags and a number, read below.
  const std::pair<int, std::optional<std::string_view>*> texts[] = {
      {2, &v.transcription}, {3, &v.audio_status}, {4, &v.status}, {5, &v.voice_source},
      {6, &v.source_file},   {8, &v.error},        {11, &v.title}};
  for (const auto& [column, member] : texts) {
    auto text = optional_text_view(st, column);
    if (!text) return fail(std::move(text.error()));
    *member = *text;
  }
  auto transcript_only = st.optional_bool(7);
  if (!transcript_only) return fail(std::move(transcript_only.error()));
  v.transcript_only = *transcript_only;
  auto accepted = st.optional_bool(9);
  if (!accepted) return fail(std::move(accepted.error()));
  v.accepted = *accepted;
  auto duration = st.optional_number(10);
  if (!duration) return fail(std::move(duration.error()));
  v.duration_secs = *duration;
  return v;
}

std::optional<std::string> owned(const std::optional<std::string_view>& text) {
  return text ? std::optional<std::string>(std::string(*text)) : std::nullopt;
}

// None when the row has no time, and also when utc_rfc3339 gives no text for it.
std::optional<std::string> captured_text(const std::optional<double>& seconds) {
  return seconds ? utc_rfc3339(saturating_int64(*seconds)) : std::nullopt;
}

// Copies the borrowed texts, so the entry outlives the statement's next step. A NULL status
// becomes "pending", as in write_value_form.
TranscriptionEntry entry_of(const EntryView& v) {
  TranscriptionEntry e;
  e.file_path = std::string(v.file_path);
  e.captured_at = captured_text(v.captured_at);
  e.transcription = owned(v.transcription);
  e.audio_status = owned(v.audio_status);
  e.status = v.status ? std::string(*v.status) : std::string("pending");
  e.voice_source = owned(v.voice_source);
  e.transcription_accepted = v.accepted;
  e.transcript_only = v.transcript_only;
  e.source_file = owned(v.source_file);
  e.duration_secs = v.duration_secs;
  e.transcription_error = owned(v.error);
  e.title = owned(v.title);
  return e;
}

// Writes the key even without a value, as null; a caller that wants the key left out must test
// first.
void put(codec::JsonSink& out, std::string_view key, const std::optional<std::string_view>& text) {
  out.key(key);
  if (text)
    out.string(*text);
  else
    out.null();
}
void put(codec::JsonSink& out, std::string_view key, const std::optional<bool>& flag) {
  out.key(key);
  if (flag)
    out.boolean(*flag);
  else
    out.null();
}

// The entry's value form, as codec::to_json_value(entry_of(v)) writes it: keys in byte order,
// `title` left out when there is none. Straight from the row, without copying its texts.
void write_value_form(codec::JsonSink& out, const EntryView& v) {
  out.begin_object();
  put(out, "audio_status", v.audio_status);
  // The string must stay alive in this local, because put receives just a view of it.
  const auto captured = captured_text(v.captured_at);
  put(out, "captured_at", captured ? std::optional<std::string_view>(*captured) : std::nullopt);
  out.key("duration_secs");
  if (v.duration_secs)
    out.f64(*v.duration_secs);
  else
    out.null();
  out.key("file_path");
  out.string(v.file_path);
  put(out, "source_file", v.source_file);
  out.key("status");
  // The same default as in entry_of; changing one alone would make the two listings disagree on
  // rows with a NULL status.
  out.string(v.status ? *v.status : std::string_view("pending"));
  // The one key that may be missing, matching skip_if_none() on `title` in describe().
  if (v.title) put(out, "title", v.title);
  put(out, "transcript_only", v.transcript_only);
  put(out, "transcription", v.transcription);
  put(out, "transcription_accepted", v.accepted);
  put(out, "transcription_error", v.error);
  put(out, "voice_source", v.voice_source);
  out.end_object();
}

// Shared by both SELECTs so that decode_view's positions hold for either. The trailing space
// separates the last column from the FROM that follows.
#define TV_LIST_COLUMNS                                                                      \
  "file_path, captured_at, transcription, audio_status, status, voice_source, source_file, " \
  "transcript_only, transcription_error, transcription_accepted, duration_secs, title "
// SQLite treats NULL as smaller than any other value, so DESC puts undated memos last.
#define TV_LIST_ORDER "FROM registry_items WHERE item_type = 'voice_memo' ORDER BY captured_at DESC"
constexpr std::string_view kListQuery = "SELECT " TV_LIST_COLUMNS TV_LIST_ORDER;
// The streamed listing sorts the rows' ids alone, then reads each row by its id: sorting whole
// rows would hold or spill their texts.
constexpr std::string_view kOrderQuery = "SELECT rowid " TV_LIST_ORDER;
// Needs no item_type test, because the ids bound here come from kOrderQuery, which already
// filtered on it.
constexpr std::string_view kRowQuery = "SELECT " TV_LIST_COLUMNS "FROM registry_items WHERE rowid = ?1";
#undef TV_LIST_COLUMNS
#undef TV_LIST_ORDER

// The next readable row of a running listing statement; none at the end or at a failing step.
std::optional<EntryView> next_row(utils::sqlite::Statement& st) {
  // An unreadable row leads to another step, so one bad row does not end the listing. The returned
  // views point into the statement: use or copy them before calling again.
  for (;;) {
    auto row = st.step();
    if (!row || !*row) return std::nullopt;
    if (auto v = decode_view(st)) return *v;
  }
}

void log_listed(std::size_t count, std::chrono::steady_clock::time_point start) {
  auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
  TV_INFO(kLog, "Registry index: listed {} voice memos in {:.1f}ms", count, elapsed.count());
}

}  // namespace

// The lock is held until the last row is copied, so a long list keeps other users of the index
// waiting; VoiceMemoListing avoids that.
Result<std::vector<TranscriptionEntry>> registry_list_voice_memos(const RegistryIndex& index) {
  auto lock = index.lock();
  auto start = std::chrono::steady_clock::now();
  auto st = lock.db().prepare_cached(kListQuery);
  if (!st) return fail(st.error());
  std::vector<TranscriptionEntry> entries;
  while (auto v = next_row(*st)) entries.push_back(entry_of(*v));
  log_listed(entries.size(), start);
  return entries;
}

// Everything a listing keeps between calls. It lives on the heap, so moving a VoiceMemoListing
// moves a pointer and leaves the connection and statement where they are.
struct VoiceMemoListing::State {
  utils::sqlite::Connection db;
  utils::sqlite::Statement rows;    // declared after `db`, so finalised before it closes
  std::vector<std::int64_t> order;  // the rows' ids in the listing's order
  // Position in `order` of the next id to try. It also moves past skipped rows, whereas `count`
  // covers written entries: with five ids and one unreadable row they end at 5 and 4.
  std::size_t at = 0;
  std::size_t count = 0;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  // Set once the end has been reached and logged, so further calls to write_next return false
  // without logging again.
  bool done = false;
};

// These members are defined here because destroying a unique_ptr<State> needs the complete State,
// which the header just declares.
VoiceMemoListing::VoiceMemoListing(std::unique_ptr<State> state) : state_(std::move(state)) {}
VoiceMemoListing::VoiceMemoListing(VoiceMemoListing&&) noexcept = default;
VoiceMemoListing& VoiceMemoListing::operator=(VoiceMemoListing&&) noexcept = default;
VoiceMemoListing::~VoiceMemoListing() = default;

Result<VoiceMemoListing> VoiceMemoListing::open(const RegistryIndex& index) {
  std::string file;
  {
    // Locked just long enough to learn the file name; the sorting and reading happen on the
    // separate connection.
    auto lock = index.lock();
    file = lock.db().file_name();
  }
  // A second connection can reach the index by file name alone, so an index without one cannot be
  // streamed.
  if (file.empty()) return fail("The registry index has no file to list voice memos from");
  utils::sqlite::OpenOptions read_only;
  read_only.read_only = true;
  read_only.uri = false;
  auto db = utils::sqlite::Connection::open(file, read_only);
  if (!db) return fail(std::move(db.error()));
  // Creating the State also starts its clock, so the logged time includes the sorting below and
  // any pauses between the caller's write_next calls.
  auto state = std::unique_ptr<State>(new State{std::move(*db), {}, {}});
  utils::sqlite::Connection& conn = state->db;
  // A small page cache: each row is read once, and many listings may run side by side.
  (void)conn.exec("PRAGMA cache_size=-256");
  // Waits up to five seconds for a lock held by another connection before a statement fails as
  // busy.
  conn.set_busy_timeout(std::chrono::seconds(5));
  // One snapshot for the whole listing, whatever a rebuild swaps in meanwhile.
  if (auto begun = conn.exec("BEGIN"); !begun) return fail(std::move(begun.error()));
  // A plain BEGIN takes no snapshot in SQLite until the first read, which is this query's first
  // step. No COMMIT follows: the transaction stays open until the connection closes with the
  // State, so the row reads see the same data the ids were sorted from.
  auto ids = conn.prepare(kOrderQuery);
  if (!ids) return fail(std::move(ids.error()));
  for (;;) {
    auto row = ids->step();
    // A failing step is treated like the end: the ids gathered so far form the list.
    if (!row || !*row) break;
    if (auto id = ids->int64(0)) state->order.push_back(*id);
  }
  auto st = conn.prepare(kRowQuery);
  if (!st) return fail(std::move(st.error()));
  state->rows = std::move(*st);
  return VoiceMemoListing(std::move(state));
}

// Tries ids until one yields a readable row, writes it and returns, so one call may pass over
// several rows. Leaving the loop by any other way ends the listing for good, even if ids remain.
bool VoiceMemoListing::write_next(codec::JsonSink& out) {
  State& s = *state_;
  while (!s.done && s.at < s.order.size()) {
    // A statement that has been stepped must be reset before SQLite accepts a new binding. This
    // also ends the life of the texts borrowed for the previous entry.
    s.rows.reset();
    // The position advances before the row is read, so an unreadable row is not tried again on the
    // next call.
    if (!s.rows.bind_int64(1, s.order[s.at++])) break;
    auto row = s.rows.step();
    if (!row) break;
    if (!*row) continue;
    // Decoding finishes before the first byte is written, so a bad row leaves no partial object in
    // `out`.
    if (auto v = decode_view(s.rows)) {
      write_value_form(out, *v);
      ++s.count;
      return true;
    }
  }
  if (!s.done) {
    s.done = true;
    log_listed(s.count, s.start);
  }
  return false;
}

}  // namespace tavrin::services
