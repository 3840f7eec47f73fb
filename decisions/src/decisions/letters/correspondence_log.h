// The period's correspondence with the accountant, `accountant-correspondence.md`: a title line,
// then one entry per exchange, "## <kind> · <RFC 3339 time>", a blank line and the entry's text.
// The service appends the entries; these readers show them and tell whether a reply is awaited.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::decisions {

struct CorrespondenceEntry {
  std::string kind;                 // the heading before the first " · "
  std::optional<std::string> when;  // the heading after it, trimmed; none without the separator
  std::string text;                 // trimmed, never empty
  friend bool operator==(const CorrespondenceEntry&, const CorrespondenceEntry&) = default;
};

enum class CorrespondenceSpeaker { other = 0, user = 1, exchange = 2 };

// The entries in file order; title lines ("# ") and entries without text are left out.
std::vector<CorrespondenceEntry> parse_correspondence_log(std::string_view text);

// The part before the first " · ", or the whole kind.
std::string correspondence_kind_part(std::string_view kind);

// The kind speaks of a reply, "from accountant" or "received".
bool correspondence_is_reply(std::string_view kind);

// Not a reply, and the kind holds "sent".
bool correspondence_entry_is_sent(std::string_view kind);

CorrespondenceSpeaker correspondence_speaker(std::string_view kind);

// Whether the latest exchange (reply or sent entry) is a sent one: the person waits for a reply.
bool correspondence_last_sent(const std::vector<CorrespondenceEntry>& entries);

// A one-line summary of an entry: its leading quote, else its first paragraph, without list or
// heading markers and emphasis.
std::string correspondence_entry_body(std::string_view text);

// "5 May": the UTC day of an RFC 3339 time; none for a text that is no such time.
std::optional<std::string> correspondence_when_label(std::string_view when);

// "<who> hasn't said <what> arrived."
std::string not_arrived_line(std::string_view who, std::string_view what);

}  // namespace tavrin::decisions
