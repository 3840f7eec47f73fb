// GET /transcriptions over 20,000 voice memos with 1 KiB transcripts each (a reply of about 22
// MB), from 16 callers at once, against its floor: the same 16 callers each reading the same
// rows from the index (the listing's own query, every column read) on a connection of its own.
// Sides alternate, A B A B, --runs times (5 unless given); the ratio of the callers' median
// times is taken within each run, so a slow moment of the shared machine falls on both sides.
// Goals: each reply at most 2x the floor (median of the runs), and the server's resident memory
// at most 100 MB above what it was before the replies. The host's stolen CPU time is printed
// beside the figures (with the load average). Exits 1 over a bound.
//   transcription_list_bench [--runs N] [--callers N] [--memos N]
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "daemon/server/http_server.h"
#include "daemon/state.h"
#include "platform/scratch_dir.h"
#include "services/registry_index/store/registry_index.h"
#include "services/registry_index/store/registry_open.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"
#include "utils/files/service_folders.h"
#include "utils/sqlite/connection.h"

#include "host_load.h"
#include "utils/free_memory.h"

namespace fs = std::filesystem;
using namespace tavrin;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kQuery =
    "SELECT file_path, captured_at, transcription, audio_status, status, voice_source, source_file, "
    "transcript_only, transcription_error, transcription_accepted, duration_secs, title "
    "FROM registry_items WHERE item_type = 'voice_memo' ORDER BY captured_at DESC";

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(2);
}

void exec(utils::sqlite::Connection& db, const std::string& sql) {
  if (auto r = db.exec(sql); !r) die(sql.substr(0, 60) + ": " + r.error().to_string());
}

// 20,000 voice memo rows, each with a transcript of about 1 KiB.
void fill_index(utils::sqlite::Connection& db, int memos) {
  static const char* kWords[] = {"harbour", "walk",   "morning", "coffee", "kids",   "park",  "rain",
                                 "ferry",   "market", "bridge",  "sunset", "garden", "letter"};
  exec(db, "BEGIN");
  auto st = db.prepare(
      "INSERT INTO registry_items (file_path, item_type, captured_at, transcription, audio_status, status, "
      "voice_source, source_file, transcription_accepted, duration_secs, title) "
      "VALUES (?1, 'voice_memo', ?2, ?3, 'done', 'done', 'app_recorded', ?4, 1, ?5, ?6)");
  if (!st) die(st.error().to_string());
  unsigned seed = 7;
  for (int i = 0; i < memos; ++i) {
    std::string text;
    while (text.size() < 1000) {
      seed = seed * 1103515245u + 12345u;
      text += kWords[(seed >> 16) % 13];
      text += ' ';
    }
    const std::string path = "/vault/Registry/me/local/vm/voice/2026/" + std::to_string(i) + ".md";
    (void)st->bind_text(1, path);
    (void)st->bind_int64(2, 1'760'000'000 + (i * 7919) % 20'000'000);
    (void)st->bind_text(3, text);
    (void)st->bind_text(4, "/vault/Media/" + std::to_string(i) + ".wav");
    (void)st->bind_double(5, 30.5 + i % 300);
    (void)st->bind_text(6, "Memo " + std::to_string(i));
    if (auto r = st->run(); !r) die(r.error().to_string());
    st->reset();
  }
  exec(db, "COMMIT");
}

// The floor: the listing's rows read from the index on a connection of the caller's own.
std::size_t read_rows(const fs::path& file) {
  utils::sqlite::OpenOptions read_only;
  read_only.read_only = true;
  auto db = utils::sqlite::Connection::open(file, read_only);
  if (!db) die(db.error().to_string());
  auto st = db->prepare(kQuery);
  if (!st) die(st.error().to_string());
  std::size_t bytes = 0;
  while (true) {
    auto row = st->step();
    if (!row) die(row.error().to_string());
    if (!*row) break;
    for (int c = 0; c < 12; ++c)
      if (auto t = st->text_view(c)) bytes += t->size();
  }
  return bytes;
}

// One GET /transcriptions, its reply read and dropped; the reply's size.
std::size_t get_listing(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) die("connect failed");
  const std::string request = "GET /transcriptions HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nConnection: close\r\n\r\n";
  if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
    die("write failed");
  std::vector<char> buf(256 * 1024);
  std::size_t total = 0;

  std::string tail;
  for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) {
    total += static_cast<std::size_t>(n);
    tail.append(buf.data(), static_cast<std::size_t>(n));
    if (tail.size() > 64) tail.erase(0, tail.size() - 64);
  }
  ::close(fd);
  if (tail.find("\"ok\":true}") == std::string::npos) die("the reply did not end as a whole listing");
  return total;
}

// Runs `job` on `callers` threads at once; each caller's time in seconds.
template <class Job>
std::vector<double> at_once(int callers, Job job) {
  std::vector<double> took(static_cast<std::size_t>(callers));
  std::vector<std::thread> threads;
  for (int i = 0; i < callers; ++i)
    threads.emplace_back([&, i] {
      auto t0 = Clock::now();
      job();
      took[static_cast<std::size_t>(i)] = std::chrono::duration<double>(Clock::now() - t0).count();
    });
  for (auto& t : threads) t.join();
  return took;
}

// CPU time this process has used, in seconds (both sides run in it).
double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return secs(u.ru_utime) + secs(u.ru_stime);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

long resident_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
  return 0;
}

void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace

int main(int argc, char** argv) {
  // The service hands freed pages back at once; measured as it runs.
  tavrin::utils::return_free_memory_at_once();
  int runs = 5, callers = 16, memos = 20'000;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    int value = std::atoi(argv[i + 1]);
    if (flag == "--runs") runs = value;
    if (flag == "--callers") callers = value;
    if (flag == "--memos") memos = value;
  }
  log::set_filter("warn");
  auto scratch = platform::ScratchDir::create("transcription-list-bench");
  if (!scratch) die("no scratch folder");
  const fs::path root = scratch->path();
  utils::ScopedServiceFolders folders(utils::service_folders_under(root / "data", root / "cfg"));
  fs::create_directories(root / "vault" / "Registry");
  const fs::path db_file = root / "index.sqlite";
  auto opened = services::open_registry_database(root / "vault" / "Registry", db_file);
  if (!opened) die(opened.error().to_string());
  auto index = std::make_shared<services::RegistryIndex>(std::move(*opened));
  {
    auto lock = index->lock();
    fill_index(lock.db(), memos);
  }

  utils::Runtime rt;
  auto state = daemon::daemon_state_new();
  utils::block_on(rt, state->registry_index->set(index));
  auto served = daemon::server::serve_http_api(rt.io(), state, 0);
  if (!served) die(served.error().to_string());
  const std::uint16_t port = served->port;
  const std::size_t reply_size = get_listing(port);
  read_rows(db_file);

  std::vector<double> ratios;
  long worst_growth = 0;
  double floor_last = 0, reply_last = 0;
  bench::HostLoad host;
  for (int run = 0; run < runs; ++run) {
    double cpu0 = cpu_seconds();
    const double floor = median(at_once(callers, [&] { read_rows(db_file); }));
    const double floor_cpu = (cpu_seconds() - cpu0) / callers;
    const long before = resident_kib("VmRSS:");
    reset_peak();
    cpu0 = cpu_seconds();
    const double reply = median(at_once(callers, [&] { get_listing(port); }));
    const double reply_cpu = (cpu_seconds() - cpu0) / callers;
    std::printf("  cpu per caller: floor %.3f s, reply and its reading %.3f s\n", floor_cpu, reply_cpu);
    worst_growth = std::max(worst_growth, resident_kib("VmHWM:") - before);
    ratios.push_back(reply / floor);
    floor_last = floor;
    reply_last = reply;
    std::printf("run %d: floor %.3f s, reply %.3f s per caller, %.2fx\n", run + 1, floor, reply,
                reply / floor);
  }
  const double ratio = median(ratios);
  const bool time_met = ratio <= 2.0;
  const bool memory_met = worst_growth <= 100 * 1024;
  std::printf(
      "GET /transcriptions, %d memos (%zu bytes), %d callers: median %.2fx the index read (goal 2x) %s; "
      "last run %.3f s against %.3f s; memory at most %ld KiB above before (goal 100 MB) %s\n",
      memos, reply_size, callers, ratio, time_met ? "met" : "MISSED", reply_last, floor_last, worst_growth,
      memory_met ? "met" : "MISSED");
  std::printf("%s\n", host.text().c_str());
  served->task->abort();
  return time_met && memory_met ? 0 : 1;
}
