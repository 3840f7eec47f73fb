// Test helpers of the period close: a temporary vault with its Notes/bookkeeping folder, the
// frontmatter of a written file as our reader and as PyYAML read it, and the text forms the
// close writes.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "services/period_close/period_close_files.h"
#include "services/vault_layout/vault_structure_test_util.h"
#include "testing/pyyaml.h"

namespace tavrin::services::period_close::test_support {

// UTC, "+00:00", and no fraction or 3, 6 or 9 digits.
inline bool is_close_time(const std::string& text) {
  static const std::regex form(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");
  return std::regex_match(text, form);
}

class BookkeepingVault : public services::testing::TempVault {
 public:
  // The keys of the file's frontmatter in file order, as our reader sees them.
  std::vector<std::string> keys(const std::string& rel) const {
    std::vector<std::string> out;
    const codec::YamlMapping m = read_period_close_run_file(*this / rel);
    for (const auto& e : m.entries())
      if (auto* k = e.key.get<std::string>()) out.push_back(*k);
    return out;
  }
  // The text under `key` as our reader sees it, "<none>" when it is not a text.
  std::string text(const std::string& rel, std::string_view key) const {
    const codec::YamlMapping m = read_period_close_run_file(*this / rel);
    const std::string* v = frontmatter_string(m, key);
    return v ? *v : "<none>";
  }
  // PyYAML reads the file's frontmatter as a mapping whose values are all texts, keys in the
  // same order as ours. Skipped quietly where python3 has no PyYAML.
  void expect_pyyaml_texts(const std::string& rel) const {
    const auto theirs = ::tavrin::testing::pyyaml_frontmatter(*this / rel);
    if (theirs.is_discarded()) return;
    ASSERT_TRUE(theirs.is_object()) << rel << ": " << theirs.dump();
    std::vector<std::string> their_keys;
    for (auto it = theirs.begin(); it != theirs.end(); ++it) {
      their_keys.push_back(it.key());
      EXPECT_TRUE(it.value().is_string()) << rel << ": " << it.key() << " = " << it.value().dump();
      EXPECT_EQ(it.value(), text(rel, it.key())) << rel << ": " << it.key();
    }
    auto ours = keys(rel);
    std::ranges::sort(ours);
    EXPECT_EQ(their_keys, ours) << rel;
  }
};

}  // namespace tavrin::services::period_close::test_support
