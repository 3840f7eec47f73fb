// The line items of a period's material: one Markdown file per line (a bank transaction, a
// statement, a receipt, an invoice, a row of the deliverables checklist) in the period folder's
// "items", written by the slug of its line key, and the check that warns of a near-duplicate.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tavrin::services::period_close {

// What a caller gives for one line; an absent field leaves the stored key as it is.
struct MaterialLine {
  std::optional<std::string> period;
  std::optional<std::string> kind;
  std::optional<std::int64_t> sort_order;
  std::optional<std::string> date;
  std::optional<std::string> vendor;
  std::optional<double> amount;
  std::optional<std::string> currency;
  std::optional<std::string> category;
  std::optional<std::string> receipt_path;
  std::optional<std::string> staged_as;
  std::optional<std::string> confidence;
  std::optional<std::string> status;
  std::optional<std::string> question_slug;
  std::optional<std::string> why;
  std::optional<std::string> photo_uuid;
  std::optional<std::string> label;
  std::optional<std::string> source;
  std::optional<std::string> detail;
  std::optional<std::string> instrument;
  std::optional<std::string> allocation;
};

// The file-name part of a staged path: trimmed, trailing "/" and "\" removed, the part after the
// last of them; the value as given when that part is empty.
std::string staged_file_name(std::string_view staged_as);

// <period folder>/items/<slugify_ascii(line_key)>.md.
std::filesystem::path material_line_path(const std::filesystem::path& vault,
                                         const std::optional<std::string>& books, std::string_view period,
                                         std::string_view line_key);

// Writes the line's keys into its file, in the fixed key order for a new file, keeping the
// places of keys the file holds and keys it does not name; `status` defaults to "skeleton";
// `updated_at` is refreshed. The old body is replaced by the fixed line. `period` may be the
// "unfiled" label. Gives the file's path.
Result<std::filesystem::path> upsert_period_close_materials(const std::filesystem::path& vault,
                                                            const std::optional<std::string>& books,
                                                            std::string_view period,
                                                            std::string_view line_key,
                                                            const MaterialLine& line);

// The line keys of the unnamed set's lines of `period` that look like copies of this one: the
// same date text and an amount within 0.005, neither a deliverable nor excluded. In folder
// listing order; empty without a date or an amount. Never fails.
std::vector<std::string> find_possible_duplicate_lines(const std::filesystem::path& vault,
                                                       std::string_view period, std::string_view line_key,
                                                       const std::optional<std::string>& date,
                                                       std::optional<double> amount);

}  // namespace tavrin::services::period_close
