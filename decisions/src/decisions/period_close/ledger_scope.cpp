/*
 * Picks the lines of a period to list, and turns a line's free-text source into a fixed kind and
 * then into a phrase. Listing takes two passes: the first gathers the lines in scope and the
 * documents and photos of the transactions among them, the second drops other lines pointing at
 * one of those. For the source, an asking status wins outright; after that, substrings are tried
 * in a fixed order and the first match decides.
 */
#include "decisions/period_close/ledger_scope.h"

#include <algorithm>

#include "text/case.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

// Matches substrings, not whole words, and is case-sensitive, so callers pass lower-cased text.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::ranges::any_of(words,
                             [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

}  // namespace

std::string_view trimmed_field(const std::optional<std::string>& value) {
  return value ? text::trim(*value) : std::string_view();
}

bool is_deliverable_line(const std::vector<MaterialLine>& lines, std::size_t index) {
  return index < lines.size() && lines[index].kind == "deliverable";
}

bool line_in_scope(const std::vector<MaterialLine>& lines, std::size_t index) {
  if (index >= lines.size() || is_deliverable_line(lines, index)) return false;
  // A line with no status is in scope; the comparison is exact, without trimming or case folding.
  const auto& status = lines[index].status;
  return !(status && (*status == "excluded" || *status == "candidate"));
}

std::vector<std::size_t> lines_in_scope(const std::vector<MaterialLine>& lines) {
  std::vector<std::size_t> in_scope;
  std::vector<std::string> documents;
  std::vector<std::string> photos;
  // This pass must finish before any line is dropped, because a receipt can stand ahead of its
  // transaction in the list.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!line_in_scope(lines, i)) continue;
    in_scope.push_back(i);
    if (lines[i].kind != "transaction") continue;
    if (const auto path = trimmed_field(lines[i].receipt_path); !path.empty()) documents.emplace_back(path);
    if (const auto photo = trimmed_field(lines[i].photo_uuid); !photo.empty()) photos.emplace_back(photo);
  }
  std::vector<std::size_t> out;
  for (std::size_t i : in_scope) {
    const std::string_view path = trimmed_field(lines[i].receipt_path);
    const std::string_view photo = trimmed_field(lines[i].photo_uuid);
    const bool shown_on_transaction =
        (!path.empty() && std::ranges::find(documents, path) != documents.end()) ||
        (!photo.empty() && std::ranges::find(photos, photo) != photos.end());
    // Transactions stay even when two of them share a document; only the other kinds give way.
    if (lines[i].kind == "transaction" || !shown_on_transaction) out.push_back(i);
  }
  return out;
}

bool is_asking_status(const std::optional<std::string>& status) {
  if (!status) return false;
  const std::string word = text::to_lower(text::trim(*status));
  return word == "asking" || word == "ask";
}

EvidenceSource evidence_source(const std::optional<std::string>& source,
                               const std::optional<std::string>& status) {
  using Kind = EvidenceSource::Kind;
  if (is_asking_status(status)) return {Kind::login, {}};
  const std::string written(trimmed_field(source));
  if (written.empty()) return {Kind::nothing, {}};
  const std::string lower = text::to_lower(written);
  // The order settles sources that match several tests: "Card statement" is card because that test
  // precedes "statement", and "Photos from the mail" is photos.
  if (contains_any(lower, {"photo"})) return {Kind::photos, {}};
  if (contains_any(lower, {"gmail", "mail", "inbox"})) return {Kind::mail, {}};
  if (contains_any(lower, {"card"})) return {Kind::card, {}};
  if (contains_any(lower, {"bank", "statement"})) return {Kind::bank, {}};
  if (contains_any(lower, {"you said", "your answer"})) return {Kind::you_said, {}};
  if (contains_any(lower, {"login", "sign in"})) return {Kind::login, {}};
  // Keeps the original capitals, since this text is shown to the reader as it is.
  return {Kind::other, written};
}

std::optional<std::string> evidence_source_phrase(const EvidenceSource& source) {
  using Kind = EvidenceSource::Kind;
  switch (source.kind) {
    case Kind::photos:
      return "your photos";
    case Kind::mail:
      return "your mail";
    case Kind::card:
      return "from your card";
    case Kind::bank:
      return "from your bank";
    case Kind::login:
      return "behind a login";
    case Kind::nothing:
      return std::nullopt;
    case Kind::you_said:
      return "you told me";
    case Kind::other:
      break;
  }
  const std::string_view other = text::trim(source.other);
  if (other.empty()) return std::nullopt;
  return std::string(other);
}

}  // namespace tavrin::decisions
