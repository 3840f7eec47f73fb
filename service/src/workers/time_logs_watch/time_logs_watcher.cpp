/*
 * Turns changes below "parsed-time-logs" into published events and refreshes of the index's time
 * entries. A watching thread holds each reported path until it is quiet, then sends it through a
 * channel to a coroutine that handles one path at a time. A data file is marked in a set of
 * pending updates shared with a detached refresh loop, while a note is read, parsed and published
 * straight away. The coroutine and the loop run on one strand, so their steps do not overlap.
 * Changed days come back from the loop through a callback that reopens finished rollups.
 */
#include "workers/time_logs_watch/time_logs_watcher.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cmath>
#include <set>

#include "base/log.h"
#include "services/timeline_service/reindex.h"
#include "text/frontmatter_split.h"
#include "text/number_text.h"
#include "text/utf8.h"
#include "utils/async/blocking_bridge.h"
#include "utils/files/file_io.h"
#include "utils/quiet_paths.h"
#include "workers/rollups/rollup_processor.h"
#include "workers/time_logs_frontmatter.h"
#include "workers/time_logs_watch/watching_thread.h"
#include "workers/worker_task.h"

namespace tavrin::workers {

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using utils::PathChannel;
using utils::QuietPaths;

constexpr std::string_view kLog = "tavrin::workers::time_logs_watcher";

// An absent list stays absent, but an empty one becomes the empty text, so the payload can tell
// null from "". The list {A, B} gives "A, B".
std::optional<std::string> joined(const std::optional<std::vector<std::string>>& items) {
  if (!items) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < items->size(); ++i) out += (i == 0 ? "" : ", ") + (*items)[i];
  return out;
}

// Summaries give hours and the event carries minutes: 1.5 becomes 90. An infinite value stays
// infinite here and turns into null in the payload.
std::optional<double> times60(std::optional<double> hours) {
  if (!hours) return std::nullopt;
  return *hours * 60;
}

// Optional values in the log lines: a text quoted, a number as it reads, an absent one "none".
std::string shown(const std::optional<std::string>& v) {
  // The quotes keep a text that reads none apart from an absent value.
  return v ? "\"" + *v + "\"" : "none";
}
// Serves the hour and the minutes; for texts the plain overload above is preferred. An hour of 32
// bits fits a double exactly.
template <class N>
std::string shown(const std::optional<N>& v) {
  return v ? text::decimal_text(static_cast<double>(*v)) : "none";
}

// Under its watcher, each data file waits for its own quiet time before its entries are refreshed.
void schedule_refresh(services::PendingDataJsonUpdates& pending, const std::string& data_json,
                      const ParsedWatchTimes& times) {
  // This wait follows the one on the watching thread: with the default times a data file is
  // refreshed no sooner than about 32 seconds after its last report, 2 there and 30 here.
  pending.mark_changed(data_json, std::chrono::steady_clock::now(), times.data_json_quiet);
}

// Lives in the frame of the worker's body, which awaits each handler before taking the next path,
// so handlers may hold it by reference without a lock.
struct WatcherState {
  WorkerOrderedEventFn emit;
  // Shared with the refresh loop, which can outlive this state.
  std::shared_ptr<services::PendingDataJsonUpdates> pending;
  // Starts empty and loses no entry, so a note older than the worker is logged as new at its first
  // change, and one deleted and made again as modified.
  std::set<std::string> known;  // notes seen since the start: new or modified in the log
  ParsedWatchTimes times;
};

// Borrows both arguments across its wait, so the caller must keep them until it has finished. The
// checks run from the name to the content, and the file is read only for a visible ".md" path.
asio::awaitable<void> handle_path(WatcherState& state, const fs::path& path) {
  // The lossy text serves the log, the event and the lookup of known notes; the file itself is
  // opened by the original path. A name that is not valid UTF-8 counts as empty below, but its
  // path can still end in ".md" and be handled as a note.
  const std::string s = text::utf8_lossy(path.native());
  const std::string& raw_name = path.filename().native();
  const std::string name = text::is_valid_utf8(raw_name) ? raw_name : std::string();
  TV_DEBUG(kLog, "Time logs watcher received file event: {} (filename: {})", s, name);
  if (name.starts_with(".")) co_return;
  if (name == "data.json") {
    TV_DEBUG(kLog, "Scheduling debounced data.json update: {}", s);
    schedule_refresh(*state.pending, s, state.times);
    co_return;
  }
  if (!s.ends_with(".md")) co_return;
  // A note in a "data" folder belongs to the data file beside that folder.
  if (path.parent_path().filename() == "data") {
    // For "week/data/entry.md" this is "week/data.json", the same text a report of that file
    // itself gives, so both mark one pending entry. The note then goes on to be published as well.
    const fs::path data_json = path.parent_path().parent_path() / "data.json";
    if (utils::file_io::resolves(data_json)) {
      const std::string d = text::utf8_lossy(data_json.native());
      TV_DEBUG(kLog, "Time log .md changed in data/ dir, scheduling debounced data.json update: {}", d);
      schedule_refresh(*state.pending, d, state.times);
    }
  }

  // Reading can block, so it is handed to the blocking bridge and leaves the strand free for the
  // refresh loop.
  auto text = co_await utils::spawn_blocking_and_wait([&] { return utils::file_io::read_utf8_text(path); });
  if (!text) {
    // A FIFO or device among the notes is refused without waiting; it is worth a warning.
    std::error_code ec;
    // Looked up only after a failed read, to choose the log level: a note that is gone by now gets
    // the debug line.
    const auto status = fs::status(path, ec);
    if (!ec && fs::exists(status) && !fs::is_regular_file(status))
      TV_WARN(kLog, "Skipping {}: not a regular file", s);
    else
      TV_DEBUG(kLog, "Could not parse time log file {}: {}", s, text.error().outermost());
    co_return;
  }
  auto yaml = extract_frontmatter_yaml(*text);
  // Returns before the note is remembered, so it still counts as new once it gains frontmatter.
  if (!yaml) {
    TV_DEBUG(kLog, "Could not parse time log file {}: No frontmatter found", s);
    co_return;
  }
  TimeLogsUpdatedEvent event = time_logs_updated_event(s, *yaml);
  // The insert reports false when the path was already there, so one lookup both tests and
  // remembers it.
  if (!state.known.insert(s).second) {
    TV_DEBUG(kLog, "Time log modified: {} (type: {}, client: {}, project: {}, mins: {})", s,
             shown(event.file_type), shown(event.client), shown(event.project), shown(event.tracked_mins));
  } else {
    TV_INFO(
        kLog,
        "New time log: {} (type: {}, date: {}, hour: {}, client: {}, project: {}, category: {}, mins: {})", s,
        shown(event.file_type), shown(event.date), shown(event.hour), shown(event.client),
        shown(event.project), shown(event.category), shown(event.tracked_mins));
  }
  // An empty function turns publishing off but leaves the log lines. Frontmatter of an unknown
  // type is published too, with the path alone.
  if (state.emit) state.emit(kTimeLogsUpdated, time_logs_updated_payload(event));
}

// The worker's body; runs on a strand, as the channel's task side needs.
asio::awaitable<void> watcher_body(fs::path notes_dir, WorkerEventFn emit, WorkerOrderedEventFn emit_ordered,
                                   RegistryIndexSlotHandle index, ParsedWatchTimes times) {
  TV_INFO(kLog, "Starting time logs watcher...");
  const fs::path parsed_dir = notes_dir / "parsed-time-logs";
  if (!utils::file_io::resolves(parsed_dir)) {
    TV_INFO(kLog, "Parsed time logs directory not yet created by Obsidian plugin: {}", parsed_dir.string());
    TV_INFO(kLog, "Time logs watcher waiting for directory to be created...");
    asio::steady_timer timer(co_await asio::this_coro::executor);
    do {
      // A timer expires once, so the expiry is set again for each look.
      timer.expires_after(times.folder_wait);
      co_await timer.async_wait(asio::use_awaitable);
    } while (!utils::file_io::resolves(parsed_dir));
    TV_INFO(kLog, "Parsed time logs directory now exists, starting watcher");
  }

  WatcherState state{
      std::move(emit_ordered), std::make_shared<services::PendingDataJsonUpdates>(), {}, times};
  auto forwarded = std::make_shared<PathChannel>(100);
  // The thread gets its own copies and a share of the channel, not references into this frame.
  // Declared after the state and the channel, the thread object is destroyed before them.
  WatchingThread watching(forwarded, [parsed_dir, forwarded, times](PathChannel& inbox) {
    watch_parsed_time_logs(parsed_dir, inbox, *forwarded, times);
  });
  // Started once per watcher and left running when the watcher ends, so that updates already
  // scheduled still happen.
  if (!index) index = std::make_shared<services::RegistryIndexSlot>();
  // The callback below copies the notes folder, because the loop may call it after this frame is
  // gone.
  services::RefreshLoopOptions refresh;
  refresh.tick = times.refresh_tick;
  // Finished day and week notes built from the old entries are built again.
  refresh.days_changed = [notes_dir](const std::set<std::string>& days) {
    reopen_rollups_of_days(notes_dir, days);
  };
  // The executor here is the strand, so the loop's access to the pending updates cannot run beside
  // a handler's marking.
  asio::co_spawn(co_await asio::this_coro::executor,
                 services::run_time_entry_refresh_loop(state.pending, index, emit, refresh), asio::detached);

  for (;;) {
    auto got = co_await forwarded->async_receive();
    // Closed means that the watching thread has ended, also when it could not watch the folder.
    if (got.status == PathChannel::Status::closed) co_return;
    co_await handle_path(state, got.path);
  }
}

}  // namespace

std::optional<std::string> extract_frontmatter_yaml(std::string_view text) {
  auto span = text::find_frontmatter(text, {.byte_order_mark = false,
                                            .open = text::FenceLine::prefix,
                                            .close_ends_text = true,
                                            .adjacent_fences = true});
  if (!span) return std::nullopt;
  // The closing marker's offset is counted from the start of the text, hence the minus 3. In
  // "---\na: 1\n---" it is 9, so 6 characters from offset 3 give "\na: 1\n".
  return std::string(text.substr(3, span->close - 3));
}

TimeLogsUpdatedEvent time_logs_updated_event(std::string path, std::string_view yaml) {
  TimeLogsUpdatedEvent event;
  event.path = std::move(path);
  // Reading as a record is not enough, the type must match too. A time-data note with hour -1
  // fails to read here, then fails the summary's type check, and keeps its path alone.
  if (auto data = parse_time_data_frontmatter(yaml); data && data->type == "time-data") {
    event.file_type = data->type;
    event.date = data->date;
    event.hour = data->hour;
    event.client = data->client;
    event.project = data->project;
    event.category = data->category;
    event.tracked_mins = data->tracked_mins;
    event.reported_mins = data->reported_mins;
  } else if (auto summary = parse_time_log_summary_frontmatter(yaml);
             summary && summary->type == "time-log-summary") {
    event.file_type = summary->type;
    // A summary covers a range, which goes out as its text in the date field; the hour stays
    // absent.
    event.date = summary->date_range;
    event.client = joined(summary->clients);
    event.project = joined(summary->projects);
    event.category = joined(summary->categories);
    event.tracked_mins = times60(summary->tracked_hours);
    event.reported_mins = times60(summary->reported_hours);
  }
  return event;
}

void reopen_rollups_of_days(const fs::path& notes_dir, const std::set<std::string>& days) {
  // Days that do not read as dates are left out, and the set folds equal ones together.
  std::set<rollup_processor::Date> dates;
  for (const auto& day : days)
    if (auto date = rollup_processor::parse_ymd(day)) dates.insert(*date);
  (void)rollup_processor::reopen_rollups_for_days(notes_dir, dates);
}

nlohmann::ordered_json time_logs_updated_payload(const TimeLogsUpdatedEvent& event) {
  using Json = nlohmann::ordered_json;
  // A default-constructed value is JSON null, so an absent field keeps its key.
  const auto text = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(); };
  const auto number = [](std::optional<double> v) { return v && std::isfinite(*v) ? Json(*v) : Json(); };
  // A list of pairs that each begin with a string is read as an object, and the ordered type keeps
  // the pairs as written here.
  return Json{
      {"path", event.path},
      {"file_type", text(event.file_type)},
      {"date", text(event.date)},
      {"hour", event.hour ? Json(*event.hour) : Json()},
      {"client", text(event.client)},
      {"project", text(event.project)},
      {"category", text(event.category)},
      {"tracked_mins", number(event.tracked_mins)},
      {"reported_mins", number(event.reported_mins)},
  };
}

void watch_parsed_time_logs(const fs::path& parsed_dir, PathChannel& inbox, PathChannel& out,
                            ParsedWatchTimes times) {
  // Held until the function returns, as it is what feeds the inbox.
  auto watch = watch_folder_into(parsed_dir, inbox, kLog, "Time logs watcher error");
  if (!watch) return;
  TV_INFO(kLog, "Watching parsed time logs directory: {}", parsed_dir.string());
  QuietPaths pending;
  for (;;) {
    // With nothing pending there is no deadline to look at, so the thread sleeps until a report or
    // the closing; otherwise it wakes after a tick.
    auto got = inbox.receive(pending.empty() ? std::nullopt : std::optional(times.tick));
    // Paths still waiting for their quiet time are dropped here, not sent.
    if (got.status == PathChannel::Status::closed) return;
    if (got.status == PathChannel::Status::path) {
      // A report at 0 s is due at 2 s by default, and another at 1 s moves that to 3 s. Going
      // straight back to the inbox takes in waiting reports before anything is sent.
      pending.touch(std::move(got.path), QuietPaths::Clock::now() + times.quiet);
      continue;
    }
    for (auto& path : pending.take_due(QuietPaths::Clock::now())) (void)out.send(std::move(path));
  }
}

asio::awaitable<void> run_time_logs_watcher(fs::path notes_dir, WorkerEventFn emit,
                                            WorkerOrderedEventFn emit_ordered, RegistryIndexSlotHandle index,
                                            ParsedWatchTimes times) {
  // Made from the caller's executor; the caller waits here until the body on the strand has ended.
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  co_await asio::co_spawn(
      strand,
      watcher_body(std::move(notes_dir), std::move(emit), std::move(emit_ordered), std::move(index), times),
      asio::use_awaitable);
}

WorkerHandle start_time_logs_watcher(asio::io_context& io, const WorkerContext& context) {
  // The coroutine takes its arguments by value, so its frame keeps nothing that points into the
  // context.
  return spawn_worker_task(io, run_time_logs_watcher(context.notes_dir, context.emit, context.emit_ordered,
                                                     context.registry_index));
}

}  // namespace tavrin::workers
