/*
 * Checks how errors gather context, keep their kind and turn into text. A failure starts in a
 * fail() call or an Error constructor, context() and with_context() put a message in front of the
 * chain, and the tests read it back through to_string(), outermost(), root_cause() and kind(). Two
 * small Result<int> functions stand in for a failing call and the layer above it, and a table
 * drives flattened(), which folds a chain into one message.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

Result<int> parse_port(bool ok) {
  if (!ok) return fail("invalid digit found in string");
  return 8080;
}

Result<int> load_port(bool ok) {
  return with_context(parse_port(ok), "Failed to read port file");
}

TEST(ErrorTest, ChainPrintsOutermostFirstJoinedByColon) {
  auto r = load_port(false);
  ASSERT_FALSE(r.has_value());
  // Adds to the error held inside r, so the checks below read three messages where load_port left
  // two.
  r.error().context("Failed to find running daemon");
  EXPECT_EQ(r.error().to_string(),
            "Failed to find running daemon: Failed to read port file: invalid digit found in string");
  EXPECT_EQ(r.error().outermost(), "Failed to find running daemon");
  EXPECT_EQ(r.error().root_cause(), "invalid digit found in string");
}

TEST(ErrorTest, SuccessPassesThroughContext) {
  auto r = load_port(true);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, 8080);
}

TEST(ErrorTest, EmptyChainPrintsNothing) {
  Error e;
  EXPECT_EQ(e.to_string(), "");
  EXPECT_EQ(e.outermost(), "");
}

TEST(ErrorTest, KindIsSetWhereMadeAndSurvivesContext) {
  Result<int> refused = fail(ErrorKind::refused, "Connection refused");
  auto wrapped = with_context(std::move(refused), "Failed to send request to Ollama");
  wrapped.error().context("Triage failed");
  EXPECT_EQ(wrapped.error().kind(), ErrorKind::refused);
  EXPECT_TRUE(is_connection_failure(wrapped.error()));
  EXPECT_EQ(wrapped.error().to_string(),
            "Triage failed: Failed to send request to Ollama: Connection refused");

  // Moved along and re-wrapped, as callers pass errors up.
  Error moved = std::move(Error(ErrorKind::busy, "index is locked").context("commit"));
  EXPECT_EQ(moved.kind(), ErrorKind::busy);
  EXPECT_EQ(Error("plain").kind(), ErrorKind::other);
  EXPECT_EQ(Error().kind(), ErrorKind::other);
  EXPECT_FALSE(is_connection_failure(Error(ErrorKind::server_error, "HTTP 500")));
}

TEST(ErrorTest, EqualityComparesKindAndMessages) {
  EXPECT_EQ(Error(ErrorKind::not_found, "gone"), Error(ErrorKind::not_found, "gone"));
  // The messages are equal here, so only the kind can differ: an Error made from text alone has
  // the kind other.
  EXPECT_NE(Error(ErrorKind::not_found, "gone"), Error("gone"));
  EXPECT_NE(Error("a").context("b"), Error("a"));
  EXPECT_EQ(error_kind_name(ErrorKind::rate_limited), "rate_limited");
}

// A layer that words a failure for people as "context: the whole chain" reads the same through
// flattened(), at to_string() and at outermost() alike, and its callers still see the kind.
TEST(ErrorTest, FlattenedKeepsTheWordedTextAndTheKind) {
  const Error chain = Error(ErrorKind::not_found, "No such file or directory").context("open notes/a.md");
  const struct {
    Error inner;
    std::string context;
    std::string text;
  } cases[] = {
      {chain, "Failed to read scan cache",
       "Failed to read scan cache: open notes/a.md: No such file or directory"},
      {chain, "", "open notes/a.md: No such file or directory"},
      {Error(ErrorKind::timed_out, "no answer in 30 s"), "spawn ffmpeg", "spawn ffmpeg: no answer in 30 s"},
      {Error("plain"), "sqlite", "sqlite: plain"},
      {Error(), "row", "row: "},
  };
  for (const auto& c : cases) {
    // Words the text by hand the way a layer would, so the table's expected text is checked apart
    // from flattened(). An empty context drops the separator too, while an empty chain keeps it:
    // Error() under "row" gives "row: ".
    const std::string before =
        c.context.empty() ? c.inner.to_string() : c.context + ": " + c.inner.to_string();
    EXPECT_EQ(before, c.text);
    const Error made = c.inner.flattened(c.context);
    EXPECT_EQ(made.to_string(), c.text);
    // In the first row a chain of two messages and a context become one message, so outermost()
    // returns the whole text instead of just the context.
    EXPECT_EQ(made.outermost(), c.text);
    EXPECT_EQ(made.messages().size(), 1u);
    EXPECT_EQ(made.kind(), c.inner.kind()) << c.text;
  }
  // Context added on the error itself would leave only the context at outermost().
  EXPECT_EQ(Error(chain).context("Failed to read scan cache").outermost(), "Failed to read scan cache");
  // As a result's failure, the way callers hand it on.
  Result<int> failed = fail(chain.flattened("Could not create queue"));
  EXPECT_TRUE(failed.error().is(ErrorKind::not_found));
}

}  // namespace
}  // namespace tavrin
