// One line of a bookkeeping period as the index keeps it (`period_close_materials`): a
// transaction, statement, receipt, invoice or deliverable and what the agent found for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavrin::decisions {

struct MaterialLine {
  std::string line_key;
  std::string kind;  // "transaction", "statement", "receipt", "invoice" or "deliverable"
  std::int64_t sort_order = 0;
  std::optional<double> amount;
  std::optional<std::string> date;  // YYYY-MM-DD
  std::optional<std::string> vendor;
  std::optional<std::string> label;
  std::optional<std::string> currency;
  std::optional<std::string> status;
  std::optional<std::string> why;
  std::optional<std::string> source;  // how the line was learned: "OP statement", "Gmail receipt"
  std::optional<std::string> staged_as;
  std::optional<std::string> receipt_path;
  std::optional<std::string> photo_uuid;
  std::optional<std::string> detail;
  bool vendor_file_staged = false;  // a staged file's lower-cased name holds the vendor's first word
};

}  // namespace tavrin::decisions
