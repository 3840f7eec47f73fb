// The on-disk record of the rounds whose commits the service is to take (round_repository.h):
// one file per watched session in the "takes" folder beside the session files (".takes"),
// written atomically, so that a service stopped or killed at any point finds at its next start
// every round it watched and every take it had begun, and finishes or undoes the take. The
// same folder holds each take's staging of the round's objects ("<session>.objects"), so that
// a dead take's is found and removed. The folder is shared by every vault's service of this
// login: each record names its vault.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tavrin::services::vault {

// How far a take had come: "objects" (the round's objects being written into the vault's),
// "merged" (the commit the branch is to move to made: `new_head`), "branch-moved" (the branch
// moved from `old_head` to `new_head`; the index may not have followed).
struct TakeStep {
  std::string step;
  std::optional<std::string> old_head;  // none: the branch was unborn
  std::string new_head;
  std::string branch;
  friend bool operator==(const TakeStep&, const TakeStep&) = default;
};

struct TakeRecord {
  std::string session;
  std::filesystem::path vault;  // absolute
  std::string repository;       // "<session>.git", beside the takes folder
  std::int64_t started_at = 0;
  std::string state = "watched";  // "watched" | "taking" | "untaken"
  std::string reason;             // untaken: why, in words for the person
  // Where the round began (round_repository.h RoundStart).
  std::string branch;
  std::optional<std::string> base;
  std::optional<TakeStep> take;  // state "taking"
  friend bool operator==(const TakeRecord&, const TakeRecord&) = default;
};

// "<session files>/.takes" for the session files folder `files`: made (0700) with the first
// record written, removed with the last one.
std::filesystem::path takes_folder(const std::filesystem::path& files);

// Writes `record` as "<takes>/<session>.json": a temporary file, synced, renamed over.
Result<void> write_take_record(const std::filesystem::path& takes, const TakeRecord& record);

// The record of `session`, read as data (a regular file through no link, bounded); none when
// there is none or it is not one (a torn or foreign file).
std::optional<TakeRecord> read_take_record(const std::filesystem::path& takes, std::string_view session);

// Every record in the folder, in name order.
std::vector<TakeRecord> read_take_records(const std::filesystem::path& takes);

// Whether a record of `session` is there, whatever it holds.
bool has_take_record(const std::filesystem::path& takes, std::string_view session);

// The record and the staging folder of `session` removed.
void remove_take_record(const std::filesystem::path& takes, std::string_view session);

// "<takes>/<session>.objects": where a take stages the round's objects.
std::filesystem::path take_staging_folder(const std::filesystem::path& takes, std::string_view session);

}  // namespace tavrin::services::vault
