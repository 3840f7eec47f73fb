/*
 * Turns two lists of folders into parsed rows, handed over in chunks numbered in listing order.
 * The lister thread fills chunks and counts them in `published_`; workers draw numbers through
 * claim(), wait in listed() until that chunk exists, then parse it. The inserting thread waits in
 * the same listed(), may help through parse_chunk(), and calls taken() to move the window that
 * claim() checks. Names and rows pass between threads through atomics with release and acquire
 * order.
 */
#include "services/registry_index/rebuild/note_parse_pool.h"

#include <fmt/format.h>

#include <sys/resource.h>
#include <unistd.h>

#include <functional>
#include <utility>

#include "base/log.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "text/utf8.h"

namespace tavrin::services {

namespace {
constexpr std::string_view kParseLog = "tavrin::services::registry_index";
}  // namespace

ChunkedParse::ChunkedParse(std::vector<std::filesystem::path> visual,
                           std::vector<std::filesystem::path> voice, const IndexProgress& progress,
                           OtherCores cores, const RebuildSettings& settings)
    : progress_(progress),
      cores_(cores),
      chunk_files_(std::max<std::size_t>(settings.chunk_files, 1)),
      ahead_(std::max<std::uint32_t>(settings.parse_ahead_chunks, 1)),
      niceness_(settings.parse_niceness) {
  // The cores but the inserting thread's, less one for the search rows' thread.
  const unsigned workers =
      settings.parse_workers > 0 ? settings.parse_workers : std::max(2u, cores.count()) - 1;
  // Without a configured number, a count of 8 cores gives 7 workers and a count of 1 still gives
  // one. Workers may start before the lister, as they sleep in listed() until their chunk appears.
  for (unsigned t = 0; t < workers; ++t) pool_.emplace_back([this] { work(); });
  lister_ = std::jthread([this, visual = std::move(visual), voice = std::move(voice)] {
    cores_.keep_to();
    list(visual, voice);
  });
}

ChunkedParse::~ChunkedParse() {
  end_claims();
  lister_ = {};  // its end of listing lets the workers waiting for notes go
}

// The count is tested before the end mark, so chunks already published are still returned once the
// listing has ended. wait(s) sleeps only while the value is still s, so a publish between load and
// wait is not missed.
ParseChunk* ChunkedParse::listed(std::size_t c) {
  for (auto s = published_.load(std::memory_order_acquire);; s = published_.load(std::memory_order_acquire)) {
    if (c < (s & ~kDone)) return &chunks_[c];
    if (s & kDone) return nullptr;
    published_.wait(s, std::memory_order_acquire);
  }
}

// The counts alone can agree while the listing still runs, say 3 listed and 3 parsed, so the end
// mark is needed too.
bool ChunkedParse::all_parsed() const {
  const auto s = published_.load(std::memory_order_acquire);
  return (s & kDone) && chunks_done_.load(std::memory_order_acquire) == (s & ~kDone);
}

void ChunkedParse::join() {
  lister_ = {};
  end_claims();
  pool_.clear();
}

void ChunkedParse::taken() {
  taken_.fetch_add(1, std::memory_order_release);
  taken_.notify_one();
}

void ChunkedParse::list(const std::vector<std::filesystem::path>& visual,
                        const std::vector<std::filesystem::path>& voice) {
  std::size_t total = 0, visual_total = 0;
  bool in_visual = true;
  const std::function<void(std::string &&)> found = [&](std::string&& path) {
    pending_.push_back(std::move(path));
    if (in_visual) ++pending_visual_;
    ++total;
    if (pending_.size() == chunk_files_) publish();
  };
  // One folder that cannot be listed costs its own notes only, not its whole note folder.
  const std::function<void(const std::string&, const Error&)> skipped = [](const std::string& dir,
                                                                           const Error& e) {
    TV_WARN(kParseLog, "Skipped folder {}: {}", text::utf8_lossy(dir), e.to_string());
  };
  for (const auto& d : visual) walk_markdown_paths(d, found, skipped);
  visual_total = total;
  in_visual = false;
  for (const auto& d : voice) walk_markdown_paths(d, found, skipped);
  // An empty chunk must not be published: `ready` is set only by finishing a note, so a wait on it
  // would never end.
  if (!pending_.empty()) publish();
  {
    std::lock_guard lock(reports_mutex_);
    total_ = total;
    if (progress_) progress_(5, fmt::format("Found {} files to index", total));
    TV_INFO(kParseLog, "Found {} photo/media files and {} voice files to index", visual_total,
            total - visual_total);
    // If 12,000 notes are parsed by now, this reports 5,000 and 10,000; `flushed_` then stops a
    // worker still waiting for the mutex from repeating either.
    if (progress_)
      for (std::size_t done = 5000; done <= processed_.load(); done += 5000) report_parsed(flushed_ = done);
  }
  published_.fetch_or(kDone, std::memory_order_release);
  published_.notify_all();
}

void ChunkedParse::publish() {
  const std::size_t c = published_.load(std::memory_order_relaxed);
  ParseChunk* chunk = chunks_.make(c);
  if (!chunk) {  // beyond what the table holds: the notes past it are not indexed
    if (!overflowed_)
      TV_WARN(kParseLog, "Too many notes to index: the notes after the first {} are left out",
              c * chunk_files_);
    overflowed_ = true;
    pending_.clear();
    pending_visual_ = 0;
    return;
  }
  chunk->files = std::move(pending_);
  chunk->visual_files = pending_visual_;
  pending_ = {};
  pending_.reserve(chunk_files_);
  pending_visual_ = 0;
  // Raised only after the chunk's fields are filled, so a thread that sees the new count also sees
  // the names.
  published_.fetch_add(1, std::memory_order_release);
  published_.notify_all();
}

void ChunkedParse::work() {
  cores_.keep_to();
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()),
                      ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())) + niceness_);
  NoteFolderReader reader;
  for (std::uint32_t c = claim(); c != kNoChunk; c = claim()) {
    // Numbers can be claimed ahead of the listing, so one may lie past its end; any later number
    // would too, so the worker stops.
    if (!listed(c)) return;
    parse_chunk(c, reader);
  }
}

std::uint32_t ChunkedParse::claim() {
  for (;;) {
    if (claims_ended_.load(std::memory_order_acquire)) return kNoChunk;
    const std::uint32_t t = taken_.load(std::memory_order_acquire);
    std::uint32_t c = next_chunk_.load(std::memory_order_relaxed);
    // With `ahead_` 4 and 10 chunks taken, chunk 13 may be claimed but 14 must wait. A failed
    // exchange reloads c, so the window is tested again.
    while (c < t + ahead_ && c != kNoChunk)
      if (next_chunk_.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel)) return c;
    taken_.wait(t, std::memory_order_acquire);
  }
}

void ChunkedParse::end_claims() {
  claims_ended_.store(true, std::memory_order_release);
  taken_.fetch_add(1, std::memory_order_release);
  taken_.notify_all();
}

void ChunkedParse::parse_chunk(std::size_t c, NoteFolderReader& reader) {
  ParseChunk& chunk = chunks_[c];
  // Several threads may arrive here; call_once has the slots in place before any of them writes
  // one. With `ahead_` 4, chunk 10 reuses the row buffer of chunk 6.
  std::call_once(chunk.rows_made, [&] {
    // A chunk is claimed only once the insert is done with the one this far before it.
    if (c >= ahead_) {
      ParseChunk& done = chunks_[c - ahead_];
      chunk.rows = std::move(done.rows);
      done.files = {};
    }
    chunk.rows.clear();
    chunk.rows.resize(chunk.files.size());
  });
  const auto count = chunk.files.size();
  for (std::size_t i = chunk.next_file++; i < count; i = chunk.next_file++) {
    const auto& file = chunk.files[i];
    auto row = build_item_row(file, reader);
    const auto done = ++processed_;
    if (done % 5000 == 0 && progress_) {
      std::lock_guard lock(reports_mutex_);
      if (total_ && done > flushed_) report_parsed(done);
    }
    if (row) {
      ++(i < chunk.visual_files ? visual_rows_ : voice_rows_);
      chunk.rows[i] = std::move(*row);
    } else if (++failed_ <= kLoggedParseFailures) {
      TV_WARN(kParseLog, "Failed to parse {}: {}", text::utf8_lossy(file), row.error().to_string());
    }
    // The thread that finishes the last note, not the one that took it, marks the chunk ready;
    // failed notes count too.
    if (chunk.files_done.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
      chunk.ready.store(true, std::memory_order_release);
      chunk.ready.notify_all();
      chunks_done_.fetch_add(1, std::memory_order_release);
    }
  }
}

// Parsing spans 5 to 35 percent: 5,000 of 20,000 notes gives 12, rounded down.
void ChunkedParse::report_parsed(std::size_t done) {
  progress_(static_cast<unsigned>(5 + done * 30 / std::max<std::size_t>(*total_, 1)),
            fmt::format("Parsing files... ({}/{})", done, *total_));
}

}  // namespace tavrin::services
