// The texts of the round trigger: the status line of a period's run file, the instruction a
// new round gets from the person's note, and the replies the trigger answers, one per outcome.
// Pure text rules.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tavrin::daemon::dreamer_trigger {

// Who wrote a note: the person (a call that carried the person's token, so the app's) or an
// agent's round, whose own words never reach another round as the person's.
enum class NoteAuthor { person, round };

// What a note becomes in an agent's input: the person's after kNotePrefix, a round's after
// kRoundNotePrefix.
inline constexpr std::string_view kNotePrefix = "[Note from the user] ";
inline constexpr std::string_view kRoundNotePrefix = "[Note from an agent round, not from the user] ";
std::string note_for_agent(std::string_view note, NoteAuthor author);
// "the person's note" or "an agent round's note", as the log names it.
std::string_view note_owner(NoteAuthor author);
// How replies and the log name a note that went into a round's input.
inline constexpr std::string_view kTypedInto = "typed into";

// The value of the first line longer than six characters that starts with "status:" (each
// leading "status:" removed, then trimmed); none without such a line.
std::optional<std::string> run_status_line(std::string_view text);

// A new round's instruction from a note, after the trimmed brief when one is given and not
// blank: the person's note is their instruction for the run, a round's is only its suggestion.
std::string compose_note_instruction(const std::optional<std::string>& brief, std::string_view note,
                                     NoteAuthor author);

// " for map `<map>`", or nothing without a map.
std::string for_map_phrase(const std::optional<std::string>& map);

// The round a reply speaks of.
struct TriggerScope {
  std::string cadence;
  std::optional<std::string> map;
};

// The trigger's replies: `ok`, `cadence`, `map` (null without one), `outcome`, the text under
// `message` (or `error` when not ok) and, where a session is named, `session`.
nlohmann::json started_reply(const TriggerScope& scope, bool with_note);
nlohmann::json starting_reply(const TriggerScope& scope, bool with_note);
nlohmann::json not_started_reply(const TriggerScope& scope, std::string_view error);
nlohmann::json already_running_reply(const TriggerScope& scope, std::string_view session);
// A round another request had just started took the note.
nlohmann::json raced_delivery_reply(const TriggerScope& scope, std::string_view session);
nlohmann::json delivered_reply(const TriggerScope& scope, std::string_view session);
// `error` is the typing failure's whole chain.
nlohmann::json not_delivered_reply(const TriggerScope& scope, std::string_view session,
                                   std::string_view error);
nlohmann::json held_reply(const TriggerScope& scope, std::string_view session);

}  // namespace tavrin::daemon::dreamer_trigger
