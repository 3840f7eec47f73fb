/*
 * Checks the snapshot's JSON form in both directions through the codec. Reading covers optional
 * and unknown keys, exact error texts with their positions, and the array form; writing covers the
 * full set of keys and a round trip.
 */
#include "services/vault/sync_status_record.h"

#include <gtest/gtest.h>

#include "codec/json_read.h"
#include "codec/json_write.h"

namespace tavrin::services::vault {
namespace {

// Its length of 92 characters is part of the columns expected in the error cases, so editing this
// text shifts them.
constexpr const char* kRepo =
    R"({"branch":"main","remote_url":null,"dirty":1,"ahead":0,"behind":2,"conflicts":0,"head":null})";

// The argument must close the object, and may add further keys before it does.
std::string with_repo(const char* rest) {
  return std::string(R"({"commit_enabled":true,"push_enabled":false,"repo":)") + kRepo + rest;
}

TEST(VaultSyncSnapshotTest, ReadsItsKeys) {
  struct Case {
    std::string json;
    std::optional<std::string> last_error;
  };
  // In the last case "branch" belongs to the nested record and "Last_error" differs in case, so
  // both are skipped as unknown, even though the latter holds a number.
  const Case cases[] = {
      {with_repo("}"), std::nullopt},
      {with_repo(R"(,"last_error":null})"), std::nullopt},
      {with_repo(R"(,"last_error":"boom","branch":"x","Last_error":1})"), "boom"},
  };
  for (const auto& c : cases) {
    auto r = codec::from_json_text<VaultSyncSnapshot>(c.json);
    ASSERT_TRUE(r) << c.json << ": " << r.error().to_string();
    EXPECT_TRUE(r->commit_enabled);
    EXPECT_EQ(r->repo.behind, 2u);
    EXPECT_FALSE(r->last_commit_at || r->last_push_at || r->last_pull_at);
    EXPECT_EQ(r->last_error, c.last_error);
  }
}

TEST(VaultSyncSnapshotTest, ReadErrors) {
  struct Case {
    std::string json;
    std::string error;
  };
  // Columns count from one up to the last character read. For the missing commit_enabled, 28
  // characters precede the nested record, its 92 bring the count to 120, and the closing brace is
  // 121. The duplicate key is reported at its closing quote, 51 + 92 + 1 + 14 = 158, before its
  // value is read.
  const Case cases[] = {
      {R"({"commit_enabled":true,"push_enabled":true})", "missing field `repo` at line 1 column 43"},
      {std::string(R"({"push_enabled":true,"repo":)") + kRepo + "}",
       "missing field `commit_enabled` at line 1 column 121"},
      {with_repo(R"(,"push_enabled":true})"), "duplicate field `push_enabled` at line 1 column 158"},
      {R"({"commit_enabled":"yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 23"},
      {"3", "invalid type: integer `3`, expected struct VaultSyncSnapshot at line 1 column 1"},
      {R"([true,false])",
       "invalid length 2, expected struct VaultSyncSnapshot with 7 elements at line 1 column 12"},
      {R"({"commit_enabled":true,"push_enabled":true,"repo":"r"})",
       "invalid type: string \"r\", expected struct VaultRepoStatus at line 1 column 53"},
  };
  for (const auto& c : cases) {
    auto r = codec::from_json_text<VaultSyncSnapshot>(c.json);
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error().to_string(), c.error) << c.json;
  }
}

TEST(VaultSyncSnapshotTest, WritesEveryKeyWithNulls) {
  VaultSyncSnapshot s;
  s.push_enabled = true;
  s.repo.branch = "main";
  s.last_pull_at = "2026-03-01T10:00:00Z";
  EXPECT_EQ(
      codec::to_json_text(s),
      R"({"commit_enabled":false,"push_enabled":true,"repo":{"branch":"main","remote_url":null,"dirty":0,"ahead":0,)"
      R"("behind":0,"conflicts":0,"head":null},"last_commit_at":null,"last_push_at":null,)"
      R"("last_pull_at":"2026-03-01T10:00:00Z","last_error":null})");
  // Reading the text back must give an equal snapshot, nulls included.
  auto back = codec::from_json_text<VaultSyncSnapshot>(codec::to_json_text(s));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, s);
}

// Elements are matched by position in the order describe lists the fields, so reordering them
// there changes what "c" and "e" mean here.
TEST(VaultSyncSnapshotTest, ArrayFormInFieldOrder) {
  auto r =
      codec::from_json_text<VaultSyncSnapshot>(std::string("[true,true,") + kRepo + R"(,"c",null,null,"e"])");
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->last_commit_at, "c");
  EXPECT_EQ(r->last_error, "e");
}

}  // namespace
}  // namespace tavrin::services::vault
