#include "desktop/command_table.h"

#include <future>
#include <set>

#include <gtest/gtest.h>

#include "desktop/test_support.h"

namespace tavrin::desktop {
namespace {

using testing::Answer;

Answer call_app(const std::string& name, const std::string& payload) {
  testing::RecordingShell shell;
  std::promise<Answer> answer;
  auto got = answer.get_future();
  Invocation inv{name, payload, false, Reply([&answer](bool ok, std::string text) { answer.set_value({ok, text}); })};
  if (!dispatch_command(app_command_table(), shell, std::move(inv))) return {false, command_not_found_text(name)};
  return got.get();
}

TEST(CommandTable, NamesAreUniqueAndEveryRowIsDispatched) {
  std::set<std::string_view> names;
  for (const CommandRow& row : command_rows()) {
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    EXPECT_TRUE(app_command_table().contains(row.name)) << row.name;
    std::set<std::string_view> keys;
    for (const CommandArg& a : row.args) EXPECT_TRUE(keys.insert(a.key).second) << row.name << " " << a.key;
  }
  EXPECT_EQ(names.size(), 184u);
  EXPECT_EQ(app_command_table().size(), 184u);
}

TEST(CommandTable, KindsAndKeysOfRowsThatOtherScreensRelyOn) {
  auto find = [](std::string_view name) -> const CommandRow& {
    for (const CommandRow& row : command_rows())
      if (row.name == name) return row;
    ADD_FAILURE() << name;
    return command_rows().front();
  };
  EXPECT_EQ(find("stage").runs, Runs::direct);
  EXPECT_EQ(find("letter").runs, Runs::task);
  EXPECT_EQ(find("opening_period").runs, Runs::direct);
  EXPECT_TRUE(find("account_choose_team").args.size() == 1 && find("account_choose_team").args[0].key == "workspaceId");
  const auto& money = find("money_home");
  std::vector<std::string_view> keys;
  for (const auto& a : money.args) keys.push_back(a.key);
  EXPECT_EQ(keys, (std::vector<std::string_view>{"period", "axis", "settling", "locale", "today"}));
}

TEST(CommandTable, UnbuiltCommandsReadTheirArgumentsThenSayTheyAreNotAvailable) {
  struct Case {
    const char* name;
    const char* payload;
    Answer want;
  };
  const Case cases[] = {
      {"close_notice", "{}", {false, "`close_notice` is not available in this build yet"}},
      // An unknown extra key is ignored; an optional null is absent.
      {"consent_banner", R"({"locale":null,"extra":1})", {false, "`consent_banner` is not available in this build yet"}},
      {"tv_trail_toggle", R"({"id":"a"})",
       {false, "invalid args `enabled` for command `tv_trail_toggle`: command tv_trail_toggle missing required key enabled"}},
      {"relative_age", R"({"secs":1.5})",
       {false, "invalid args `secs` for command `relative_age`: invalid type: floating point `1.5`, expected i64"}},
      {"session_resize", R"({"cols":70000,"rows":2})",
       {false, "invalid args `cols` for command `session_resize`: invalid value: integer `70000`, expected u16"}},
      {"submit_clip", R"({"bytes":[1,256],"mime":"audio/webm"})",
       {false, "invalid args `bytes` for command `submit_clip`: invalid value: integer `256`, expected u8"}},
      {"inbox_layout", R"({"slugs":["a",2],"expanded":true})",
       {false, "invalid args `slugs` for command `inbox_layout`: invalid type: integer `2`, expected a string"}},
      {"map_view", R"({"view":"plan","today":"2026-07-01"})", {false, "`map_view` is not available in this build yet"}},
      {"money_home", R"({"settling":"x","today":"2026-07-01","locale":"sv"})",
       {false, "`money_home` is not available in this build yet"}},
      {"money_home", R"({"today":3})",
       {false, "invalid args `today` for command `money_home`: invalid type: integer `3`, expected a string"}},
      {"screen_daemon_post", R"({"path":"/status"})",
       {false, "invalid args `body` for command `screen_daemon_post`: command screen_daemon_post missing required key body"}},
      {"setup_screen", R"({"facts":"x"})",
       {false, "invalid args `facts` for command `setup_screen`: invalid type: string \"x\", expected a map or a sequence"}},
      // A command with no argument runs whatever the payload holds.
      {"provision_demo", "[1,2]", {false, "`provision_demo` is not available in this build yet"}},
      {"stage_", "{}", {false, "Command stage_ not found"}},
  };
  for (const Case& c : cases) EXPECT_EQ(call_app(c.name, c.payload), c.want) << c.name << " " << c.payload;
}

}  // namespace
}  // namespace tavrin::desktop
