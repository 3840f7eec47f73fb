// The question card and bill files an answer from the app rewrites: read beneath the vault
// through no link, and written together in the order that never leaves the person's OK standing
// beside another answer. The inbox's answers and the pay control both go through these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "client/person_answers.h"
#include "decisions/question_cards/question_cards.h"
#include "desktop/vault_file_write.h"

namespace tavrin::desktop::card_files {

// A question card or a bill is a short note; anything far larger is not one.
inline constexpr std::size_t kCardReadLimit = std::size_t{1} << 20;

struct FoundCard {
  std::filesystem::path relative;  // below the vault
  std::string text;
  decisions::QuestionCard card;
};

// One path part a card may name: not blank, not "." or "..", no separator, no control byte (a
// NUL would cut the path short).
bool plain_name(std::string_view name);

// The first card of `questions` in listing order whose slug is `slug`: ".md" regular files read
// beneath the vault (a link, a FIFO or a huge file is passed over) that read as cards.
Result<FoundCard> find_card(const std::filesystem::path& vault, const std::filesystem::path& questions,
                            std::string_view slug);

// The card in the file named `file` of `questions`, read as find_card reads one: the card the
// person sees is the file the inbox drew, whichever other file holds its slug.
Result<FoundCard> card_by_file(const std::filesystem::path& vault, const std::filesystem::path& questions,
                               std::string_view file);

// A bill file of the vault as it was and as an answer rewrites it.
struct BillChange {
  std::filesystem::path relative;
  std::string before;
  std::string after;
};

bool is_payment_card(const decisions::QuestionCard& card);

// The bill file (below the vault) a payment card is `about`, read; or why there is none to use.
struct NamedBill {
  std::string about;
  std::filesystem::path relative;
  std::string text;
};
std::variant<NamedBill, std::string> bill_named_by(const std::filesystem::path& vault,
                                                   const FoundCard& found);

// The file name (within `questions`) of the payment card about the household's own bill `bill`
// whose pay control the bill's page offers, so an answer in words leaves the OK within reach: the
// card the person last answered (latest `answered_at`, compared byte by byte, the app's record
// of their word matching it), else the newest open card about it that the inbox draws. Never a
// card dated after now, one a round answered, or one the inbox does not draw. None without one.
std::optional<std::string> payment_card_about(const std::filesystem::path& vault,
                                              const std::filesystem::path& questions, std::string_view bill);

// The person's word recorded where no round writes, before the card says it, over the card as it
// was read for the answer: the service hands a card to a round as the person's only when the two
// agree and the card still reads that way.
Result<void> record_persons_word(const std::filesystem::path& vault, const FoundCard& card,
                                 client::PersonAct act, std::string_view words);

// Takes the person's OK off a bill: the stamp it carries recorded as spent first (so that its old
// text put back cannot make it valid again), then the bill's new text written; answers the stamps
// spent. A failed write gives them back and writes nothing.
Result<std::vector<std::string>> write_withdrawn_bill(const std::filesystem::path& vault,
                                                      const BillChange& withdrawal,
                                                      const VaultRename& rename);

// Writes the card's new text together with the change of its bill, in the order that never
// leaves an OK standing beside an answer that is not the pay answer: an OK taken back goes
// before the card (its stamp spent first), an OK given after it. A failed write puts back what
// was already written.
Result<void> write_card_and_bill(const std::filesystem::path& vault, const FoundCard& card,
                                 std::string_view card_text, const std::optional<BillChange>& withdrawal,
                                 const std::optional<BillChange>& ok, const VaultRename& rename);

// How many cards of `questions` the inbox lists as open.
std::uint64_t open_card_count(const std::filesystem::path& questions);

}  // namespace tavrin::desktop::card_files
