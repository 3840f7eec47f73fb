#include "workers/reconciler/rollup_locks.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <system_error>

#include "base/log.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "text/frontmatter_split.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"
#include "workers/reconciler_frontmatter.h"

namespace tavrin::workers::reconciler {
namespace {

constexpr std::string_view kLog = "tavrin::workers::reconciler";

// An optional "+" or "-", then at least one decimal digit and nothing else, within 64 bits.
std::optional<std::int64_t> parse_lock_seconds(std::string_view text) {
  std::string_view digits = text.starts_with('+') || text.starts_with('-') ? text.substr(1) : text;
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  // from_chars reads a "-" itself (so the lowest value still fits) but not a "+".
  if (text.starts_with('+')) text.remove_prefix(1);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The note's text with the new frontmatter in front of the closing fence line as it stood, so
// the body after it stays byte for byte.
std::string with_frontmatter(std::string_view text, const text::FrontmatterSpan& span,
                             std::string_view yaml) {
  std::string out;
  out.reserve(yaml.size() + (text.size() - span.close) + 4);
  out += "---\n";
  out += yaml;
  out += text.substr(span.close);
  return out;
}

// One note. Errors end the pass; everything that only skips the note is logged here.
Result<> reconcile_rollup_note(const std::filesystem::path& note, SweepCounters& counters,
                               const WorkerEventFn& emit, std::int64_t now_unix) {
  ++counters.checked;
  const std::string path = note.string();
  auto text = utils::file_io::read_utf8_text(note);
  if (!text) {
    TV_WARN(kLog, "Failed to read rollup {}: {}", path, text.error().to_string());
    return {};
  }
  auto span = text::find_frontmatter(*text);
  if (!span) return {};
  auto record = parse_rollup_lock_view(std::string_view(*text).substr(
      span->frontmatter_begin, span->frontmatter_end - span->frontmatter_begin));
  if (!record) {
    TV_WARN(kLog, "Failed to parse rollup frontmatter {}: {}", path, record.error().to_string());
    return {};
  }
  if (!record->lock || !is_lock_stale(*record->lock, kRollupLockMaxAgeSeconds, now_unix)) return {};
  ++counters.stale_found;
  TV_WARN(kLog, "Found stale lock on rollup {}: {} (resetting to pending)", path, *record->lock);
  clear_stale_lock(*record);
  auto yaml = rollup_lock_view_yaml(*record);
  if (!yaml) return fail(std::move(yaml.error()));
  const std::string updated = with_frontmatter(*text, *span, *yaml);
  // The rollup processor may have taken the note afresh since it was read; writing the stale
  // view over it would undo that.
  auto again = utils::file_io::read_text(note);
  if (!again || *again != *text) {
    TV_INFO(kLog, "Rollup {} changed while its lock was checked; left as it is", path);
    return {};
  }
  if (auto written = utils::atomic_rewrite_file_blocking(note, updated); !written)
    return fail(std::move(written.error()));
  ++counters.reset;
  TV_INFO(kLog, "Reset stale lock on rollup {}", path);
  if (emit) emit("rollup-updated", nlohmann::json(services::path_text(note)));
  return {};
}

}  // namespace

bool is_lock_stale(std::string_view lock, std::int64_t max_age_seconds, std::int64_t now_unix) {
  const auto first = lock.find(':');
  const auto second = first == std::string_view::npos ? first : lock.find(':', first + 1);
  if (second == std::string_view::npos || lock.find(':', second + 1) != std::string_view::npos) {
    TV_WARN(kLog, "Invalid lock format: {}", lock);
    return true;
  }
  const std::string_view field = lock.substr(second + 1);
  const auto taken_at = parse_lock_seconds(field);
  if (!taken_at) {
    TV_WARN(kLog, "Invalid lock timestamp: {}", field);
    return true;
  }
  if (*taken_at > now_unix) {
    TV_WARN(kLog, "Lock timestamp is in the future: {}", lock);
    return true;
  }
  // now - taken_at > max_age, written so that no lock time can overflow it.
  return *taken_at < now_unix - max_age_seconds;
}

Result<> reconcile_rollup_locks(const std::filesystem::path& folder, SweepCounters& counters,
                                const WorkerEventFn& emit, std::int64_t now_unix) {
  std::error_code ec;
  (void)std::filesystem::status(folder, ec);
  if (ec) return {};
  auto notes = services::list_markdown_files(folder);
  if (!notes) return fail(std::move(notes.error()));
  for (const auto& note : *notes)
    if (auto ok = reconcile_rollup_note(note, counters, emit, now_unix); !ok) return ok;
  return {};
}

}  // namespace tavrin::workers::reconciler
