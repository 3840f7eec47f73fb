#include "desktop/report/problem_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/command_test_support.h"
#include "desktop/screen_locale.h"

using ::testing::HasSubstr;

namespace tavrin::desktop::report {
namespace {

using json = nlohmann::json;
using testing::Answer;

// The expected texts are the English ones, so the locale is fixed and not left to the machine's.
const decisions::UiLocale kEnglish = resolve_ui_locale(std::string("en"));

TEST(ProblemReportPlace, ScreenNamesAndTheContextLine) {
  // "map" and the empty place have no line of their own in the function and show its fallback to
  // home.
  const std::pair<const char*, const char*> cases[] = {
      {"engine", "the engine on Sessions and Claude Code"},
      {"account", "Your account"},
      {"sessions", "Sessions and Claude Code"},
      {"home", "Quobel's home screen"},
      {"map", "Quobel's home screen"},
      {"", "Quobel's home screen"},
  };
  for (const auto& [place, screen] : cases)
    EXPECT_EQ(problem_report_screen_name(place, kEnglish), screen) << place;
  EXPECT_EQ(problem_report_place_context("sessions", kEnglish), "Reported from Sessions and Claude Code.");
  const Answer open =
      testing::call_app_command("problem_report_open", R"({"place":"account","answers":true,"locale":"en"})");
  ASSERT_TRUE(open.ok) << open.text;
  const json view = json::parse(open.text);
  EXPECT_EQ(view["context"], "Reported from Your account.");
  EXPECT_EQ(view["note"], "Sends the app's own log and this screen's state. Never your transactions.");
  EXPECT_EQ(view["offers_diagnosis"], true);
  // Only the type is checked, since the value depends on whether voice has been proven where the
  // test runs.
  EXPECT_TRUE(view["offers_mic"].is_boolean());
  // Without "answers" the offer must be a plain false, not null or a missing member.
  EXPECT_EQ(
      json::parse(
          testing::call_app_command("problem_report_open", R"({"place":"x"})").text)["offers_diagnosis"],
      false);
}

TEST(ProblemReportPreview, ShowsThePreviewOrSaysWhyNot) {
  using Fetched = Result<std::string>;
  // The first case is a failed call, whose text must come through unchanged. The error 7 is no
  // string, so it falls back to "no preview", as do a missing and a null preview under "ok":true.
  const std::pair<Fetched, std::string> refusals[] = {
      {fail(std::string("no daemon port file")), "no daemon port file"},
      {Fetched(R"({"ok":false})"), "no preview"},
      {Fetched(R"({"ok":false,"error":7})"), "no preview"},
      {Fetched(R"({"ok":false,"error":"the log could not be read"})"), "the log could not be read"},
      {Fetched(R"({"ok":true})"), "no preview"},
      {Fetched(R"({"ok":true,"preview":null})"), "no preview"},
  };
  for (const auto& [fetched, want] : refusals) {
    auto view = preview_view(fetched, std::nullopt);
    ASSERT_FALSE(view) << want;
    EXPECT_EQ(view.error().to_string(), want);
  }
  // The words are the parser's own, so the test asks only that there are some.
  auto unparsed = preview_view(Fetched("<html>"), std::nullopt);
  ASSERT_FALSE(unparsed);
  EXPECT_FALSE(unparsed.error().to_string().empty());

  // The delimiter j is needed: the description ends in a bracket followed by a quote, which would
  // close a plain raw string there.
  const Fetched fetched(
      R"j({"ok":true,"preview":{"description":"(user did not enter a description)","app_version":"1.2.3","metadata":{"os":"Debian"}}})j");
  auto view = preview_view(fetched, std::string("  the map is blank "));
  ASSERT_TRUE(view) << view.error().to_string();
  // Two blanks a level, and the person's words as they typed them.
  const std::string text = (*view)["text"];
  // Two blanks show a member of the preview itself, and the four below show one nested in
  // "metadata". The blanks around the person's words prove that the preview doesn't trim them,
  // unlike a submission.
  EXPECT_THAT(text, HasSubstr("\n  \"description\": \"  the map is blank \"")) << text;
  EXPECT_THAT(text, HasSubstr("\n    \"os\": \"Debian\"")) << text;
  EXPECT_EQ((*view)["heading"], "What will be sent");
  EXPECT_EQ((*view)["no_screenshot"], "No picture of the app is attached.");
  ASSERT_TRUE((*view)["items"].is_array());
  ASSERT_FALSE((*view)["items"].empty());
  for (const json& item : (*view)["items"]) {
    EXPECT_TRUE(item["what"].is_string()) << item;
    // A missing detail has to arrive as null, so the page finds the member in every item.
    EXPECT_TRUE(item["detail"].is_string() || item["detail"].is_null()) << item;
  }
  // Without words from the page the service's own stand.
  view = preview_view(fetched, std::nullopt);
  ASSERT_TRUE(view);
  EXPECT_THAT((*view)["text"].get<std::string>(), HasSubstr("(user did not enter a description)"));
}

TEST(ProblemReportScreenshot, StatesOfThePicture) {
  json view = screenshot_view(std::nullopt, kEnglish);
  // Compares the whole object, so a member added to or lost from the reply fails here.
  EXPECT_EQ(view,
            (json{{"state", "capture_failed"},
                  {"line", "I couldn't take a screenshot of the app. The rest of the report still sends."},
                  {"note", "Sends the app's own log and this screen's state. Never your transactions."},
                  {"jpeg_base64", nullptr}}));
  view = screenshot_view(std::string(1'234'567, 'A'), kEnglish);
  EXPECT_EQ(view["state"], "too_large");
  EXPECT_EQ(view["line"],
            "That screenshot is 1.2 MB, which is too big to send. It has not been attached — describe what "
            "you saw instead.");
  EXPECT_EQ(view["jpeg_base64"], nullptr);
  // One character over the cap is too large, and the cap itself, just below, is still attached.
  // Together they pin the comparison as inclusive.
  EXPECT_EQ(screenshot_view(std::string(kScreenshotTextCap + 1, 'A'), kEnglish)["state"], "too_large");
  view = screenshot_view(std::string(kScreenshotTextCap, 'A'), kEnglish);
  EXPECT_EQ(view["state"], "attached");
  EXPECT_EQ(view["line"], nullptr);
  EXPECT_EQ(view["jpeg_base64"].get<std::string>().size(), kScreenshotTextCap);
  EXPECT_TRUE(view["note"].get<std::string>().starts_with(
      "Sends the app's own log, this screen's state, and the picture above"));
}

// A shell whose window gives a picture, or never answers.
class PictureShell : public testing::RecordingShell {
 public:
  std::optional<std::string> jpeg;
  bool answers = true;
  // With `answers` set, the callback runs before this call returns, so the waiting side finds its
  // value ready at once. Otherwise it is stored, as if the window were still busy.
  void capture_window_jpeg(std::function<void(std::optional<std::string>)> done) override {
    if (answers)
      done(jpeg);
    else
      kept = std::move(done);
  }
  // Holds the unanswered callback, and with it the promise it shares, so the test can run it after
  // the wait has ended.
  std::function<void(std::optional<std::string>)> kept;
};

TEST(ProblemReportScreenshot, TheCommandEncodesTheWindowsPictureOrLogsItsAbsence) {
  testing::TempDir scratch;
  testing::ScopedEnv data("XDG_DATA_HOME", (scratch.path() / "data").string());
  PictureShell shell;
  // The four bytes encode by hand: FF D8 FF gives "/9j/" and the single D9 left over gives "2Q==".
  shell.jpeg = std::string("\xFF\xD8\xFF\xD9", 4);
  Answer got = testing::call_app_command(shell, "problem_report_screenshot", R"({"locale":"en"})");
  ASSERT_TRUE(got.ok) << got.text;
  EXPECT_EQ(json::parse(got.text)["jpeg_base64"], "/9j/2Q==");

  // No picture and an empty one must look the same to the page, and neither may fail the command.
  for (const std::optional<std::string>& none :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    shell.jpeg = none;
    got = testing::call_app_command(shell, "problem_report_screenshot", "{}");
    ASSERT_TRUE(got.ok) << got.text;
    EXPECT_EQ(json::parse(got.text)["state"], "capture_failed");
  }
  // The default shell, as a page-server caller has, has no window view.
  EXPECT_EQ(json::parse(testing::call_app_command("problem_report_screenshot", "{}").text)["state"],
            "capture_failed");
  EXPECT_THAT(testing::read_all(app_log_path()),
              HasSubstr("[bug-report] screenshot: capture returned nothing"));

  // A window that never answers lets the worker go at the limit; its late answer lands nowhere.
  shell.answers = false;
  EXPECT_EQ(take_window_picture(shell, std::chrono::milliseconds(1)), std::nullopt);
  // Makes sure that the request reached the shell; calling an empty std::function below would
  // throw.
  ASSERT_TRUE(shell.kept);
  // The wait has returned by now, so this write works only because the callback shares ownership
  // of the promise. A promise on the stack of take_window_picture would be gone.
  shell.kept(std::string("late"));
}

TEST(ProblemReportSubmit, RefusalsInThePersonsWords) {
  // The first two differ in case and keep it in the quoted reason. "time stamp" has a blank in it
  // and so gets the general words.
  const std::pair<const char*, std::string> cases[] = {
      {"invalid TimeStamp: 9 minutes off",
       "This computer's clock is too far out for the server to accept the report (invalid TimeStamp: 9 "
       "minutes off). Set "
       "the time automatically in your system settings and try again."},
      {"TIMESTAMP",
       "This computer's clock is too far out for the server to accept the report (TIMESTAMP). Set the time "
       "automatically in your system settings and try again."},
      {"time stamp", "It did not send: time stamp"},
      {"server returned 400 Bad Request: no", "It did not send: server returned 400 Bad Request: no"},
  };
  for (const auto& [reason, want] : cases) EXPECT_EQ(submit_refusal_text(reason), want) << reason;

  // Blank words are refused before anything is sent: no service at all is not what it says.
  testing::TempDir scratch;
  testing::ScopedEnv vault("QUOBEL_VAULT", (scratch.path() / "vault").string());
  testing::ScopedEnv data("XDG_DATA_HOME", (scratch.path() / "data").string());
  set_startup_vault(std::nullopt);
  // The blank words win over the missing service, which shows that they are checked first.
  EXPECT_EQ(testing::call_app_command("problem_report_submit", R"({"description":" \n\t ","followUp":true})"),
            (Answer{false, "Say what went wrong, in as few words as you like."}));
  // Real words get as far as the post. Its error arrives bare, without "It did not send:", because
  // a failed call is not worded as a refusal.
  EXPECT_EQ(testing::call_app_command("problem_report_submit", R"({"description":"it froze"})"),
            (Answer{false, "no daemon port file"}));
  // "yes" is a string where a boolean is expected: the command fails and doesn't take it for a
  // missing tick.
  EXPECT_FALSE(
      testing::call_app_command("problem_report_submit", R"({"description":"x","followUp":"yes"})").ok);
}

}  // namespace
}  // namespace tavrin::desktop::report
