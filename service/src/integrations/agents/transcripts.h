// What a round's agent last said and did. Each round session gets a small record beside its
// completion sentinel ("<session>.transcript") naming the agent and how its own log is found;
// reading finds that log (Claude Code's session file or the Codex CLI's rollout), reads its tail
// in growing windows and keeps the latest entries per log in a small process-wide cache.
// A round nobody watches writes its log in its own space (services/round_take/round_layer.h),
// read there through its keeper and no link while it lies there; as the space goes after its
// take, the log's last part is kept beside the rounds' layers, out of every sandbox's sight, and
// read from there. Blocking: files only.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/other_editions/naf_review/tool_answer_records.h"

namespace tavrin::integrations::agents {

struct TranscriptRecord {
  std::string engine;  // "claude" or "codex"
  std::optional<std::string> id;
  std::optional<std::int64_t> since;
  std::optional<std::string> path;
  friend bool operator==(const TranscriptRecord&, const TranscriptRecord&) = default;
};

// Compact JSON, keys in the order engine, id, since, path, absent ones left out.
std::string transcript_record_text(const TranscriptRecord& record);
// Strict: `engine` is required, known keys must have their types, a key given twice fails;
// unknown keys are ignored.
std::optional<TranscriptRecord> parse_transcript_record(std::string_view text);

// "<session files folder>/<session>.transcript"; none for a name that cannot be a file name.
std::optional<std::filesystem::path> session_transcript_path(std::string_view session);

// Writes the record through a temporary sibling and a rename; every failure is silent.
void save_transcript_record(std::string_view session, const TranscriptRecord& record);

// The latest (at most five) entries of the session's agent log, oldest first; none when there
// is no usable record or no log is found. A round's: the kept part once its space has gone, else
// its log in its space while that is there (never searched for elsewhere then).
std::optional<std::vector<decisions::Message>> read_session_transcript(std::string_view session);

// Keeps what the ended round `session` left in its log in its space, before that goes: the log's
// last MiB (from a line's start, as far as it had been written; a FIFO, a link or anything but a
// regular file is no log) with its record's engine, as "<rounds' layers>/<session>.transcript"
// (0600), read by read_session_transcript from then on. Nothing when it has no space, record or
// log; a failure to write is logged.
void keep_round_transcript(std::string_view session);

// Removes the transcript kept of `session` in the rounds' layers folder `layers`, if any.
void forget_kept_transcript(const std::filesystem::path& layers, std::string_view session);

// The Codex CLI's rollout that names `session`, searched in the day folders (UTC and local
// dates) of since - 1 day, since and `now`; none when no file or more than one does.
std::optional<std::filesystem::path> find_codex_rollout(const std::filesystem::path& codex_home,
                                                        std::string_view session, std::int64_t since,
                                                        std::int64_t now);

}  // namespace tavrin::integrations::agents
