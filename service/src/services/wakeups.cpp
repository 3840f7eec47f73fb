#include "services/wakeups.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/atomic_file.h"
#include "services/dreamer_cadence.h"
#include "services/wakeup_files.h"
#include "text/case.h"
#include "text/trim.h"
#include "text/truncate.h"
#include "time/minute_text.h"
#include "time/strftime.h"
#include "time/strptime.h"
#include "utils/files/atomic_write.h"
#include "utils/files/beneath.h"
#include "utils/files/file_io.h"
#include "utils/files/io_error.h"
#include "utils/files/paths.h"

namespace tavrin::services {

namespace fs = std::filesystem;

namespace {

std::optional<WakeupRepeat> repeat_from_words(std::string_view given) {
  const std::string words = text::ascii_lower(text::trim(given));
  struct Words {
    std::string_view text;
    WakeupRepeat repeat;
  };
  static constexpr Words kWords[] = {
      {"", WakeupRepeat::once},
      {"no", WakeupRepeat::once},
      {"once", WakeupRepeat::once},
      {"none", WakeupRepeat::once},
      {"day", WakeupRepeat::daily},
      {"daily", WakeupRepeat::daily},
      {"every day", WakeupRepeat::daily},
      {"week", WakeupRepeat::weekly},
      {"weekly", WakeupRepeat::weekly},
      {"every week", WakeupRepeat::weekly},
      {"month", WakeupRepeat::monthly},
      {"monthly", WakeupRepeat::monthly},
      {"every month", WakeupRepeat::monthly},
  };
  for (const auto& w : kWords)
    if (w.text == words) return w.repeat;
  return std::nullopt;
}

// A time to the minute, or a date alone, which wakes at 09:00.
std::optional<timefmt::DateTime> wake_time(std::string_view given) {
  const std::string_view at = text::trim(given);
  if (auto minute = timefmt::parse_minute_text(at)) return *minute;
  if (auto date = timefmt::parse_date(at, "%Y-%m-%d")) return timefmt::DateTime{*date, 9, 0};
  return std::nullopt;
}

bool map_name_allowed(std::string_view map, const std::vector<std::string>& known_maps) {
  if (map.find('/') != std::string_view::npos || map.find('\\') != std::string_view::npos ||
      map.starts_with('.'))
    return false;
  return std::find(known_maps.begin(), known_maps.end(), map) != known_maps.end();
}

std::optional<timefmt::DateTime> days_later(timefmt::DateTime at, int days) {
  const auto date = timefmt::date_from_days(timefmt::days_since_epoch(at.date) + days);
  if (!date) return std::nullopt;
  at.date = *date;
  return at;
}

// The same day and clock time a calendar month on, or the month's last day when it is shorter.
std::optional<timefmt::DateTime> month_later(timefmt::DateTime at) {
  int year = at.date.year, month = at.date.month + 1;
  if (month > 12) {
    month = 1;
    if (++year > timefmt::kMaxYear) return std::nullopt;
  }
  at.date = {year, month, std::min(at.date.day, timefmt::days_in_month(year, month))};
  return at;
}

std::optional<timefmt::DateTime> occurrence_after(const timefmt::DateTime& at, WakeupRepeat repeat) {
  switch (repeat) {
    case WakeupRepeat::daily:
      return days_later(at, 1);
    case WakeupRepeat::weekly:
      return days_later(at, 7);
    case WakeupRepeat::monthly:
      return month_later(at);
    case WakeupRepeat::once:
      break;
  }
  return std::nullopt;
}

Error not_a_wakeup_id(std::string_view id) {
  return Error("`" + std::string(id) + "` is not a wake-up id");
}

std::string file_name_of(std::string_view id) {
  return std::string(id) + ".json";
}

// Whether the written file may stand where another stood: over it, only in its place while it
// is still there, or only where there is none yet.
enum class Placing { always, while_present, only_new };

// Writes the wake-up to a temporary file of this writer's own (two writers of one id, in this
// process or another, never meet in it; one a kill leaves is swept at the next start) and puts
// it in place as "<id>.json". With `while_present` the move is an exchange with the existing
// file, so a file removed meanwhile is not brought back; with `only_new` a file found there
// first stays. The answer is then false. Every step works inside the opened folder, so no link
// carries a write outside.
Result<bool> place_wakeup_file(const fs::path& vault, const Wakeup& wakeup, Placing placing) {
  if (!is_wakeup_id(wakeup.id)) return fail(not_a_wakeup_id(wakeup.id));
  const fs::path folder = wakeups_folder(vault);
  auto dir = utils::open_folder_guarded(folder, true);
  if (!dir) return fail(dir.error().flattened("could not make " + folder.string()));
  // Opened for reading too, so the folder itself is flushed once a file is put in it.
  const utils::OwnedFd readable(::openat(dir->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!readable) return fail(utils::io_error(errno));
  const int dfd = readable.get();
  const std::string target = file_name_of(wakeup.id), tmp = utils::temporary_name_for(target);
  const std::string text = wakeup_json_text(wakeup);

  if (placing != Placing::while_present) {
    bool placed = false;
    const platform::Put put = placing == Placing::only_new ? platform::Put::only_new : platform::Put::replace;
    if (const int err = platform::write_file_atomically_at(dfd, target.c_str(), text, {}, put, &placed);
        err != 0)
      return fail(utils::io_error(err));
    return placed;
  }

  const auto give_up = [&](int err) {
    ::unlinkat(dfd, tmp.c_str(), 0);
    return fail(utils::io_error(err));
  };
  if (const int err = platform::write_new_file_at(dfd, tmp.c_str(), text, {}); err != 0)
    return fail(utils::io_error(err));
  if (::renameat2(dfd, tmp.c_str(), dfd, target.c_str(), RENAME_EXCHANGE) == 0) {
    ::unlinkat(dfd, tmp.c_str(), 0);  // now the old contents
    return true;
  }
  if (errno == ENOENT) {
    ::unlinkat(dfd, tmp.c_str(), 0);
    return false;
  }
  if (errno != EINVAL) return give_up(errno);
  // A file system without exchange: look, then move, which leaves only a short window open.
  struct stat st {};
  if (::fstatat(dfd, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    ::unlinkat(dfd, tmp.c_str(), 0);
    return false;
  }
  if (::renameat(dfd, tmp.c_str(), dfd, target.c_str()) != 0) return give_up(errno);
  return true;
}

// Removes "<id>.json" within the folder; a file already gone counts as removed when
// `gone_is_done` is set.
Result<> remove_wakeup_file(const fs::path& vault, std::string_view id, bool gone_is_done) {
  if (!is_wakeup_id(id)) return fail(not_a_wakeup_id(id));
  auto dir = utils::open_folder_guarded(wakeups_folder(vault), false);
  if (!dir) {
    if (gone_is_done && dir.error().is(ErrorKind::not_found)) return {};
    return fail(std::move(dir.error()));
  }
  if (::unlinkat(dir->get(), file_name_of(id).c_str(), 0) != 0 && !(gone_is_done && errno == ENOENT))
    return fail(utils::io_error(errno));
  return {};
}

}  // namespace

fs::path wakeups_folder(const fs::path& vault) {
  return utils::vault_brand_dot_dir(vault) / "wakeups";
}

std::optional<fs::path> wakeup_file_path(const fs::path& vault, std::string_view id) {
  if (!is_wakeup_id(id)) return std::nullopt;
  return wakeups_folder(vault) / file_name_of(id);
}

Result<Wakeup> create_wakeup(const fs::path& vault, std::string_view own_round, const WakeupRequest& request,
                             const timefmt::DateTime& now, const std::vector<std::string>& known_maps) {
  const auto at = wake_time(request.at);
  if (!at)
    return fail("`at: " + std::string(request.at) +
                "` is not a local time like 2026-11-02T09:00 (or a date, which wakes at 09:00)");
  const auto repeat = repeat_from_words(request.repeat);
  if (!repeat) return fail("`repeat: " + std::string(request.repeat) + "` is once, daily, weekly or monthly");

  const std::string_view cadence = text::trim(request.cadence);
  if (!cadence.empty() && !parse_cadence(cadence))
    return fail("`cadence: " + std::string(cadence) + "` is not a round this app runs");

  std::optional<std::string> map;
  if (request.map && !text::trim(*request.map).empty()) {
    const std::string_view name = text::trim(*request.map);
    if (!map_name_allowed(name, known_maps)) return fail("no map `" + std::string(name) + "` in this vault");
    map = std::string(name);
  }

  const std::string_view instruction = text::trim(request.instruction);
  if (instruction.empty())
    return fail("a wake-up needs the words the round wakes up to: what to do, and why");
  if (text::char_count(instruction) > kWakeupInstructionLimit)
    return fail("the instruction is over " + std::to_string(kWakeupInstructionLimit) +
                " characters: write the detail into the vault and say where");

  Wakeup wakeup;
  wakeup.at = WakeupTime{*at};
  wakeup.repeat = *repeat;
  wakeup.cadence = cadence.empty() ? std::string(own_round) : text::ascii_lower(cadence);
  wakeup.map = std::move(map);
  wakeup.instruction = std::string(instruction);
  wakeup.created_at = timefmt::minute_text(now);
  if (request.created_by && !text::trim(*request.created_by).empty())
    wakeup.created_by = std::string(text::trim(*request.created_by));

  // The first free number: a look skips the taken ones, and the file is placed only where none
  // stands yet, so a caller that took the number meanwhile keeps it and this one tries the next.
  const std::string stamp = timefmt::format(now, "%Y%m%d-%H%M%S");
  for (std::uint64_t n = 1;; ++n) {
    wakeup.id = "w-" + stamp + "-" + std::to_string(n);
    const auto path = wakeup_file_path(vault, wakeup.id);
    if (!path) return fail(not_a_wakeup_id(wakeup.id));
    if (utils::file_io::entry_exists(*path)) continue;
    auto placed = place_wakeup_file(vault, wakeup, Placing::only_new);
    if (!placed) return fail(std::move(placed.error()));
    if (*placed) return wakeup;
  }
}

std::vector<Wakeup> load_wakeups(const fs::path& vault) {
  std::vector<Wakeup> wakeups = read_wakeup_files(wakeups_folder(vault));
  std::stable_sort(wakeups.begin(), wakeups.end(), [](const Wakeup& a, const Wakeup& b) {
    if (a.at.wall != b.at.wall) return a.at.wall < b.at.wall;
    return a.id < b.id;
  });
  return wakeups;
}

Result<> save_wakeup(const fs::path& vault, const Wakeup& wakeup) {
  auto placed = place_wakeup_file(vault, wakeup, Placing::always);
  if (!placed) return fail(std::move(placed.error()));
  return {};
}

Result<Wakeup> delete_wakeup(const fs::path& vault, std::string_view id) {
  for (Wakeup& wakeup : load_wakeups(vault)) {
    if (wakeup.id != id) continue;
    if (auto removed = remove_wakeup_file(vault, wakeup.id, false); !removed)
      return fail(removed.error().flattened("could not remove `" + wakeup.id + "`"));
    return std::move(wakeup);
  }
  return fail("no wake-up `" + std::string(id) + "` on this PC");
}

Result<> record_wakeup_fired(const fs::path& vault, const Wakeup& wakeup, const timefmt::DateTime& now) {
  // A wake-up cancelled while its round started is already where firing would leave it.
  if (wakeup.repeat == WakeupRepeat::once) return remove_wakeup_file(vault, wakeup.id, true);
  std::optional<timefmt::DateTime> next = occurrence_after(wakeup.at.wall, wakeup.repeat);
  while (next && *next <= now) next = occurrence_after(*next, wakeup.repeat);
  if (!next) return remove_wakeup_file(vault, wakeup.id, true);

  Wakeup moved = wakeup;
  moved.at = WakeupTime{*next};
  moved.last_fired = WakeupTime{now};
  auto placed = place_wakeup_file(vault, moved, Placing::while_present);
  if (!placed) return fail(std::move(placed.error()));
  return {};
}

std::string wakeup_brief(const Wakeup& wakeup) {
  std::string brief =
      "**You were woken by a scheduled wake-up** (`" + wakeup.id + "`, set " + wakeup.created_at;
  if (wakeup.created_by) brief += " by " + *wakeup.created_by;
  brief += ", for " + timefmt::minute_text(wakeup.at.wall) + ").";
  if (wakeup.repeat != WakeupRepeat::once)
    brief += " It repeats " + std::string(codec::enum_word(wakeup.repeat)) +
             "; `tool schedule_round action=cancel id=" + wakeup.id + "` stops it.";
  brief += " Do this first:\n\n" + wakeup.instruction;
  return brief;
}

}  // namespace tavrin::services
