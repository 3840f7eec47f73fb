// The WhatsApp and Telegram importers against the stand-in program of tests/common/fakes, first on PATH.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "services/importers/breadcrumb_test_vault.h"
#include "services/importers/messaging/telegram.h"
#include "services/importers/messaging/whatsapp.h"
#include "testing/breadcrumb_source.h"
#include "testing/files.h"
#include "testing/scoped_env.h"
#include "testing/stand_in.h"

namespace tavrin::services::importers {
namespace messaging_test {

namespace fs = std::filesystem;
namespace bc = models::breadcrumb;
using tavrin::testing::read_file;
using tavrin::testing::write_file;

// Runs the importers against one script installed as both wacli and tg. A test sets the answer
// with reply(), calls an importer, then reads the recorded call through args() and the stored
// entries through texts(). These files sit in the program's store, so a test that changes program
// calls use_store() before reply().
class MessagingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* source = std::getenv("QUOBEL_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "QUOBEL_SOURCE_DIR is not set";
    const fs::path bin = vault_.root() / "bin";
    fs::create_directories(bin);
    for (const char* name : {"wacli", "tg"})
      tavrin::testing::install_stand_in(fs::path(source) / "tests/common/fakes/fake_messaging_cli.sh",
                                        bin / name);
    path_.emplace("PATH", bin.string() + ":" + std::getenv("PATH"));
    home_.emplace("HOME", home().string());
    tz_.emplace("TZ", "Europe/Helsinki");
    use_store(home() / ".wacli");
  }
  fs::path home() const { return vault_.root() / "home"; }
  // The stand-in records its calls in the program's own store, the one place it may write.
  void use_store(const fs::path& store) {
    store_ = store;
    fs::create_directories(store_);
    fake_dir_.emplace("FAKE_CLI_DIR", store_.string());
  }
  fs::path dir() const { return store_; }
  // Sets the output, error text and exit code of the next run. The three files are rewritten
  // together, so a failure set up earlier does not carry over.
  void reply(const std::string& stdout_text, int exit_code = 0, const std::string& stderr_text = {}) {
    write_file(dir() / "stdout", stdout_text);
    write_file(dir() / "stderr", stderr_text);
    write_file(dir() / "exit", std::to_string(exit_code));
  }
  // Splits the recorded call at newlines, one argument to a line. The file must end in a newline:
  // the step past the last argument counts from it, and that is what brings start to the end of
  // the text.
  std::vector<std::string> args() const {
    std::vector<std::string> out;
    std::string text = read_file(dir() / "args");
    for (std::size_t start = 0; start < text.size();) {
      auto nl = text.find('\n', start);
      out.push_back(text.substr(start, nl - start));
      start = nl + 1;
    }
    return out;
  }
  std::vector<std::string> texts(const std::string& id) const {
    std::vector<std::string> out;
    for (const auto& e : vault_.stored(id)) out.push_back(e.source_detail + "|" + e.text + "|" + e.tz);
    return out;
  }

  tavrin::testing::BreadcrumbVault vault_;
  fs::path store_;
  std::optional<tavrin::testing::ScopedEnv> path_, home_, fake_dir_, tz_;
};

TEST_F(MessagingTest, WhatsAppArgumentsTextsAndChats) {
  auto source = tavrin::testing::breadcrumb_source("wa", {bc::WhatsApp{}});
  reply(R"({"success": true, "data": {"messages": [
      {"ChatName": "", "ChatJID": "123@s.whatsapp.net", "Timestamp": "2024-03-30T10:00:00Z", "FromMe": true,
       "Text": "", "DisplayText": "Photo", "Extra": 1},
      {"ChatJID": "123@s.whatsapp.net", "Timestamp": "2024-03-31T10:00:00.5Z", "MediaType": "image"},
      {"ChatName": "Book club", "ChatJID": "456@g.us", "Timestamp": "2024-03-31T11:00:00Z"},
      {"ChatName": "Book club", "ChatJID": "456@g.us", "Timestamp": "yesterday", "Text": "skipped"}]}})");
  auto written = import_whatsapp(source, std::nullopt, {}, vault_.registry(), vault_.notes());
  ASSERT_TRUE(written) << written.error().to_string();
  EXPECT_EQ(*written, 3u);
  EXPECT_EQ(args(), (std::vector<std::string>{"messages", "list", "--limit", "100000", "--json"}));
  // Helsinki moved its clocks on 31 March: each message carries the offset of its own time.
  EXPECT_EQ(texts("wa"), (std::vector<std::string>{"123|me: Photo|+0200", "123|123: [image]|+0300",
                                                   "Book club|Book club: [media]|+0300"}));

  // A last import time adds --after and a store path adds --store. The chat filter is not among
  // the arguments: it is applied to the messages after they are read.
  source.last_imported_at = "2024-03-31T00:00:00Z";
  const fs::path store = vault_.root() / "data/wacli";
  use_store(store);
  reply(R"({"success": true, "data": {"messages": []}})");
  ASSERT_TRUE(import_whatsapp(source, store.string(), {"456@g.us"}, vault_.registry(), vault_.notes()));
  EXPECT_EQ(args(), (std::vector<std::string>{"messages", "list", "--limit", "100000", "--json", "--store",
                                              store.string(), "--after", "2024-03-31T00:00:00Z"}));
}

TEST_F(MessagingTest, WhatsAppDocumentsThatFail) {
  auto source = tavrin::testing::breadcrumb_source("wa", {bc::WhatsApp{}});
  // Pairs of a document and the start of its error. For data, null and absent count the same. For
  // Text they differ: an absent one is accepted in the test above, while an explicit null fails
  // the whole document.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"success": false})", "wacli error: "},
      {R"({"success": false, "error": "not paired"})", "wacli error: not paired"},
      {R"({"success": true, "data": null})", "wacli returned no data"},
      {R"({"success": true})", "wacli returned no data"},
      {R"({"success": true, "data": {"messages": [{"ChatName": "x"}]}})",
       "Failed to parse wacli JSON: missing field `Timestamp`"},
      {R"({"success": true, "data": {"messages": [{"Timestamp": "2024-03-31T10:00:00Z", "Text": null}]}})",
       "Failed to parse wacli JSON: invalid type: null"},
  };
  for (const auto& [document, error] : cases) {
    reply(document);
    auto result = import_whatsapp(source, std::nullopt, {}, vault_.registry(), vault_.notes());
    ASSERT_FALSE(result) << document;
    EXPECT_TRUE(result.error().to_string().starts_with(error)) << result.error().to_string();
  }
  // An empty list is a success that writes 0 entries, unlike the missing data above.
  reply(R"({"success": true, "data": {"messages": []}})");
  EXPECT_EQ(import_whatsapp(source, std::nullopt, {}, vault_.registry(), vault_.notes()), 0u);
  // With nothing on stderr, the error takes its words from stdout, trimmed.
  reply("  pairing lost \n", 3);
  EXPECT_EQ(import_whatsapp(source, std::nullopt, {}, vault_.registry(), vault_.notes()).error().to_string(),
            "wacli failed: pairing lost");
}

// Eleven items go in and five come out. Dropped are the empty text, which does not fall back to
// message, the date without a time, 1711800000.5, 1e9, zero and the bare string. A chat that is a
// number, null or absent reads "unknown", and chat_name does not stand in for it. The time -86400
// is a day before 1970 and is kept.
TEST_F(MessagingTest, TelegramRecordsFiltersAndOrder) {
  auto source = tavrin::testing::breadcrumb_source("tg", {bc::Telegram{}});
  use_store(home() / ".tg-cli");
  reply(R"([
      {"chat": 42, "chat_name": "Ignored", "sender": "Ann", "text": "number chat", "timestamp": "2024-03-31T12:00:00Z"},
      {"sender": "Bob", "message": "no chat key", "date": 1711800000},
      {"chat": "Family", "text": "", "message": "empty text", "ts": 1711800000},
      {"chat": "Family", "from": "Cy", "content": "utc text", "timestamp": "2024-03-30 08:00:00"},
      {"chat": "Family", "text": "date only", "timestamp": "2024-03-30"},
      {"chat": "Family", "text": "fraction", "ts": 1711800000.5},
      {"chat": "Family", "text": "exponent", "ts": 1e9},
      {"chat": "Family", "text": "zero", "ts": 0},
      {"chat": null, "sender": "Dee", "text": "negative", "ts": -86400},
      {"chat": "Family", "sender": "Eve", "text": "same time first", "ts": 1711800000},
      "not an object"])");
  auto written = import_telegram(source, {}, vault_.registry(), vault_.notes());
  ASSERT_TRUE(written) << written.error().to_string();
  EXPECT_EQ(args(), (std::vector<std::string>{"recent", "--hours", "168", "--limit", "100000", "--json",
                                              "--sync-first"}));
  EXPECT_EQ(read_file(dir() / "env"), "OUTPUT=json\n");
  // Oldest first. Bob and Eve share 1711800000 and stay in the order they were given in. Ann's
  // message falls after the clock change, hence +0300.
  EXPECT_EQ(texts("tg"),
            (std::vector<std::string>{"unknown|Dee: negative|+0200", "Family|Cy: utc text|+0200",
                                      "unknown|Bob: no chat key|+0200", "Family|Eve: same time first|+0200",
                                      "unknown|Ann: number chat|+0300"}));
  EXPECT_EQ(vault_.stored("tg").front().date, "1969-12-31");

  std::filesystem::remove_all(vault_.data_file("tg").parent_path());
  // One object per line this time, with a blank line, a broken line and CRLF endings, none of
  // which fails the import. The filter compares the whole chat name: "Family" keeps "Family" and
  // drops "Family Plus". With no sender the entry says "unknown".
  reply(
      "{\"chat\": \"Family Plus\", \"text\": \"a\", \"ts\": 1711800000}\n\n{broken\r\n"
      "{\"chat\": \"Family\", \"text\": \"b\", \"ts\": 1711800001}\r\n");
  ASSERT_TRUE(import_telegram(source, {"Family"}, vault_.registry(), vault_.notes()));
  EXPECT_EQ(texts("tg"), (std::vector<std::string>{"Family|unknown: b|+0200"}));

  // This is taken as one array, so being cut off fails the import, whereas the broken line above
  // was passed over.
  reply("[{\"chat\": 1}", 0);
  EXPECT_TRUE(import_telegram(source, {}, vault_.registry(), vault_.notes())
                  .error()
                  .to_string()
                  .starts_with("Failed to parse tg-cli JSON array: "));
  reply("", 1, " session expired \n");
  EXPECT_EQ(import_telegram(source, {}, vault_.registry(), vault_.notes()).error().to_string(),
            "tg-cli failed: session expired");
}

// Messages passed over are counted by why, so an import that takes less than it read says so.
TEST(MessagingTallyTest, SkippedMessagesAreCounted) {
  ImportTally whatsapp;
  auto wa = whatsapp_entries(R"({"success": true, "data": {"messages": [
      {"ChatJID": "1@s", "Timestamp": "2024-03-31T10:00:00Z", "Text": "kept"},
      {"ChatJID": "2@s", "Timestamp": "2024-03-31T10:00:00Z", "Text": "other chat"},
      {"ChatJID": "1@s", "Timestamp": "yesterday", "Text": "undated"}]}})",
                             {"1@s"}, &whatsapp);
  ASSERT_TRUE(wa);
  EXPECT_EQ(whatsapp.summary(), "read 3 messages, imported 1, skipped 2 (1 other chat, 1 undated)");
  ImportTally telegram;
  auto tg = telegram_entries(
      "{\"chat\": \"A\", \"text\": \"kept\", \"ts\": 1711800000}\n{broken\n"
      "{\"chat\": \"B\", \"text\": \"x\", \"ts\": 1711800000}\n"
      "{\"chat\": \"A\", \"text\": \"\", \"ts\": 1711800000}\n"
      "{\"chat\": \"A\", \"text\": \"y\", \"ts\": 0}\n",
      {"A"}, &telegram);
  ASSERT_TRUE(tg);
  // The broken line counts as read too, which makes 5 = 1 + 4. A ts of 0 is counted as undated,
  // not as 1970. The reasons come in alphabetical order, since the tally keeps them in a sorted
  // map.
  EXPECT_EQ(telegram.summary(),
            "read 5 messages, imported 1, skipped 4 (1 no text, 1 other chat, 1 undated, 1 unreadable)");
}

// tg-cli may give times in milliseconds; a time no message can carry is no date, and a message
// text holding line breaks stays one entry line.
TEST(TelegramTimesTest, MillisecondsImpossibleTimesAndLineBreaks) {
  struct Case {
    const char* ts;
    std::optional<std::int64_t> expected;
  };
  // Values up to 253402300799 are taken as seconds, and a larger one is tried as milliseconds, so
  // 1711800000123 becomes 1711800000. Divided by 1000, 9223372036854775807 is still
  // 9223372036854775, far past that limit, and so has no date. The last value does not fit a
  // signed 64-bit integer at all.
  const Case cases[] = {
      {"1711800000", 1711800000},              // seconds
      {"1711800000123", 1711800000},           // milliseconds
      {"253402300799", 253402300799},          // the last second of 9999
      {"-5", -5},                              // before the epoch, still a time
      {"-9223372036854775807", std::nullopt},  // before the year 1 even as milliseconds
      {"9223372036854775807", std::nullopt},   // past 9999 even as milliseconds
      {"18446744073709551615", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ts);
    ImportTally tally;
    // The raw string holds JSON escapes, so the line breaks appear once it is parsed. The pair
    // "\r\n" turns into one space, not two.
    auto tg = telegram_entries(
        std::string(R"({"chat": "A", "sender": "Bo", "text": "a\r\nb\nc\rd", "ts": )") + c.ts + "}\n", {},
        &tally);
    ASSERT_TRUE(tg);
    if (!c.expected) {
      EXPECT_TRUE(tg->empty());
      EXPECT_EQ(tally.summary(), "read 1 messages, imported 0, skipped 1 (1 undated)");
      continue;
    }
    ASSERT_EQ(tg->size(), 1u);
    EXPECT_EQ((*tg)[0].ts, *c.expected);
    EXPECT_EQ((*tg)[0].text, "Bo: a b c d");
  }
}

TEST(TelegramWindowTest, Hours) {
  const std::int64_t now = 1711800000;  // 2024-03-30T12:00:00Z
  // Hours are rounded up, with a floor of 1: from 09:30 to 12:00 is 2.5 hours and gives 3, half an
  // hour gives 1, and so does a last import a day in the future. With no last import, or one that
  // does not parse, the window is 168 hours, a week.
  const std::pair<std::optional<std::string>, std::int64_t> cases[] = {
      {std::nullopt, 168},         {"last week-ish", 168},      {"2024-03-30T11:30:00Z", 1},
      {"2024-03-30T09:30:00Z", 3}, {"2024-03-31T12:00:00Z", 1},
  };
  for (const auto& [last, hours] : cases)
    EXPECT_EQ(telegram_window_hours(last, now), hours) << last.value_or("none");
}

TEST_F(MessagingTest, AHungProgramIsEndedAtItsLimit) {
  write_file(dir() / "hang", "");
  auto wa = import_whatsapp(tavrin::testing::breadcrumb_source("wa", {bc::WhatsApp{}}), std::nullopt, {},
                            vault_.registry(), vault_.notes(), std::chrono::milliseconds(300));
  EXPECT_EQ(wa.error().to_string(), "wacli timed out after 300 ms");
  use_store(home() / ".tg-cli");
  write_file(dir() / "hang", "");
  auto tg = import_telegram(tavrin::testing::breadcrumb_source("tg", {bc::Telegram{}}), {}, vault_.registry(),
                            vault_.notes(), std::chrono::milliseconds(300));
  EXPECT_EQ(tg.error().to_string(), "tg-cli timed out after 300 ms");
  EXPECT_FALSE(fs::exists(vault_.data_file("wa")));
}

// Each program writes its own store and nothing else: not the other's, not the home folder.
TEST_F(MessagingTest, EachProgramWritesItsOwnStoreOnly) {
  // other_store is the folder the program must not write, relative to the home folder; an empty
  // one means the home folder itself. The result of run is not checked, since the proof is in the
  // files.
  struct Case {
    const char* other_store;
    std::function<bool()> run;
  };
  const Case cases[] = {
      {".tg-cli",
       [&] {
         return bool(import_whatsapp(tavrin::testing::breadcrumb_source("wa", {bc::WhatsApp{}}), std::nullopt,
                                     {}, vault_.registry(), vault_.notes()));
       }},
      {".wacli",
       [&] {
         return bool(import_telegram(tavrin::testing::breadcrumb_source("tg", {bc::Telegram{}}), {},
                                     vault_.registry(), vault_.notes()));
       }},
      {"",
       [&] {
         return bool(import_telegram(tavrin::testing::breadcrumb_source("tg", {bc::Telegram{}}), {},
                                     vault_.registry(), vault_.notes()));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.other_store);
    fs::create_directories(home() / ".wacli");
    fs::create_directories(home() / ".tg-cli");
    use_store(home() / c.other_store);
    reply(std::string(c.other_store) == ".tg-cli" ? R"({"success": true, "data": {"messages": []}})" : "[]");
    c.run();
    EXPECT_FALSE(fs::exists(dir() / "args"));
  }
}

TEST_F(MessagingTest, ProgramsThatAreMissing) {
  tavrin::testing::ScopedEnv path("PATH", "/usr/bin:/bin");
  EXPECT_EQ(import_whatsapp(tavrin::testing::breadcrumb_source("wa", {bc::WhatsApp{}}), std::nullopt, {},
                            vault_.registry(), vault_.notes())
                .error()
                .to_string(),
            "wacli is not installed. Install with: brew install steipete/tap/wacli");
  // tg under ~/.local/bin is found without PATH.
  fs::create_directories(vault_.root() / "home/.local/bin");
  // The fixed paths are tried before PATH, and a symlink that resolves is enough. PATH still lacks
  // the vault's bin folder here, so a successful import must have come through the link.
  fs::create_symlink(vault_.root() / "bin/tg", vault_.root() / "home/.local/bin/tg");
  use_store(home() / ".tg-cli");
  reply("[]");
  EXPECT_EQ(import_telegram(tavrin::testing::breadcrumb_source("tg", {bc::Telegram{}}), {}, vault_.registry(),
                            vault_.notes()),
            0u);
}

}  // namespace messaging_test
}  // namespace tavrin::services::importers
