/*
 * Checks the parameter records of the entity, question, favour and bug-report tools from two
 * sides: the schema document published for a record, and the reading of a call's JSON arguments
 * into it. Both go through the helpers of schema_golden_testing.h, where a refused read comes back
 * as its error text and a good one as the record. The command-line test joins the two sides, since
 * the published schema decides how key=value words become JSON before the reader sees them. The
 * remaining tests cover writing a suggested action, cutting a question's text into a set of words,
 * and looking up a slug as a file.
 */
#include "mcp/question_tool_params.h"

#include <gtest/gtest.h>

#include "codec/json_write.h"
#include "mcp/schema_golden_testing.h"
#include "mcp/tool_bridge.h"
#include "testing/temp_dir.h"

namespace tavrin::mcp {
namespace {

using schema_testing::read_failure;
using schema_testing::read_params;

// The reader's answer to a button that is none of the accepted shapes: a bare string, an object
// with a label, or a label and answer pair. It doesn't say which element was wrong, so a number
// and an object lacking its label give the same text.
constexpr std::string_view kNoUntaggedVariant = "data did not match any variant of untagged enum Either";

TEST(QuestionToolParamsTest, DocumentsMatchTheirGoldenFiles) {
  // The comparison is on dumped text, so a reworded description fails it just as a changed type
  // does. With QUOBEL_REWRITE_FIXTURES set, this call writes the files and compares nothing, which
  // leaves the checks below as the ones that can still fail.
  schema_testing::expect_golden_schemas<GetEntityParams, UpdateEntityFieldParams, UpdateEntityNotesParams,
                                        AskQuestionParams, AnswerQuestionParams, DismissQuestionParams,
                                        ListQuestionsParams, SetFavourAsksParams, SendFavourParams,
                                        PreviewBugReportParams, SubmitBugReportParams>();

  // Lookups through a const json need the key to exist: the const operator[] inserts nothing, so a
  // missing key breaks its precondition instead of comparing equal to null.
  const nlohmann::json& ask = tool_input_schema<AskQuestionParams>();
  EXPECT_EQ(ask["required"], nlohmann::json::parse(R"(["question"])"));
  // The announced default is an empty list because an omitted list reads as an empty vector; an
  // explicit null is refused, as ReadingCases shows.
  for (const char* key : {"related_entities", "related_assets", "suggested_actions"})
    EXPECT_EQ(ask["properties"][key]["default"], nlohmann::json::array()) << key;
  // These three announce null as their default while `books` announces none, although all four
  // read as unset when the key is left out.
  for (const char* key : {"sector", "bet", "studio"})
    EXPECT_EQ(ask["properties"][key]["default"], nullptr) << key;
  EXPECT_FALSE(ask["properties"]["books"].contains("default"));
  EXPECT_EQ(ask["properties"]["suggested_actions"]["items"],
            nlohmann::json::parse(R"({"$ref":"#/$defs/SuggestedActionParam"})"));
  const nlohmann::json& action = ask["$defs"]["SuggestedActionParam"];
  EXPECT_EQ(action["required"], nlohmann::json::parse(R"(["label"])"));
  EXPECT_EQ(action["properties"]["answer"]["nullable"], true);
  EXPECT_TRUE(action["description"].get<std::string>().starts_with("One offered answer on a question card."));
  // A record without mandatory fields leaves the `required` key out altogether; it does not
  // publish an empty array.
  EXPECT_FALSE(tool_input_schema<PreviewBugReportParams>().contains("required"));
  EXPECT_EQ(tool_input_schema<SubmitBugReportParams>()["required"],
            nlohmann::json::parse(R"(["description"])"));
  EXPECT_EQ(tool_input_schema<UpdateEntityNotesParams>()["properties"]["slug"],
            tool_input_schema<GetEntityParams>()["properties"]["slug"]);
}

TEST(QuestionToolParamsTest, ReadingCases) {
  struct Case {
    // A plain function pointer to a read_failure instantiation, so rows for different record types
    // fit in one table.
    std::string (*read)(std::string_view);
    std::string arguments;
    std::string want;  // "" when it reads
  };
  // Fills the thirteen optional texts and the three lists, so the missing question is the sole
  // reason the first row fails.
  const std::string every_other_key =
      R"({"asked_by":"a","urgency":"low","context":"c","note":"n","related_entities":[],"related_assets":[],)"
      R"("books":"b","about":"a","talk":"yes","sector":"paid","bet":"b","studio":"s","review":"r.md",)"
      R"("period":"2026-05","kind":"setup","suggested_actions":[]})";
  // The rows pin down how strict reading is. Nothing is coerced: the boolean true is refused for a
  // text, and the text "true" for a boolean. Null is accepted for the optional `reason` and
  // `user_approved`, but not for a list or for `enabled`. A key outside the record, such as
  // `question_kind`, does not stop the read, and -1 is refused as out of range for an unsigned
  // limit, not wrapped to a large number.
  const Case cases[] = {
      {read_failure<AskQuestionParams>, every_other_key, "missing field `question`"},
      {read_failure<AskQuestionParams>, R"({"question":"q","related_entities":null})",
       "invalid type: null, expected a sequence"},
      {read_failure<AskQuestionParams>, R"({"question":"q","suggested_actions":null})",
       "invalid type: null, expected a sequence"},
      {read_failure<AskQuestionParams>, R"({"question":"q","suggested_actions":["Go",5]})",
       std::string(kNoUntaggedVariant)},
      {read_failure<AskQuestionParams>, R"({"question":"q","suggested_actions":[{"answer":"a"}]})",
       std::string(kNoUntaggedVariant)},
      // The bad button is found while the object is read, before the missing question.
      {read_failure<AskQuestionParams>, R"({"suggested_actions":[5]})", std::string(kNoUntaggedVariant)},
      {read_failure<AskQuestionParams>, R"({"question":"q","question_kind":"login"})", ""},
      {read_failure<AskQuestionParams>, R"({"question":"q","related_assets":["a",1]})",
       "invalid type: integer `1`, expected a string"},
      {read_failure<GetEntityParams>, "{}", "missing field `slug`"},
      {read_failure<UpdateEntityFieldParams>,
       R"({"entity_type":"people","slug":"s","field":"is_me","value":true})",
       "invalid type: boolean `true`, expected a string"},
      {read_failure<UpdateEntityFieldParams>,
       R"({"entity_type":"people","slug":"s","field":"is_me","value":"true"})", ""},
      {read_failure<UpdateEntityNotesParams>, R"({"entity_type":"people","slug":"s"})",
       "missing field `body`"},
      {read_failure<AnswerQuestionParams>, R"({"slug":"s"})", "missing field `answer`"},
      {read_failure<DismissQuestionParams>, R"({"slug":"s","reason":null})", ""},
      {read_failure<ListQuestionsParams>, "{}", ""},
      {read_failure<ListQuestionsParams>, R"({"limit":-1})", "invalid value: integer `-1`, expected u32"},
      {read_failure<SetFavourAsksParams>, R"({"enabled":"false"})",
       "invalid type: string \"false\", expected a boolean"},
      {read_failure<SetFavourAsksParams>, R"({"enabled":null})", "invalid type: null, expected a boolean"},
      {read_failure<SetFavourAsksParams>, R"({"reason":"user"})", "missing field `enabled`"},
      {read_failure<SetFavourAsksParams>, R"({"enabled":false})", ""},
      {read_failure<SendFavourParams>, R"({"kind":"testimonial"})", "missing field `text`"},
      {read_failure<PreviewBugReportParams>, "{}", ""},
      {read_failure<SubmitBugReportParams>, R"({"description":"d","user_approved":null})", ""},
      {read_failure<SubmitBugReportParams>, R"({"description":"d","user_approved":"true"})",
       "invalid type: string \"true\", expected a boolean"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.arguments), c.want) << c.arguments;

  auto only_question = read_params<AskQuestionParams>(R"({"question":"Which folder?"})");
  EXPECT_EQ(only_question.question, "Which folder?");
  // Pointers into only_question, since an array can't hold references; the record has to outlive
  // the loop.
  const std::optional<std::string>* texts[] = {
      &only_question.asked_by, &only_question.urgency, &only_question.context, &only_question.note,
      &only_question.books,    &only_question.about,   &only_question.talk,    &only_question.sector,
      &only_question.bet,      &only_question.studio,  &only_question.review,  &only_question.period,
      &only_question.kind};
  // One dereference yields the optional, not its string, so this checks that the field is unset. A
  // field read as an empty string would fail here.
  for (const auto* text : texts) EXPECT_FALSE(*text);
  EXPECT_TRUE(only_question.related_entities.empty());
  EXPECT_TRUE(only_question.related_assets.empty());
  EXPECT_TRUE(only_question.suggested_actions.empty());

  // A bare string becomes the label of an action without an answer, and its comma stays part of
  // the label.
  auto carry_on =
      read_params<AskQuestionParams>(R"({"question":"q","suggested_actions":["Done, carry on"]})");
  // The parentheses around the vector keep the preprocessor from splitting the braced list at its
  // commas into extra macro arguments.
  EXPECT_EQ(carry_on.suggested_actions,
            (std::vector<SuggestedActionParam>{{"Done, carry on", std::nullopt}}));
  auto as_object = read_params<AskQuestionParams>(
      R"({"question":"q","suggested_actions":[{"label":"Show me","answer":"Show me the list"}]})");
  // The array form is positional, label first and answer second, and must give the same action as
  // the named keys above.
  auto as_pair = read_params<AskQuestionParams>(
      R"({"question":"q","suggested_actions":[["Show me","Show me the list"]]})");
  EXPECT_EQ(as_object.suggested_actions, as_pair.suggested_actions);
  EXPECT_EQ(as_pair.suggested_actions.at(0).answer, "Show me the list");

  EXPECT_FALSE(
      read_params<SubmitBugReportParams>(R"({"description":"d","user_approved":null})").user_approved);
  // The value stays the text "true"; it is not turned into a boolean even though it looks like
  // one.
  EXPECT_EQ(read_params<UpdateEntityFieldParams>(
                R"({"entity_type":"people","slug":"s","field":"is_me","value":"true"})")
                .value,
            "true");
}

// The command line reads key=value words by the published document: a list of buttons is JSON,
// and its bad element is reported before the missing question.
TEST(QuestionToolParamsTest, CommandLineArgumentsFollowTheDocument) {
  // The conversion lets the wrong element 5 through, because it only has to produce JSON;
  // from_json_value is the step that refuses it.
  auto args = tool_args_from_cli({"suggested_actions=[5]"}, "", tool_input_schema<AskQuestionParams>());
  // An ASSERT, not an EXPECT, as the next line dereferences the result and must not run on an
  // error.
  ASSERT_TRUE(args) << args.error().to_string();
  EXPECT_EQ((*args)["suggested_actions"], nlohmann::json::parse("[5]"));
  auto read = codec::from_json_value<AskQuestionParams>(*args);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().to_string(), kNoUntaggedVariant);

  auto question = tool_args_from_cli({"question=42", "suggested_actions=[\"Done, carry on\"]"}, "",
                                     tool_input_schema<AskQuestionParams>());
  ASSERT_TRUE(question);
  // The schema types `question` as a string, so 42 remains text. Parsed as a number, it would be
  // refused by the record's reader.
  EXPECT_EQ((*question)["question"], "42");
}

TEST(QuestionToolParamsTest, SuggestedActionIsWrittenLabelFirst) {
  EXPECT_EQ(codec::to_json_text(SuggestedActionParam{"Show me", "Show me the list"}),
            R"({"label":"Show me","answer":"Show me the list"})");
  std::string text;
  codec::JsonTextSink sink(text, codec::JsonStyle::compact);
  // Without an answer the key is still written, as null, so the object has the same two keys
  // either way.
  write_suggested_action(sink, SuggestedActionParam{"Yes", std::nullopt});
  EXPECT_EQ(text, R"({"label":"Yes","answer":null})");
}

TEST(QuestionToolParamsTest, WordSetsOfQuestionTexts) {
  struct Case {
    const char* text;
    std::set<std::string> want;
  };
  // The euro sign and the dot both separate, so "€29.99" yields "29" and "99". Lowercasing reaches
  // beyond ASCII, as "Ärger" and the Greek word show, and happens before duplicates collapse, so
  // "The the THE" leaves one entry. Text made of punctuation gives an empty set, though "½" counts
  // as a word.
  const Case cases[] = {
      {"Was the €29.99 charge business?", {"was", "the", "29", "99", "charge", "business"}},
      {"Straße-Ärger", {"straße", "ärger"}},
      {"The the THE", {"the"}},
      {"?!… — ,.", {}},
      {"", {}},
      {"ΣΟΦΊΑ ½ café", {"σοφία", "½", "café"}},
  };
  for (const auto& c : cases) EXPECT_EQ(string_set_from_text(c.text), c.want) << c.text;
}

TEST(QuestionToolParamsTest, JoinedPathExists) {
  tavrin::testing::TempDir dir;
  const auto folder = dir.path() / "questions";
  // The folder has not been created yet: a missing parent answers false like a missing file.
  EXPECT_FALSE(joined_path_exists(folder, "which-folder"));
  std::filesystem::create_directories(folder);
  // The temporary stream closes at the end of the statement, so the file is on disk before it is
  // looked up.
  std::ofstream(folder / "which-folder.md") << "---\n";
  std::filesystem::create_directory(folder / "a-folder.md");
  // The link's target doesn't exist. The lookup follows links, so this entry counts as absent
  // although the link itself is there.
  std::filesystem::create_symlink(folder / "nowhere.md", folder / "dangling.md");
  EXPECT_TRUE(joined_path_exists(folder, "which-folder"));
  // Existence is all that is asked, so a directory whose name ends in .md counts too.
  EXPECT_TRUE(joined_path_exists(folder, "a-folder"));
  EXPECT_FALSE(joined_path_exists(folder, "which-folder-2"));
  // The function adds .md to the slug itself, so this looks for "which-folder.md.md".
  EXPECT_FALSE(joined_path_exists(folder, "which-folder.md"));
  EXPECT_FALSE(joined_path_exists(folder, "dangling"));
}

}  // namespace
}  // namespace tavrin::mcp
