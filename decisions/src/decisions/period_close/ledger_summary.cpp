#include "decisions/period_close/ledger_summary.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <utility>

#include "decisions/period_close/ledger_scope.h"
#include "text/case.h"
#include "text/char_class.h"
#include "text/number_text.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

namespace fs = std::filesystem;
using State = LineBacking::State;

constexpr std::array<std::string_view, 13> kDocumentExtensions = {
    "pdf", "csv", "xlsx", "xls", "heic", "jpg", "jpeg", "png", "txt", "doc", "docx", "pages", "numbers"};

LineBacking working_on_it(const std::optional<std::string>& detail) {
  std::string text(trimmed_field(detail));
  return {State::working, text.empty() ? "working on it" : std::move(text)};
}

LineBacking found(const std::optional<std::string>& kind, const std::optional<std::string>& receipt_path) {
  const std::string_view k = kind ? std::string_view(*kind) : std::string_view();
  if (k == "statement" || k == "invoice" || k == "receipt") return {State::found, std::string(k)};
  const bool pdf = text::to_lower(trimmed_field(receipt_path)).ends_with(".pdf");
  return {State::found, pdf ? "invoice" : "receipt"};
}

std::string_view without_trailing_separators(std::string_view folder) {
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.remove_suffix(1);
  return folder;
}

std::string joined(std::string_view folder, std::string_view rest) {
  return std::string(without_trailing_separators(folder)) + "/" + std::string(rest);
}

bool is_absolute_reference(std::string_view path) {
  const bool drive = path.size() >= 3 && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') &&
                     path[1] == ':' && (path[2] == '/' || path[2] == '\\');
  return drive || path.starts_with("\\\\") || path.starts_with('/');
}

// The candidate with its links resolved, when it is a regular file inside one of the folders.
std::optional<std::string> contained_file(const std::string& candidate, std::string_view vault_folder,
                                          std::string_view home_folder) {
  std::error_code ec;
  const fs::path real = fs::canonical(candidate, ec);
  if (ec || !fs::is_regular_file(real, ec)) return std::nullopt;
  for (std::string_view root : {vault_folder, home_folder}) {
    if (without_trailing_separators(root).empty()) continue;
    const fs::path real_root = fs::canonical(std::string(root), ec);
    if (ec) continue;
    const auto [end, at] = std::ranges::mismatch(real_root, real);
    if (end == real_root.end() && at != real.end()) return candidate;
  }
  return std::nullopt;
}

}  // namespace

LineBacking line_backing_state(const std::optional<std::string>& kind,
                               const std::optional<std::string>& status,
                               const std::optional<std::string>& detail,
                               const std::optional<std::string>& receipt_path, const BackingFacts& facts) {
  const bool blocked = facts.could_not_look && !facts.has_receipt;
  if (!status) return blocked ? LineBacking{State::blocked, "couldn't look"} : working_on_it(detail);
  const std::string& s = *status;
  if (s == "none_issued") return {State::settled, "none issued"};
  if (s == "ask") return {State::asking, "asking you"};
  if (blocked) return {State::blocked, "couldn't look"};
  if (s == "pending" || s == "skeleton") return working_on_it(detail);
  if (s == "collecting")
    return facts.agent_may_be_working ? working_on_it(detail) : LineBacking{State::working, "interrupted"};
  if (facts.has_amount) {
    if (facts.has_receipt) return found(kind, receipt_path);
    return {State::working, facts.period_open ? "still looking" : "no receipt"};
  }
  if (s == "matched" && facts.has_receipt) return found(kind, receipt_path);
  return {State::working, facts.period_open ? "still looking" : "no transaction"};
}

std::string format_line_amount(double amount, bool plus_sign, std::string_view group_separator,
                               std::string_view decimal_separator) {
  const std::string fixed = text::fixed_text(amount < 0 ? -amount : amount, 2);
  const auto point = fixed.find('.');
  const std::string whole = fixed.substr(0, point);
  const std::string decimals = point == std::string::npos ? "00" : fixed.substr(point + 1);
  std::string out = plus_sign && amount > 0 ? "+" : "";
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) out += group_separator;
    out += whole[i];
  }
  return out + std::string(decimal_separator) + decimals;
}

std::optional<std::string> period_year_prefix(std::string_view period) {
  if (period.size() < 4 || !std::ranges::all_of(period.substr(0, 4), text::is_ascii_digit))
    return std::nullopt;
  return std::string(period.substr(0, 4));
}

std::string date_label_in_year(std::string_view date, const std::optional<std::string>& year) {
  const auto first = date.find('-');
  const auto second = first == std::string_view::npos ? first : date.find('-', first + 1);
  if (second == std::string_view::npos || date.find('-', second + 1) != std::string_view::npos)
    return std::string(date);
  const std::string_view head = date.substr(0, first);
  if (head.size() != 4 || !std::ranges::all_of(head, text::is_ascii_digit)) return std::string(date);
  if (year && *year != head) return std::string(date);
  return std::string(date.substr(first + 1));
}

std::optional<std::string> resolve_line_document(std::string_view reference, std::string_view vault_folder,
                                                 std::string_view notes_folder,
                                                 std::string_view period_folder,
                                                 std::string_view home_folder) {
  const std::string_view trimmed = text::trim(reference);
  if (trimmed.empty()) return std::nullopt;
  const auto slash = trimmed.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  std::string extension(name.substr(dot + 1));
  std::ranges::transform(extension, extension.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  if (std::ranges::find(kDocumentExtensions, extension) == kDocumentExtensions.end()) return std::nullopt;
  // A network share is never opened on an agent's word.
  if (trimmed.starts_with("\\\\") || trimmed.starts_with("//")) return std::nullopt;

  const auto contained = [&](const std::string& candidate) {
    return contained_file(candidate, vault_folder, home_folder);
  };
  if (!home_folder.empty() && trimmed.starts_with('~')) {
    std::string_view rest = trimmed.substr(1);
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    return contained_file(joined(home_folder, rest), {}, home_folder);
  }
  if (is_absolute_reference(trimmed)) return contained(std::string(trimmed));
  const std::pair<std::string_view, std::string> candidates[] = {
      {vault_folder, joined(vault_folder, trimmed)},
      {notes_folder, joined(notes_folder, trimmed)},
      {period_folder, joined(period_folder, trimmed)},
      {period_folder, joined(joined(period_folder, "attachments-to-send"), name)},
      {period_folder, joined(period_folder, name)},
  };
  for (const auto& [folder, candidate] : candidates)
    if (!without_trailing_separators(folder).empty())
      if (auto file = contained(candidate)) return file;
  return std::nullopt;
}

}  // namespace tavrin::decisions
