#include "services/round_take/take_notices.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>

#include "base/log.h"
#include "codec/describe.h"
#include "codec/json_read.h"
#include "codec/json_write.h"
#include "platform/file_beneath.h"
#include "services/round_take/take_records.h"
#include "utils/files/atomic_write.h"
#include "utils/files/beneath.h"

namespace tavrin::services::round_take {

template <class V>
void describe(V& v, TakeNotice& r) {
  using codec::field;
  v.record("TakeNotice");
  v(field("session", r.session));
  v(field("kind", r.kind));
  v(field("paths", r.paths).or_default());
  v(field("count", r.count).or_default());
  v(field("reason", r.reason).or_default());
  v(field("at", r.at));
}

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLog = "tavrin::services::round_take::notices";
constexpr std::size_t kNoticesKept = 20;
constexpr std::size_t kNoticePaths = 100;
// 100 paths of at most 4096 bytes each, written as JSON.
constexpr std::size_t kNoticeLimit = std::size_t{1} << 20;
constexpr std::string_view kNoticeEnding = ".notice";

struct Notices {
  std::mutex mu;
  fs::path takes;  // empty: in memory only
  std::function<bool(std::string_view)> ours;
  std::vector<TakeNotice> newest_last;  // in memory only
  // Those whose file could not be written (a full runtime folder): held here, shown all the
  // same, and written by a later call once it can be.
  std::vector<TakeNotice> unwritten;
  std::string unwritten_why;
};

Notices& notices() {
  static Notices n;
  return n;
}

bool is_plain_session(std::string_view session) {
  return !session.empty() && session.front() != '.' && session.find('/') == std::string_view::npos &&
         session.find('\0') == std::string_view::npos && session.size() <= 200;
}

bool is_kind(std::string_view kind) {
  return !kind.empty() && kind.size() <= 32 &&
         kind.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") == std::string_view::npos;
}

std::string file_of(const TakeNotice& n) {
  return n.session + "." + n.kind + std::string(kNoticeEnding);
}

// Every notice file in the folder of a session `ours` accepts, read as data (a regular file
// through no link, bounded): one that is not a notice of its own name is left out.
std::vector<TakeNotice> read_notices(const Notices& n) {
  std::vector<TakeNotice> out;
  auto folder = utils::open_beneath(n.takes.parent_path(), n.takes.filename(), O_RDONLY | O_DIRECTORY);
  if (!folder) return out;
  for (const platform::FolderEntry& entry : platform::list_folder(folder->get())) {
    if (entry.type != platform::EntryType::file || !entry.name.ends_with(kNoticeEnding)) continue;
    platform::FileRead read =
        platform::read_file_beneath(folder->get(), entry.name, {.limit = kNoticeLimit, .text = true});
    if (read.fault != platform::FileFault::none) continue;
    auto notice = codec::from_json_text<TakeNotice>(read.bytes);
    if (!notice || !is_plain_session(notice->session) || !is_kind(notice->kind) ||
        file_of(*notice) != entry.name || (n.ours && !n.ours(notice->session)))
      continue;
    out.push_back(std::move(*notice));
  }
  std::sort(out.begin(), out.end(), [](const TakeNotice& a, const TakeNotice& b) { return a.at < b.at; });
  return out;
}

void remove_notice(const Notices& n, const TakeNotice& notice) {
  std::error_code ec;
  fs::remove(n.takes / file_of(notice), ec);
  // The folder goes with its last file, as the records' does.
  (void)::rmdir(n.takes.c_str());
}

bool same_place(const TakeNotice& a, const TakeNotice& b) {
  return a.session == b.session && a.kind == b.kind;
}

// The list the rest works on, newest last, those not yet written among them (each in the place
// of an older one of the same round and kind on disk).
std::vector<TakeNotice> current(const Notices& n) {
  if (n.takes.empty()) return n.newest_last;
  std::vector<TakeNotice> out = read_notices(n);
  for (const TakeNotice& held : n.unwritten) {
    std::erase_if(out, [&](const TakeNotice& o) { return same_place(o, held); });
    out.push_back(held);
  }
  std::sort(out.begin(), out.end(), [](const TakeNotice& a, const TakeNotice& b) { return a.at < b.at; });
  return out;
}

// `drop` says which go.
void remove_where(Notices& n, const std::function<bool(const TakeNotice&)>& drop) {
  if (n.takes.empty()) {
    std::erase_if(n.newest_last, drop);
    return;
  }
  std::erase_if(n.unwritten, drop);
  for (const TakeNotice& notice : read_notices(n))
    if (drop(notice)) remove_notice(n, notice);
}

// Writes `notice` beside the records, the oldest beyond the newest 20 removed. False, with why,
// when it cannot be written.
bool write_notice(Notices& n, const TakeNotice& notice, std::string& why) {
  // Made with the first record or notice; the last one gone takes it along.
  (void)::mkdir(n.takes.c_str(), 0700);
  const std::string text = codec::to_json_text(notice, codec::JsonStyle::pretty) + "\n";
  if (auto written = utils::atomic_write_file_blocking(n.takes / file_of(notice), text, 0600); !written) {
    why = written.error().to_string();
    return false;
  }
  std::vector<TakeNotice> kept = read_notices(n);
  if (kept.size() > kNoticesKept)
    for (std::size_t i = 0; i < kept.size() - kNoticesKept; ++i) remove_notice(n, kept[i]);
  return true;
}

// Those held unwritten, written now where they can be.
void write_held(Notices& n) {
  if (n.takes.empty() || n.unwritten.empty()) return;
  std::vector<TakeNotice> still;
  for (const TakeNotice& notice : n.unwritten)
    if (std::string why; !write_notice(n, notice, why)) {
      n.unwritten_why = std::move(why);
      still.push_back(notice);
    }
  if (still.size() < n.unwritten.size())
    TV_INFO(kLog, "vault-sync: {} notice(s) of rounds' takes held in memory are written now",
            n.unwritten.size() - still.size());
  n.unwritten = std::move(still);
}

}  // namespace

void keep_take_notices_in(fs::path takes, std::function<bool(std::string_view session)> ours) {
  std::lock_guard lock(notices().mu);
  Notices& n = notices();
  n.takes = std::move(takes);
  n.ours = std::move(ours);
  if (n.takes.empty()) return;
  // What was told before (as the records were read back at the start) is kept there too.
  for (TakeNotice& told : std::exchange(n.newest_last, {})) {
    std::erase_if(n.unwritten, [&](const TakeNotice& o) { return same_place(o, told); });
    n.unwritten.push_back(std::move(told));
  }
  write_held(n);
}

void record_take_notice(TakeNotice notice) {
  if (!is_plain_session(notice.session) || !is_kind(notice.kind)) return;
  if (notice.paths.size() > kNoticePaths) notice.paths.resize(kNoticePaths);
  if (notice.count < notice.paths.size()) notice.count = notice.paths.size();
  if (notice.at == 0)
    notice.at =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
  std::lock_guard lock(notices().mu);
  Notices& n = notices();
  if (n.takes.empty()) {
    std::erase_if(n.newest_last,
                  [&](const TakeNotice& o) { return o.session == notice.session && o.kind == notice.kind; });
    n.newest_last.push_back(std::move(notice));
    if (n.newest_last.size() > kNoticesKept)
      n.newest_last.erase(n.newest_last.begin(), n.newest_last.end() - kNoticesKept);
    return;
  }
  write_held(n);
  std::erase_if(n.unwritten, [&](const TakeNotice& o) { return same_place(o, notice); });
  if (std::string why; !write_notice(n, notice, why)) {
    TV_WARN(kLog,
            "vault-sync: a notice of round {} could not be written ({}); it is held in memory, shown, and "
            "written once it can be",
            notice.session, why);
    n.unwritten_why = std::move(why);
    n.unwritten.push_back(std::move(notice));
    if (n.unwritten.size() > kNoticesKept) n.unwritten.erase(n.unwritten.begin());
  }
}

void write_held_take_notices() {
  std::lock_guard lock(notices().mu);
  write_held(notices());
}

std::string unwritten_take_notices() {
  std::lock_guard lock(notices().mu);
  const Notices& n = notices();
  if (n.unwritten.empty()) return {};
  return fmt::format(
      "{} notice(s) of rounds' takes could not be written beside the take records ({}); they are shown "
      "from memory and written once the runtime folder has room again",
      n.unwritten.size(), n.unwritten_why);
}

void forget_take_notices(std::string_view session, std::initializer_list<std::string_view> kinds) {
  std::lock_guard lock(notices().mu);
  remove_where(notices(), [&](const TakeNotice& o) {
    return o.session == session && std::find(kinds.begin(), kinds.end(), o.kind) != kinds.end();
  });
}

std::vector<TakeNotice> take_notices() {
  std::lock_guard lock(notices().mu);
  write_held(notices());
  std::vector<TakeNotice> out = current(notices());
  std::reverse(out.begin(), out.end());
  return out;
}

std::size_t mark_take_notices_seen(const std::vector<TakeNotice>& seen) {
  std::lock_guard lock(notices().mu);
  std::size_t gone = 0;
  std::vector<std::string> released;
  remove_where(notices(), [&](const TakeNotice& o) {
    const bool is_seen = std::any_of(seen.begin(), seen.end(), [&](const TakeNotice& s) {
      return s.session == o.session && s.kind == o.kind && s.at == o.at;
    });
    gone += is_seen ? 1 : 0;
    if (is_seen && o.kind == "set_aside") released.push_back(o.session);
    return is_seen;
  });
  // The person has seen what was kept of a round whose record was set aside: it may go now, as
  // the notice said (the session sweeper removes it with the rest of what is left over).
  if (!notices().takes.empty())
    for (const std::string& session : released)
      if (remove_set_aside_take_records(notices().takes, session) > 0)
        TV_INFO(kLog,
                "vault-sync: the person has seen the record of round {} set aside; what was kept of it goes",
                session);
  return gone;
}

void clear_take_notices() {
  std::lock_guard lock(notices().mu);
  remove_where(notices(), [](const TakeNotice&) { return true; });
  notices().unwritten.clear();
}

}  // namespace tavrin::services::round_take
