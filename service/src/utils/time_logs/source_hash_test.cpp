#include "utils/time_logs/source_hash.h"

#include <gtest/gtest.h>

namespace tavrin::time_logs {
namespace {

TEST(SourceHash, MatchesTheEditorPluginsHash) {
  struct Case {
    std::string_view text;
    const char* hash;
  };
  for (const auto& c : std::vector<Case>{
           {"", "45h"},
           {"abc", "3772q3"},
           {"a", "3t3a"},
           {"\xc3\xa9", "3t72"},           // é: one unit
           {"\xe2\x82\xacuro", "vjugl5"},  // €: one unit of three bytes
           {"\xf0\x9f\x98\x80", "4lyxu"},  // U+1F600: two surrogate units, two steps
           {"start 2024-01-15 09:00\n10:30, did X\n", "hblhae"},
           {"hello world, this is a longer text", "nqh4tq"},  // wraps below zero: |h| is written
       }) {
    EXPECT_EQ(source_hash(c.text), c.hash) << c.text;
  }
}

}  // namespace
}  // namespace tavrin::time_logs
