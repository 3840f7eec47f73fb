/*
 * Checks the lines that tell a person what a problem report holds. The cases cover reports that
 * give no lines, the rounding of text sizes, and the order of keys. Whole lists are compared, so a
 * missing, extra or misplaced line fails as well as a wrong size.
 */
#include "decisions/problem_report/contents.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tavrin::decisions {
namespace {

using Lines = std::vector<ReportContentLine>;

Lines report_lines(std::string_view json) {
  return problem_report_contents(nlohmann::json::parse(json));
}

TEST(ProblemReportContents, NotAnObjectOrEmpty) {
  for (const char* json : {"{}", "[1,2]", "\"text\"", "null", "3"})
    EXPECT_EQ(report_lines(json), Lines{}) << json;
}

TEST(ProblemReportContents, CharacterSizes) {
  // Counts under 1000 are exact. From there they round to the nearest thousand with halves going
  // up, so 1499 gives 1, 1500 gives 2 and 2500 gives 3.
  const std::pair<std::string, const char*> cases[] = {
      {std::string(999, 'a'), "999 characters"},
      {std::string(1000, 'a'), "about 1 thousand characters"},
      {std::string(1499, 'a'), "about 1 thousand characters"},
      {std::string(1500, 'a'), "about 2 thousand characters"},
      {std::string(2499, 'a'), "about 2 thousand characters"},
      {std::string(2500, 'a'), "about 3 thousand characters"},
      {"", "0 characters"},
  };
  for (const auto& [text, size] : cases) {
    nlohmann::json report = {{"description", text}};
    EXPECT_EQ(problem_report_contents(report), (Lines{{"What you typed", size}})) << text.size();
  }
  // Characters, not bytes: 600 characters of three bytes each.
  std::string wide;
  // The text is 1800 bytes long, so a count of bytes would read "about 2 thousand characters".
  for (int i = 0; i < 600; ++i) wide += "語";
  EXPECT_EQ(problem_report_contents(nlohmann::json{{"description", wide}}),
            (Lines{{"What you typed", "600 characters"}}));
}

TEST(ProblemReportContents, KeysInByteOrderWithMetadataUnfoldedInPlace) {
  nlohmann::json config = nlohmann::json::object();
  for (int i = 0; i < 12; ++i) config["k" + std::to_string(i)] = i;
  // The null screenshot, app_version, git_commit and ok must give no line. Zeta comes first
  // because capitals sort before small letters in bytes, and the two metadata keys stand between
  // log_excerpt and sanitized_config, where "metadata" itself sorts.
  nlohmann::json report = {
      {"system_ram_mb", 16384},
      {"screenshot_jpeg_base64", nullptr},
      {"zz_extra", {1, 2}},
      {"app_version", "1.0"},
      {"git_commit", "abc"},
      {"ok", true},
      {"metadata", {{"description", "It froze"}, {"note", "x"}}},
      {"log_excerpt", "line"},
      {"Zeta", false},
      {"sanitized_config", config},
  };
  EXPECT_EQ(problem_report_contents(report),
            (Lines{
                {"Also: Zeta", std::nullopt},
                {"A recent slice of the app's log", "4 characters"},
                {"What you typed", "8 characters"},
                {"Also: note", "1 characters"},
                {"Your settings, with anything secret removed", "12 settings"},
                {"How much memory this machine has", std::nullopt},
                {"Also: zz_extra", "2 entries"},
            }));
  // Metadata that is not an object adds nothing.
  EXPECT_EQ(report_lines(R"({"metadata":[1,2],"vram_mb":2048})"),
            (Lines{{"How much graphics memory this machine has", std::nullopt}}));
}

}  // namespace
}  // namespace tavrin::decisions
