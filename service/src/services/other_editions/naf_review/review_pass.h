// The pre-send review pass: before the person approves a growth record that leaves the vault
// (a message, listing, post, campaign, booking or CRM write), one read-only agent turn that did
// not write it re-reads the map and the other side, checks the outgoing words and answers what
// it checked and what it doubts; the review is written into the record.
//
// Records that must not be sent at all get no agent turn: their result is a blocked one.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "decisions/using_the_app/edition.h"
#include "services/other_editions/naf_review/review_command.h"

namespace tavrin::services {

struct ReviewPassOptions {
  ReviewEngineFacts engines;
  // The agent turn and everything it started are ended after this long.
  std::chrono::milliseconds time_limit = std::chrono::seconds(900);
  decisions::Edition edition = decisions::kThisEdition;
};

// The two review prompts as the agent reads them: a message to a party, and a listing, post or
// campaign for an asset. Each value goes in as it stands, braces and all.
std::string message_review_prompt(std::string_view record, std::string_view party_file,
                                  std::string_view map_dir, std::string_view moves, std::string_view today);
std::string listing_review_prompt(std::string_view record, std::string_view asset_file,
                                  std::string_view channel, std::string_view map_dir, std::string_view today);

// Runs the pass on the record at the vault-relative `record` path and answers its JSON result
// (keys sorted): {"blocked": reason, "status": "blocked"}, or the finished review with
// `blocked` null, `card_note`, `checked`, `doubts`, `reviewed_at`, `status` ("ok" or "doubts")
// and `words`. Each failure is one error whose outermost message names it, causes inside.
// Blocking for up to the time limit: run it on the blocking pool. Two passes on one record in
// this process run one after the other.
Result<std::string> review_pass_run(const std::filesystem::path& vault, std::string_view record,
                                    const ReviewPassOptions& options = {});

}  // namespace tavrin::services
