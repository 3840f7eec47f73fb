// The page commands around the person's acceptance of the agent terms: whether a sheet must be
// shown (at a login card, at the close of set-up, on the consent banner), the recording of the
// answers in the vault's acceptance file, and the fixed words of the first-close notice.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "decisions/agent_acceptance/record.h"
#include "desktop/dispatcher.h"

namespace tavrin::decisions {
struct AcceptanceSheet;
}

namespace tavrin::desktop {

// The current vault's acceptance file.
std::filesystem::path acceptance_file_path();

// Records an acceptance for the default trigger (an earlier acceptance stands), then reads the
// file back: true when it holds an acceptance time, false when it does not read back. Fails with
// the writer's "could not make …" or "could not record it in …".
Result<bool> accept_terms_for_close();

// Records the answer to one question that asked for the acceptance: an acceptance with `slug`
// as its trigger (and the question, when its text is given), or `slug` on the declined list.
// True when the record read back holds the acceptance, or lists the slug as declined; fails
// with the writer's texts or "it did not read back".
Result<bool> record_acceptance_answer(const std::string& slug,
                                      const std::optional<std::string>& question_text, bool accept);

// The sheet as the pages read it: keys sorted, `url` null for a term without a link.
nlohmann::json consent_payload_json(const decisions::AcceptanceSheet& sheet);

enum class AcceptanceDecision { proceed, present, withheld };
std::string_view acceptance_decision_word(AcceptanceDecision decision);
// No record: present; an accepted one: proceed; else withheld when the trigger (the default one
// when none) is among the declined ones, compared byte for byte, and present otherwise.
AcceptanceDecision acceptance_decision(const std::optional<std::string>& trigger,
                                       const std::optional<decisions::AcceptanceRecord>& record);

// The banner's reply for a GET /consent answer (none when the service gave none): "null" unless
// it says the acceptance is required and not yet answered.
std::string consent_banner_json(const std::optional<std::string>& consent_reply,
                                const std::optional<std::string>& locale);

// acceptance_answer, acceptance_accept_for_close, acceptance_for, acceptance_before_close,
// consent_banner, consent_banner_answer and close_notice.
const CommandTable& acceptance_command_table();

}  // namespace tavrin::desktop
