// The gates that stop a review of an outgoing card before it starts: what kind of card it is,
// whom or what it is for, and whether that party may be written to or that asset may be
// drafted. Each takes texts and an analysed map and gives a sentence for the person or agent
// when the review must not go ahead; none writes anything.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "decisions/other_editions/naf_records/map_analysis.h"

namespace tavrin::decisions {

// The cards that are reviewed before they leave the vault, by their `record` value.
enum class ReviewRecordKind { none, draft, booking, crm_write };

// `record` compared exactly with "draft", "booking" and "crm_write"; anything else is none.
ReviewRecordKind review_record_kind(std::string_view text);

// Whom or what a card is for: a party (a message) or an asset (a listing, post or campaign).
struct RecordSubject {
  enum class Kind { party, asset };
  Kind kind = Kind::party;
  std::string slug;  // the value as read
  friend bool operator==(const RecordSubject&, const RecordSubject&) = default;
};

// The card's `party` or `asset`, whichever of the two is not blank; the sentence to show when
// it names neither or both.
Result<RecordSubject> record_subject(std::string_view text);

// Why a message to `party` must not go out on `today` (YYYY-MM-DD); none when it may.
std::optional<std::string> check_message_party(const MapAnalysis& analysis, std::string_view party,
                                               std::string_view today);

// Why a first touch to `party` must wait for its business case; none otherwise, also for a
// party that is not on the map.
std::optional<std::string> check_first_touch(const MapAnalysis& analysis, std::string_view party);

// The organisation a party belongs to, for the opt-out check against the company data.
struct PartyOrganisation {
  std::string name;
  std::optional<std::string> domain;
  std::optional<std::string> market;
  std::optional<std::string> registry_id;
  friend bool operator==(const PartyOrganisation&, const PartyOrganisation&) = default;
};

// The party's who record when it is an organisation, else the organisation it names; none
// without one, or when that organisation has neither a domain nor a market and registry id.
std::optional<PartyOrganisation> party_organisation(const MapAnalysis& analysis, std::string_view party);

// Why the draft `text` for `asset` must not be reviewed on `today`: a wrong channel, an asset
// that is missing or already live, or a campaign whose keys are not in order. None when it
// may.
std::optional<std::string> check_asset_draft(const MapAnalysis& analysis, std::string_view text,
                                             std::string_view asset, std::string_view today);

// The text trimmed, read as a decimal number; none when it does not read.
std::optional<double> parse_positive_number(std::string_view text);

}  // namespace tavrin::decisions
