#include "workers/breadcrumb_processor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include <fstream>
#include <mutex>

#include "services/config_service.h"
#include "testing/breadcrumb_source.h"
#include "testing/log_lines.h"
#include "testing/temp_dir.h"
#include "time/rfc3339.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"
#include "utils/files/service_folders.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::workers {
namespace {

namespace bc = models::breadcrumb;

using testing::breadcrumb_source;

class BreadcrumbProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folders_.emplace(utils::service_folders_under(tmp_.path(), tmp_.path() / "cfg"));
    services::invalidate_app_config_cache();
  }
  void TearDown() override {
    folders_.reset();
    services::invalidate_app_config_cache();
  }
  void configure(std::vector<models::BreadcrumbSource> sources, std::optional<std::string> active = "ann") {
    auto config = services::load_app_config();
    ASSERT_TRUE(config);
    config->active_identity_id = std::move(active);
    config->breadcrumb_sources = std::move(sources);
    ASSERT_TRUE(services::config_save_and_cache(*config));
  }
  models::BreadcrumbSource stored(const std::string& id) {
    auto config = services::load_app_config();
    EXPECT_TRUE(config) << (config ? "" : config.error().to_string());
    if (!config) return {};
    for (const auto& s : config->breadcrumb_sources)
      if (s.id == id) return s;
    ADD_FAILURE() << id;
    return {};
  }
  WorkerEventFn recorder() {
    return [this](std::string_view name, const nlohmann::json& payload) {
      std::lock_guard lock(mu_);
      events_.push_back(std::string(name) + " " + payload.dump());
    };
  }
  std::vector<std::string> events() {
    std::lock_guard lock(mu_);
    return events_;
  }

  testing::TempDir tmp_;
  std::optional<utils::ScopedServiceFolders> folders_;
  utils::Runtime rt_{2};
  std::mutex mu_;
  std::vector<std::string> events_;
};

TEST(BreadcrumbKindTest, KindsAndDispatchWithoutImporters) {
  const std::tuple<models::BreadcrumbSourceType, std::string, std::string> cases[] = {
      {{bc::GitRepo{"/missing/r", std::nullopt}}, "git", "Not a git repository: /missing/r"},
      {{bc::GitLogFile{"/missing/l", "r"}},
       "git",
       "Failed to read git log file: No such file or directory (os error 2)"},
      {{bc::BrowserHistory{"firefox", {}, {}}},
       "browser",
       "Importer for browser not yet ported to core-lib (v0.11 work in progress)"},
      {{bc::IMessage{}}, "imessage", "iMessage database not found. Ensure Full Disk Access is granted."},
      {{bc::AppleHealthExport{"/missing/e.zip"}}, "health", "Apple Health export not found: /missing/e.zip"},
      {{bc::SlackApi{"t", {}}},
       "slack",
       "Importer for slack not yet ported to core-lib (v0.11 work in progress)"},
      {{bc::Telegram{}}, "telegram", "tg-cli is not installed. Install with: uv tool install kabi-tg-cli"},
      {{bc::WhatsApp{}}, "whatsapp", "wacli is not installed. Install with: brew install steipete/tap/wacli"},
      {{bc::ChatExportFile{"p", "x", "c"}},
       "chat-export",
       "Importer for chat-export not yet ported to core-lib (v0.11 work in progress)"},
      {{bc::Transactions{"/missing/p", "a"}},
       "transactions",
       "Could not read /missing/p: No such file or directory (os error 2)"},
  };
  // No messaging program to be found.
  const std::string path = std::getenv("PATH");
  const std::string home = std::getenv("HOME");
  ::setenv("PATH", "/nonexistent", 1);
  ::setenv("HOME", "/nonexistent", 1);
  for (const auto& [type, kind, error] : cases) {
    EXPECT_EQ(breadcrumb_source_kind(type), kind);
    EXPECT_EQ(run_source_importer(breadcrumb_source("x", type), "/r", "/n").error().to_string(), error);
    EXPECT_EQ(run_source_importer(breadcrumb_source("x", type, "ann", false), "/r", "/n").value(), 0u);
  }
  ::setenv("PATH", path.c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);
}

TEST_F(BreadcrumbProcessorTest, PassImportsEnabledSourcesOfTheActiveIdentityAndStampsOnlySuccesses) {
  configure({breadcrumb_source("browse", {bc::BrowserHistory{"firefox", {}, {}}}),
             breadcrumb_source("off", {bc::Telegram{}}, "ann", false),
             breadcrumb_source("other", {bc::Telegram{}}, "bob"),
             breadcrumb_source("slack", {bc::SlackApi{"t", {}}})});
  auto total = utils::block_on(rt_, breadcrumb_processor_tick(recorder()));
  ASSERT_TRUE(total);
  EXPECT_EQ(*total, 0u);
  const std::string browser_error =
      "Importer for browser not yet ported to core-lib (v0.11 work in progress)";
  const std::string slack_error = "Importer for slack not yet ported to core-lib (v0.11 work in progress)";
  EXPECT_EQ(
      events(),
      (std::vector<std::string>{
          R"(breadcrumb-import-browse-started {"label":"L-browse","source_id":"browse","source_type":"browser"})",
          R"(breadcrumb-import-browse-error {"error":")" + browser_error +
              R"(","label":"L-browse","source_id":"browse"})",
          R"(breadcrumb-import-slack-started {"label":"L-slack","source_id":"slack","source_type":"slack"})",
          R"(breadcrumb-import-slack-error {"error":")" + slack_error +
              R"(","label":"L-slack","source_id":"slack"})",
      }));
  EXPECT_FALSE(stored("browse").last_imported_at);
  EXPECT_FALSE(stored("slack").last_imported_at);
}

TEST_F(BreadcrumbProcessorTest, DisabledSourceSyncedByIdCountsZeroAndIsStamped) {
  configure({breadcrumb_source("off", {bc::Telegram{}}, "bob", false)}, std::nullopt);
  const auto before = timefmt::now();
  auto count = utils::block_on(rt_, sync_breadcrumb_source_by_id("off", recorder()));
  ASSERT_TRUE(count) << count.error().to_string();
  EXPECT_EQ(*count, 0u);
  EXPECT_EQ(events().back(),
            R"(breadcrumb-import-off-complete {"count":0,"label":"L-off","source_id":"off"})");
  auto stamp = stored("off").last_imported_at;
  ASSERT_TRUE(stamp);
  auto read = timefmt::parse_rfc3339(*stamp);
  ASSERT_TRUE(read) << *stamp;
  EXPECT_TRUE(stamp->ends_with("+00:00")) << *stamp;
  EXPECT_GE(read->instant().seconds, before.seconds);

  auto missing = utils::block_on(rt_, sync_breadcrumb_source_by_id("nope", recorder()));
  EXPECT_EQ(missing.error().outermost(), "Source nope not found");
}

// What an import passed over is said in its complete event and log line, not only what it wrote.
TEST_F(BreadcrumbProcessorTest, CompleteEventCountsWhatWasReadAndSkipped) {
  const auto csv = tmp_.path() / "bank.csv";
  std::ofstream(csv)
      << "Date,Description,Amount,State\n2024-03-05,Cafe,-4.50,COMPLETED\n"
         "2024-03-05,Cafe,-4.50,DECLINED\n,Undated,3,COMPLETED\n2024-03-06,Nothing,0,COMPLETED\n";
  auto config = services::load_app_config();
  ASSERT_TRUE(config);
  config->vault_path = (tmp_.path() / "vault").string();
  config->identities.push_back({"ann", "Ann", "", true, std::nullopt});
  ASSERT_TRUE(services::config_save_and_cache(*config));
  configure({breadcrumb_source("bank", {bc::Transactions{csv.string(), "Main"}})});
  testing::LogLines logs("tavrin::workers::breadcrumb_processor", log::Level::info);
  auto count = utils::block_on(rt_, sync_breadcrumb_source_by_id("bank", recorder()));
  ASSERT_TRUE(count) << count.error().to_string();
  EXPECT_EQ(*count, 1u);
  auto complete = nlohmann::json::parse(events().back().substr(events().back().find('{')));
  EXPECT_EQ(complete["read"], 4);
  EXPECT_EQ(complete["imported"], 1);
  EXPECT_EQ(complete["skipped"], 3);
  EXPECT_EQ(complete["skipped_by_reason"], (nlohmann::json{{"declined", 1}, {"undated", 1}, {"zero", 1}}));
  EXPECT_EQ(complete["unit"], "rows");
  const auto lines = logs.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "breadcrumb_processor: imported 1 entries from 'L-bank' (bank)");
  EXPECT_EQ(lines.back(),
            "breadcrumb_processor: source 'L-bank' (bank): read 4 rows, imported 1, skipped 3 (1 declined, 1 "
            "undated, 1 zero)");
}

// The log lines keep their wording with any label, and a label's line break cannot start a line.
TEST_F(BreadcrumbProcessorTest, LabelsAreWrittenOnOneLine) {
  auto plain = breadcrumb_source("off", {bc::Telegram{}}, "ann", false);
  plain.label = "Ann's \"chat\"";
  auto forged = breadcrumb_source("slack", {bc::SlackApi{"t", {}}});
  forged.label = "Work\nERROR forged\x7f";
  configure({plain, forged});
  testing::LogLines logs("tavrin::workers::breadcrumb_processor", log::Level::info);
  ASSERT_TRUE(utils::block_on(rt_, breadcrumb_processor_tick(recorder())));
  ASSERT_TRUE(utils::block_on(rt_, sync_breadcrumb_source_by_id("off", recorder())));
  EXPECT_TRUE(
      logs.has("breadcrumb_processor: source 'Work\\nERROR forged\\u{7f}' (slack) failed: Importer for "
               "slack not yet ported to core-lib (v0.11 work in progress)"));
  EXPECT_TRUE(logs.has("breadcrumb_processor: imported 0 entries from 'Ann's \"chat\"' (off)"));
  for (const auto& line : logs.lines()) EXPECT_THAT(line, Not(HasSubstr("\n"))) << line;
}

TEST_F(BreadcrumbProcessorTest, WithoutActiveIdentityOnlyUnownedSourcesRun) {
  configure({breadcrumb_source("mine", {bc::SlackApi{"t", {}}}, ""),
             breadcrumb_source("ann", {bc::SlackApi{"t", {}}})},
            std::nullopt);
  ASSERT_TRUE(utils::block_on(rt_, breadcrumb_processor_tick(recorder())));
  auto seen = events();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].starts_with("breadcrumb-import-mine-started"));
}

}  // namespace
}  // namespace tavrin::workers
