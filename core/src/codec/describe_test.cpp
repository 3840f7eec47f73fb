/*
 * Checks the description layer on a small enum and record: counting a record's fields, asking
 * single fields about their policies, and turning enum values into words and back. The codec's
 * templates find describe_enum and describe by argument-dependent lookup, which is why both stand
 * in namespace demo beside the types they describe.
 */
#include "codec/describe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace demo {

enum class Backend { ollama, swiftlm };
constexpr auto describe_enum(Backend) {
  using tavrin::codec::EnumWord;
  return std::array{EnumWord<Backend>{Backend::ollama, "ollama"},
                    EnumWord<Backend>{Backend::swiftlm, "swiftlm"}};
}

struct Asks {
  bool silenced = false;
  std::optional<std::string> at;
  std::vector<std::string> tags;
  int retries = 0;
};

template <class V>
void describe(V& v, Asks& r) {
  v.record("Asks");
  v(tavrin::codec::field("silenced", r.silenced).or_default());
  v(tavrin::codec::field("at", r.at).alias("silenced_at").skip_if_none());
  v(tavrin::codec::field("tags", r.tags).skip_if_empty());
  // A missing key reads as 3, while a fresh Asks holds 0 from the member initialiser.
  v(tavrin::codec::field("retries", r.retries).or_default([] { return 3; }));
}

}  // namespace demo

namespace tavrin::codec {
namespace {

TEST(DescribeTest, ProbeCountsFieldsAndNamesRecord) {
  auto p = probe_record<demo::Asks>();
  EXPECT_EQ(p.name, "Asks");
  EXPECT_EQ(p.fields, 4u);
}

TEST(DescribeTest, FieldPoliciesAnswerForReadersAndWriters) {
  demo::Asks a;
  auto at = field("at", a.at).alias("silenced_at").skip_if_none();
  EXPECT_TRUE(at.may_be_absent());
  EXPECT_TRUE(at.matches("silenced_at"));
  EXPECT_FALSE(at.matches("silenced"));
  EXPECT_TRUE(at.skipped());
  // The field points at a.at, so skipped() follows a change made after the field was built.
  a.at = "x";
  EXPECT_FALSE(at.skipped());

  auto tags = field("tags", a.tags).skip_if_empty();
  // Leaving out an empty list is a rule for writers only; readers still require the key.
  EXPECT_FALSE(tags.may_be_absent());
  EXPECT_TRUE(tags.skipped());

  auto retries = field("retries", a.retries).or_default([] { return 3; });
  EXPECT_EQ(retries.absent_value(), 3);
}

TEST(DescribeTest, EnumWordsRoundTrip) {
  EXPECT_EQ(enum_word(demo::Backend::swiftlm), "swiftlm");
  EXPECT_EQ(enum_from_word<demo::Backend>("ollama"), demo::Backend::ollama);
  EXPECT_FALSE(enum_from_word<demo::Backend>("Ollama").has_value());
}

}  // namespace
}  // namespace tavrin::codec
