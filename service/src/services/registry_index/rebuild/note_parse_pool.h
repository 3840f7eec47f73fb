// The full rebuild's lister and parse pool: the notes are listed on a thread of their own and
// parsed in chunks by worker threads as the listing finds them, at most a bounded window ahead
// of the insert, which takes the chunks in listing order. The workers are threads of the run's
// own rather than the service's blocking pool: they keep off the inserting thread's core at a
// lower priority, and the inserting thread waits on them, which a pool busy with other work
// would turn into a stall.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "services/registry_index/rebuild/full_rebuild.h"
#include "services/registry_index/rebuild/rebuild_threads.h"
#include "services/registry_index/store/item_row.h"
#include "services/registry_index/store/note_file.h"

namespace tavrin::services {

// Notes that fail to parse are logged one by one up to this many; the rest are counted.
inline constexpr int kLoggedParseFailures = 20;

using RowSlots = std::vector<std::optional<RegistryItemRow>>;

// A run of notes in listing order. Its notes are taken one at a time, so the inserting thread can
// join a worker on the chunk it needs next instead of waiting for that worker alone.
struct ParseChunk {
  std::vector<std::string> files;  // the chunk's notes in listing order
  std::size_t visual_files = 0;    // how many of them, the first ones, are photo/media notes
  RowSlots rows;                   // one per note: its row, or none where none could be built
  std::once_flag rows_made;
  std::atomic<std::size_t> next_file{0}, files_done{0};
  std::atomic<bool> ready{false};  // every note's row is built or has failed
};

// The chunks in listing order, in blocks that never move once made: the lister appends, and any
// thread reads a chunk the lister has published, without a lock.
class ChunkTable {
 public:
  static constexpr std::size_t kBlockChunks = 1024, kBlocks = std::size_t{1} << 16;

  ChunkTable() : blocks_(new std::atomic<ParseChunk*>[kBlocks]()) {}
  ~ChunkTable() {
    for (std::size_t b = 0; b < kBlocks && blocks_[b].load(std::memory_order_relaxed); ++b)
      delete[] blocks_[b].load(std::memory_order_relaxed);
  }
  ChunkTable(const ChunkTable&) = delete;
  ChunkTable& operator=(const ChunkTable&) = delete;

  // Chunk `c`, once it has been made.
  ParseChunk& operator[](std::size_t c) const {
    return blocks_[c / kBlockChunks].load(std::memory_order_acquire)[c % kBlockChunks];
  }
  // The lister's next chunk, or none when the table is full (over eight billion notes).
  ParseChunk* make(std::size_t c) {
    const std::size_t b = c / kBlockChunks;
    if (b >= kBlocks) return nullptr;
    if (c % kBlockChunks == 0) blocks_[b].store(new ParseChunk[kBlockChunks], std::memory_order_release);
    return &(*this)[c];
  }

 private:
  std::unique_ptr<std::atomic<ParseChunk*>[]> blocks_;
};

// Lists the notes of `visual` (photo/media) and then `voice` folders and parses them in chunks on
// worker threads; the lister and the workers start with the object and are joined by join() or
// the destructor. Each chunk is flagged ready when its rows are built; parse reports come from
// the workers, held back until the listing has counted the notes. The inserting thread takes no
// lock a worker holds: a worker at its niceness, put off its core while holding one, would hold
// up the insert.
class ChunkedParse {
 public:
  ChunkedParse(std::vector<std::filesystem::path> visual, std::vector<std::filesystem::path> voice,
               const IndexProgress& progress, OtherCores cores, const RebuildSettings& settings);
  // An insert that ends early leaves workers waiting for it: let them go before they are joined.
  ~ChunkedParse();
  ChunkedParse(const ChunkedParse&) = delete;
  ChunkedParse& operator=(const ChunkedParse&) = delete;

  // Chunk `c` once the listing has filled it, waiting for it; none when the listing ended before it.
  ParseChunk* listed(std::size_t c);
  // Every note is listed and every chunk's rows are built; after true, the totals may be read.
  bool all_parsed() const;
  std::size_t visual_rows() const { return visual_rows_; }
  std::size_t voice_rows() const { return voice_rows_; }
  int failures() const { return failed_; }
  // Once the insert has taken every chunk.
  void join();
  // On the inserting thread, for the chunk it needs next: parses its notes that no worker has
  // taken yet. The workers yield to the other load, so on a busy machine they may be slow to
  // finish a chunk; this thread then parses rather than waits.
  void parse_here(std::size_t c) { parse_chunk(c, insert_reader_); }
  // The insert is done with the chunk it took last: a worker may claim one more. Its rows and
  // names are left to the worker that parses the chunk the parse-ahead window later, which frees them,
  // so the inserting thread seldom frees the rows' texts.
  void taken();

 private:
  // Marks the listing ended in `published_`, whose other bits count the chunks listed so far.
  static constexpr std::size_t kDone = std::size_t{1} << (std::numeric_limits<std::size_t>::digits - 1);
  static constexpr std::uint32_t kNoChunk = std::numeric_limits<std::uint32_t>::max();

  void list(const std::vector<std::filesystem::path>& visual,
            const std::vector<std::filesystem::path>& voice);
  void publish();
  void work();
  // The next chunk in listing order once it is within the parse-ahead window, or kNoChunk when
  // the run is over.
  std::uint32_t claim();
  void end_claims();
  // Parses chunk c's notes not yet taken, one at a time, alongside any other thread doing so.
  void parse_chunk(std::size_t c, NoteFolderReader& reader);
  // Under reports_mutex_, once total_ is known.
  void report_parsed(std::size_t done);

  const IndexProgress& progress_;
  const OtherCores cores_;
  const std::size_t chunk_files_;
  const std::uint32_t ahead_;
  const int niceness_;
  ChunkTable chunks_;
  std::vector<std::string> pending_;
  std::size_t pending_visual_ = 0;
  bool overflowed_ = false;
  std::atomic<std::size_t> published_{0};
  std::atomic<std::size_t> processed_{0}, chunks_done_{0};
  std::atomic<std::size_t> visual_rows_{0}, voice_rows_{0};
  // The parse-ahead window: workers claim chunks in order, up to ahead_ past the ones
  // the insert has taken. Counts of 32 bits, so a wait is one futex.
  std::atomic<std::uint32_t> next_chunk_{0}, taken_{0};
  std::atomic<bool> claims_ended_{false};
  std::atomic<int> failed_{0};
  std::mutex reports_mutex_;
  std::optional<std::size_t> total_;  // the notes listed, once the listing ends
  std::size_t flushed_ = 0;           // parse reports up to here were made when the listing ended
  NoteFolderReader insert_reader_;
  std::vector<std::jthread> pool_;
  std::jthread lister_;  // last, so it is joined first
};

}  // namespace tavrin::services
