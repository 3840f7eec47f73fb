/*
 * Checks the app's command table from two sides: its rows are inspected as data, and commands are
 * dispatched with payloads whose replies are compared word for word. call_app carries one payload
 * through the table and waits on a future for the answer, while valid_arguments builds a payload
 * from a row's kinds, so the tests that loop over the rows also cover rows added later. The
 * expected texts pin the order of work: arguments are read first, and only when they are fine does
 * an edition gate refuse. Row totals are exact, so adding or removing a command means changing the
 * numbers here.
 */
#include "desktop/command_table.h"

#include <algorithm>
#include <future>
#include <set>

#include <gtest/gtest.h>

#include "desktop/test_support.h"

namespace tavrin::desktop {
namespace {

using testing::Answer;

// Blocks until the command replies, with no time limit, so a command that never answers hangs the
// test instead of failing it. The reply callback refers to the local promise, which the wait keeps
// in scope until the value has been set.
Answer call_app(const std::string& name, const std::string& payload) {
  testing::RecordingShell shell;
  std::promise<Answer> answer;
  auto got = answer.get_future();
  // The false says that the payload is JSON text, not raw bytes, so even "[1,2]" sent through this
  // helper counts as a JSON array.
  Invocation inv{name, payload, false, Reply([&answer](bool ok, std::string text) {
                   answer.set_value({ok, text});
                 })};
  // The invocation is moved away here, so the fallback text is built from the name parameter and
  // not from inv.
  if (!dispatch_command(app_command_table(), shell, std::move(inv)))
    return {false, command_not_found_text(name)};
  return got.get();
}

TEST(CommandTable, NamesAreUniqueAndEveryRowIsDispatched) {
  std::set<std::string_view> names;
  // insert reports false in second for a name already seen, which is how a duplicate row shows up.
  for (const CommandRow& row : command_rows()) {
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    EXPECT_TRUE(app_command_table().contains(row.name)) << row.name;
    // The set starts empty for each row: a key may not repeat within one command, but two commands
    // may share one, as money_home and map_view share "today".
    std::set<std::string_view> keys;
    for (const CommandArg& a : row.args) EXPECT_TRUE(keys.insert(a.key).second) << row.name << " " << a.key;
  }
  EXPECT_EQ(names.size(), 188u);
  // Every row's name was found in the table above, so equal sizes also prove that the table holds
  // no command without a row.
  EXPECT_EQ(app_command_table().size(), 188u);
}

TEST(CommandTable, KindsAndKeysOfRowsThatOtherScreensRelyOn) {
  // A missing name records a failure but does not stop the test; the first row is returned only so
  // that the reference is valid. Checks that follow may then fail against the wrong row, so read
  // the first failure.
  auto find = [](std::string_view name) -> const CommandRow& {
    for (const CommandRow& row : command_rows())
      if (row.name == name) return row;
    ADD_FAILURE() << name;
    return command_rows().front();
  };
  EXPECT_EQ(find("stage").runs, Runs::direct);
  EXPECT_EQ(find("letter").runs, Runs::task);
  EXPECT_EQ(find("opening_period").runs, Runs::direct);
  // The size is tested first, so a row without arguments fails the check instead of being indexed
  // out of range.
  EXPECT_TRUE(find("account_choose_team").args.size() == 1 &&
              find("account_choose_team").args[0].key == "workspaceId");
  const auto& money = find("money_home");
  std::vector<std::string_view> keys;
  for (const auto& a : money.args) keys.push_back(a.key);
  // The vector compares order as well as content, since a row's order decides which bad argument a
  // page hears about first.
  EXPECT_EQ(keys, (std::vector<std::string_view>{"period", "axis", "settling", "locale", "today"}));
}

TEST(CommandTable, UnbuiltCommandsReadTheirArgumentsThenSayTheyAreNotAvailable) {
  // want holds both the success flag and the exact text, so a refusal with the right words but
  // reported as a success still fails.
  struct Case {
    const char* name;
    const char* payload;
    Answer want;
  };
  // The first case succeeds: chosen is null, so the fallback month 2026-07 comes back with
  // established false. The number cases step past a type's limit: 70000 is above the u16 maximum
  // of 65535, and 256 is above the u8 maximum of 255. Lists are checked item by item, so [1,256]
  // is refused for its second item. The last case, stage_, shows that a name must match whole,
  // although stage exists.
  const Case cases[] = {
      // An unknown extra key is ignored; an optional null is absent.
      {"opening_period",
       R"({"books":"no-such-books","chosen":null,"fallback":"2026-07","extra":1})",
       {true, R"({"period":"2026-07","established":false})"}},
      {"tv_trail_toggle",
       R"({"id":"a"})",
       {false,
        "invalid args `enabled` for command `tv_trail_toggle`: command tv_trail_toggle missing required key "
        "enabled"}},
      {"relative_age",
       R"({"secs":1.5})",
       {false,
        "invalid args `secs` for command `relative_age`: invalid type: floating point `1.5`, expected i64"}},
      {"session_resize",
       R"({"cols":70000,"rows":2})",
       {false,
        "invalid args `cols` for command `session_resize`: invalid value: integer `70000`, expected u16"}},
      {"submit_clip",
       R"({"bytes":[1,256],"mime":"audio/webm"})",
       {false, "invalid args `bytes` for command `submit_clip`: invalid value: integer `256`, expected u8"}},
      {"inbox_layout",
       R"({"slugs":["a",2],"expanded":true})",
       {false,
        "invalid args `slugs` for command `inbox_layout`: invalid type: integer `2`, expected a string"}},
      {"map_view",
       R"({"view":"plan","today":"2026-07-01"})",
       {false, "map_view is a map command and this is a Quobel build"}},
      // An optional list of texts: null is absent, a text is no list, and every item is a text.
      {"money_home",
       R"({"settling":"x","today":"2026-07-01","locale":"sv"})",
       {false,
        "invalid args `settling` for command `money_home`: invalid type: string \"x\", expected a sequence"}},
      {"money_home",
       R"({"settling":["a",1]})",
       {false,
        "invalid args `settling` for command `money_home`: invalid type: integer `1`, expected a string"}},
      {"money_home",
       R"({"today":3})",
       {false,
        "invalid args `today` for command `money_home`: invalid type: integer `3`, expected a string"}},
      {"screen_daemon_post",
       R"({"body":{}})",
       {false,
        "invalid args `path` for command `screen_daemon_post`: command screen_daemon_post missing required "
        "key path"}},
      {"setup_screen",
       R"({"facts":"x"})",
       {false,
        "invalid args `facts` for command `setup_screen`: invalid type: string \"x\", expected a map or a "
        "sequence"}},
      {"stage_", "{}", {false, "Command stage_ not found"}},
  };
  for (const Case& c : cases) EXPECT_EQ(call_app(c.name, c.payload), c.want) << c.name << " " << c.payload;
  // A command with no argument runs whatever the payload holds.
  const Answer any_payload = call_app("engine_download_bytes", "[1,2]");
  // Only the flag is checked; the answer is streamed so that a failure shows its text.
  EXPECT_TRUE(any_payload.ok) << any_payload;
}

// Arguments every reader of `row` accepts; optional ones are left out.
std::string valid_arguments(const CommandRow& row) {
  using K = CommandArgs::Kind;
  // Keys are written in row order. A row with a text argument path and a u16 argument cols gives
  // {"path":"x","cols":1}.
  std::string out = "{";
  for (const CommandArg& a : row.args) {
    const char* value = nullptr;
    switch (a.kind) {
      case K::text:
        value = R"("x")";
        break;
      case K::port_u16:
      case K::unsigned_u64:
      case K::integer:
        // 1 lies within the range of all three integer kinds, so they can share a value.
        value = "1";
        break;
      case K::boolean:
        value = "true";
        break;
      case K::texts:
        value = R"(["x"])";
        break;
      case K::int32s:
      case K::u64s:
      case K::bytes:
        // One small element fits the narrowest of these lists, whose items are bytes.
        value = "[1]";
        break;
      case K::record:
        value = "{}";
        break;
      case K::any:
        // The key has to be present for this kind, but null is enough as its value.
        value = "null";
        break;
      // Kinds not named above are treated as optional. The continue belongs to the for loop, so
      // neither key nor comma is written. A new required kind needs its own case here, or the
      // payload will lack its key and the command will answer with a missing-key error instead of
      // the gate's refusal.
      default:
        continue;
    }
    // Size 1 means that only the opening brace is there, so the first key written gets no comma
    // even when optional arguments before it were skipped.
    if (out.size() > 1) out += ",";
    out += "\"" + std::string(a.key) + "\":" + value;
  }
  return out + "}";
}

// The gates cannot be bypassed: every command of the service screens and of the life-logging
// screens, a row added later included, answers its edition's refusal when its arguments are fine.
TEST(CommandTable, EveryOtherEditionsCommandAnswersItsEditionGate) {
  // Counting the rows of each prefix keeps the test from passing merely because no row matched.
  std::size_t screens = 0, life = 0, maps = 0, dictation = 0;
  for (const CommandRow& row : command_rows()) {
    std::string want;
    // The prefix alone selects the expected wording, and each family has its own. For example,
    // map_home must answer "map_home is a map command and this is a Quobel build".
    if (row.name.starts_with("screen_")) {
      ++screens;
      want = std::string(row.name) + " belongs to Tavrin and Sorvel, and this is a Quobel build";
    } else if (row.name.starts_with("tv_")) {
      ++life;
      want = std::string(row.name) + " is a Tavrin command and this is a Quobel build";
    } else if (row.name.starts_with("sv_")) {
      ++dictation;
      want = std::string(row.name) + " is a Sorvel command, and this is Quobel";
    } else if (row.name.starts_with("map_")) {
      ++maps;
      want = std::string(row.name) + " is a map command and this is a Quobel build";
    } else {
      // Commands without one of these prefixes are not dispatched here, so their handlers do not
      // run.
      continue;
    }
    // The payload must satisfy every reader of the row, because an argument error is answered
    // before the gate and would hide the refusal.
    std::string payload = valid_arguments(row);
    EXPECT_EQ(call_app(std::string(row.name), payload), (Answer{false, want})) << payload;
  }
  EXPECT_EQ(screens, 11u);
  EXPECT_EQ(maps, 5u);
  EXPECT_EQ(dictation, 8u);
  // Among them the frame, knowledge, reading, life book, eras and home commands, the home panels,
  // trails, life map, media folders and pickers, month photos and story.
  for (std::string_view name : {"tv_shell",
                                "tv_shell_words",
                                "tv_pane_attach",
                                "tv_dreamer_message",
                                "tv_dreamer_trigger",
                                "tv_dreamer_kill",
                                "tv_knowledge",
                                "tv_what_it_reads",
                                "tv_life_book",
                                "tv_eras",
                                "tv_home",
                                "tv_home_copy",
                                "tv_reading",
                                "tv_questions",
                                "tv_in_play",
                                "tv_trails",
                                "tv_trail_add",
                                "tv_trail_remove",
                                "tv_trail_toggle",
                                "tv_trail_sync",
                                "tv_trail_setup",
                                "tv_life_map",
                                "tv_life_person",
                                "tv_life_say",
                                "tv_media_folders",
                                "tv_set_media_folders",
                                "tv_pick_media_folder",
                                "tv_pick_file",
                                "tv_month_photos",
                                "tv_story",
                                "tv_story_month",
                                "tv_story_save"})
    EXPECT_TRUE(std::any_of(command_rows().begin(), command_rows().end(), [&](const CommandRow& row) {
      return row.name == name;
    })) << name;
  // The list above has 32 different names, so this total, together with unique row names, means
  // that it covers every tv_ row. A new one must be added to both.
  EXPECT_EQ(life, 32u);
}

// Each command reads its arguments in its row's order, so with none given the refusal names the
// row's first required key, whatever order a compiler evaluates a call's arguments in.
TEST(CommandTable, AMissingArgumentIsNamedInTheRowsOrder) {
  using K = CommandArgs::Kind;
  // The kinds that refuse a call when their key is absent. They are the same eleven that
  // valid_arguments fills in, so a new required kind belongs in both places.
  const std::set<K> required = {K::text,   K::port_u16, K::unsigned_u64, K::integer, K::boolean, K::texts,
                                K::int32s, K::u64s,     K::bytes,        K::any,     K::record};
  std::size_t checked = 0;
  for (const CommandRow& row : command_rows()) {
    // Optional arguments ahead of the first required one are passed over, since an absent optional
    // value is no error.
    const auto first = std::find_if(row.args.begin(), row.args.end(),
                                    [&](const CommandArg& a) { return required.contains(a.kind); });
    // A row with nothing required would accept "{}" and go on to its handler, so it is left out.
    if (first == row.args.end()) continue;
    ++checked;
    const std::string name(row.name);
    const std::string key(first->key);
    EXPECT_EQ(call_app(name, "{}"),
              (Answer{false, "invalid args `" + key + "` for command `" + name + "`: command " + name +
                                 " missing required key " + key}))
        << name;
  }
  // Guards against a loop that skipped every row and so proved nothing.
  EXPECT_GT(checked, 0u);
}

TEST(CommandTable, GatedCommandsReadTheirArgumentsFirst) {
  struct Case {
    const char* name;
    const char* payload;
    const char* error;
  };
  // Each payload has one fault that must be named although the command would be refused anyway.
  // 3000000000 is above the i32 maximum of 2147483647, and an object is no list even when its keys
  // look like years.
  const Case cases[] = {
      {"screen_year_next", R"({"current":2019})",
       "invalid args `years` for command `screen_year_next`: command screen_year_next missing required key "
       "years"},
      {"screen_year_next", R"({"years":{"2019":1}})",
       "invalid args `years` for command `screen_year_next`: invalid type: map, expected a sequence"},
      {"screen_year_next", R"({"years":[2019,"2020"]})",
       "invalid args `years` for command `screen_year_next`: invalid type: string \"2020\", expected i32"},
      {"screen_year_next", R"({"years":[2019,3000000000]})",
       "invalid args `years` for command `screen_year_next`: invalid value: integer `3000000000`, expected "
       "i32"},
      {"screen_timeline_rows", R"({"types":[],"onlyFailed":"yes","query":""})",
       "invalid args `onlyFailed` for command `screen_timeline_rows`: invalid type: string \"yes\", expected "
       "a boolean"},
      {"tv_knowledge", R"({"year":2019})",
       "invalid args `segment` for command `tv_knowledge`: command tv_knowledge missing required key "
       "segment"},
      {"tv_pane_attach", R"({"name":"qbl-dreamer-x","cols":70000,"rows":24})",
       "invalid args `cols` for command `tv_pane_attach`: invalid value: integer `70000`, expected u16"},
      {"tv_dreamer_message", R"({"text":5,"cadence":"money-round"})",
       "invalid args `text` for command `tv_dreamer_message`: invalid type: integer `5`, expected a string"},
      {"tv_home", R"({"year":"2019"})",
       "invalid args `year` for command `tv_home`: invalid type: string \"2019\", expected i32"},
      {"map_view", R"({"view":"map"})",
       "invalid args `today` for command `map_view`: command map_view missing required key today"},
      {"map_home", R"({"today":"2026-03-01","offsetMin":"x"})",
       "invalid args `offsetMin` for command `map_home`: invalid type: string \"x\", expected i64"},
      {"map_say", R"({"map":"../x"})",
       "invalid args `words` for command `map_say`: command map_say missing required key words"},
      {"screen_reveal", "[1,2]",
       "invalid args `path` for command `screen_reveal`: command screen_reveal expected a value for key path "
       "but the "
       "IPC call used a bytes payload"},
  };
  for (const Case& c : cases) {
    testing::RecordingShell shell;
    std::promise<Answer> answer;
    auto got = answer.get_future();
    // A leading bracket marks the payload as raw bytes, which have no keys to look up. call_app
    // cannot send that form, so the invocation is built here.
    bool bytes = std::string_view(c.payload).starts_with("[");
    Invocation inv{c.name, c.payload, bytes, Reply([&answer](bool ok, std::string text) {
                     answer.set_value({ok, text});
                   })};
    // An undispatched command ends the test here, before get could wait for a reply.
    ASSERT_TRUE(dispatch_command(app_command_table(), shell, std::move(inv)));
    EXPECT_EQ(got.get(), (Answer{false, c.error})) << c.name << " " << c.payload;
  }
  // Null and absent are alike for the optional ones.
  EXPECT_EQ(call_app("screen_year_next", R"({"years":[],"current":null})").text,
            "screen_year_next belongs to Tavrin and Sorvel, and this is a Quobel build");
  // Leaving out body still reaches the gate, so path is the only argument this command insists on.
  EXPECT_EQ(call_app("screen_daemon_post", R"({"path":"/retry"})").text,
            "screen_daemon_post belongs to Tavrin and Sorvel, and this is a Quobel build");
  // The drawing options are the handler's to read: any JSON value passes the dispatcher.
  for (const char* opts : {R"({"who_pays":"yes"})", "[1]", "\"x\"", "null"})
    EXPECT_EQ(
        call_app("map_view", std::string(R"({"view":"map","today":"2026-03-01","opts":)") + opts + "}").text,
        "map_view is a map command and this is a Quobel build")
        << opts;
  EXPECT_EQ(call_app("tv_dreamer_trigger", R"({"cadence":"daily","era":null})").text,
            "tv_dreamer_trigger is a Tavrin command and this is a Quobel build");
}

TEST(CommandTable, SetUpScreenReadsItsFactsStrictly) {
  // Faults inside facts carry a position counted over the whole payload. In the first case column
  // 39 is the brace that closes answer, where origin is found to be missing; in the third, column
  // 52 is the last letter of null. Faults of a top-level argument carry no position. Unlike an
  // optional argument, has_clip does not accept null.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"facts":{"answer":{"text":"Two flats"}},"locale":"en"})",
       "invalid args `facts` for command `setup_screen`: missing field `origin` at line 1 column 39"},
      {R"({"facts":{"voice":{"bytes_label":"1 MB"}}})",
       "invalid args `facts` for command `setup_screen`: missing field `fraction` at line 1 column 40"},
      {R"({"facts":{"answer":{"origin":"typed","has_clip":null}}})",
       "invalid args `facts` for command `setup_screen`: invalid type: null, expected a boolean at line 1 "
       "column 52"},
      {R"({"facts":{},"locale":3})",
       "invalid args `locale` for command `setup_screen`: invalid type: integer `3`, expected a string"},
      {R"({"locale":"en"})",
       "invalid args `facts` for command `setup_screen`: command setup_screen missing required key facts"},
  };
  for (const auto& [payload, want] : cases)
    EXPECT_EQ(call_app("setup_screen", payload), (Answer{false, want})) << payload;
}

}  // namespace
}  // namespace tavrin::desktop
