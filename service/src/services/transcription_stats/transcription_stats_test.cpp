/*
 * Tests the stats code at two levels: the calculations and the JSON text with literal input, then
 * the append against a real file. For the second, the fixture points the service folders into a
 * temporary directory, and the tests read the stats file back as parsed lines.
 */
#include "services/transcription_stats/transcription_stats.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <vector>

#include "services/config_service.h"
#include "testing/files.h"
#include "testing/folders.h"
#include "testing/temp_dir.h"
#include "utils/files/paths.h"
#include "utils/files/service_folders.h"

using ::testing::HasSubstr;

namespace tavrin::services {
namespace {

TEST(TranscriptionStats, BackendIsTheProcessorWhateverTheEngineFlag) {
  EXPECT_EQ(codec::enum_word(stats_backend_for_engine(false)), "cpu");
  EXPECT_EQ(codec::enum_word(stats_backend_for_engine(true)), "cpu");
}

// Each row holds audio seconds, work seconds and the expected factor. Zero and negative work must
// both give 0, not infinity or a negative factor.
TEST(TranscriptionStats, RealTimeFactorIsAudioOverWork) {
  struct Case {
    double audio, work, rtf;
  };
  for (const Case& c : std::vector<Case>{{8, 2, 4}, {0, 3, 0}, {5, 0, 0}, {5, -1, 0}})
    EXPECT_DOUBLE_EQ(real_time_factor(c.audio, c.work), c.rtf) << c.audio << "/" << c.work;
}

TEST(TranscriptionStats, CpuInfoGivesBrandAndDistinctCores) {
  // Four logical processors carry the pairs (0,0), (0,0), (0,1) and (0,1), so two distinct cores
  // must come out.
  const std::string two_threads_per_core =
      "processor\t: 0\nmodel name\t: AMD EPYC 7B13\nphysical id\t: 0\ncore id\t: 0\ncpu cores\t: 2\n\n"
      "processor\t: 1\nmodel name\t: AMD EPYC 7B13\nphysical id\t: 0\ncore id\t: 0\ncpu cores\t: 2\n\n"
      "processor\t: 2\nmodel name\t: AMD EPYC 7B13\nphysical id\t: 0\ncore id\t: 1\ncpu cores\t: 2\n\n"
      "processor\t: 3\nmodel name\t: AMD EPYC 7B13\nphysical id\t: 0\ncore id\t: 1\ncpu cores\t: 2\n";
  CpuInfo info = cpu_info_from_text(two_threads_per_core);
  EXPECT_EQ(info.brand, "AMD EPYC 7B13");
  EXPECT_EQ(info.physical_cores, 2u);

  // Without core ids the per-package count stands in; without anything, 0 and "unknown".
  EXPECT_EQ(cpu_info_from_text("processor : 0\ncpu cores : 4\n").physical_cores, 4u);
  CpuInfo none = cpu_info_from_text("processor : 0\n");
  EXPECT_EQ(none.brand, "unknown");
  EXPECT_EQ(none.physical_cores, 0u);
}

// The expected text fixes details that a reader of the JSON would notice: whole doubles keep a
// fraction (3 becomes 3.0), and a missing detected language is written as null instead of being
// left out.
TEST(TranscriptionStats, LineKeepsKeyOrderAndNumberForms) {
  TranscriptionStatsRecord r;
  r.ts = "2026-01-01T00:00:00+00:00";
  r.audio_duration_secs = 3;
  r.transcribe_secs = 1.5;
  r.rtf = 2;
  const std::string line = transcription_stats_line(r);
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // the line begins with this text.
  EXPECT_EQ(line.rfind("{\"schema\":1,\"ts\":\"2026-01-01T00:00:00+00:00\",\"install_id\":\"\",", 0), 0u)
      << line;
  EXPECT_THAT(
      line,
      HasSubstr("\"detected_language\":null,\"audio_duration_secs\":3.0,\"transcribe_secs\":1.5,\"rtf\":2.0,"
                "\"text_chars\":0,\"segment_count\":0}"))
      << line;
}

class StatsAppendTest : public ::testing::Test {
 protected:
  // The fixture's members are built before SetUp runs, so the folders are already redirected when
  // the cached configuration is dropped. Dropping it again afterwards keeps this test's
  // configuration from reaching the next test.
  void SetUp() override { invalidate_app_config_cache(); }
  void TearDown() override { invalidate_app_config_cache(); }

  // The ordered JSON type keeps keys as they stand in the file, which the key order check relies
  // on; the default type would sort them. A missing file gives an empty list, and a malformed line
  // throws and so fails the test.
  std::vector<nlohmann::ordered_json> lines() const {
    std::vector<nlohmann::ordered_json> out;
    std::ifstream in(utils::app_logs_dir() / "transcription-stats.jsonl");
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::ordered_json::parse(line));
    return out;
  }

  // Must be declared before `folders_`, whose initializer uses it. Members are destroyed in
  // reverse, so the redirection ends while the directory object still exists.
  testing::TempDir dir_;
  utils::ScopedServiceFolders folders_{testing::test_folders(dir_.path(), dir_ / "data", dir_ / "cfg")};
};

TEST_F(StatsAppendTest, AppendsOneLinePerCallWithTheMachineFacts) {
  // The folder must be absent at the start, so that the lines found later also prove that the
  // append creates it.
  ASSERT_FALSE(std::filesystem::exists(utils::app_logs_dir()));
  TranscriptionStatsInput first;
  first.model = "tiny.en";
  first.backend = StatsBackend::cpu;
  first.n_threads = 3;
  first.beam_size = 5;
  // `language` is left unset in this first input, which must come out as "auto"; the second input
  // sets it and clears the detected language instead.
  first.detected_language = "en";
  first.audio_duration_secs = 12;
  first.transcribe_secs = 3;
  first.text_chars = std::string("café").size();
  first.segment_count = 2;
  transcription_stats_append(first);
  TranscriptionStatsInput second = first;
  second.language = "de";
  second.detected_language.reset();
  transcription_stats_append(second);

  auto all = lines();
  ASSERT_EQ(all.size(), 2u);
  const std::vector<std::string> keys = {"schema",
                                         "ts",
                                         "install_id",
                                         "app_brand",
                                         "arch",
                                         "os",
                                         "cpu_brand",
                                         "cpu_logical",
                                         "cpu_physical",
                                         "ram_gb",
                                         "model",
                                         "backend",
                                         "n_threads",
                                         "beam_size",
                                         "language",
                                         "detected_language",
                                         "audio_duration_secs",
                                         "transcribe_secs",
                                         "rtf",
                                         "text_chars",
                                         "segment_count"};
  std::vector<std::string> seen;
  for (auto it = all[0].begin(); it != all[0].end(); ++it) seen.push_back(it.key());
  // Comparing the whole list catches a missing, an added and a moved key alike.
  EXPECT_EQ(seen, keys);
  EXPECT_EQ(all[0]["schema"], 1);
  // Only the UTC offset is checked, as the time itself differs from run to run.
  EXPECT_TRUE(std::string(all[0]["ts"]).ends_with("+00:00"));
  EXPECT_EQ(all[0]["app_brand"], "quobel");
  EXPECT_EQ(all[0]["os"], "linux");
  // The count depends on the machine, so only a lower bound can be tested.
  EXPECT_GE(all[0]["cpu_logical"].get<int>(), 1);
  EXPECT_EQ(all[0]["language"], "auto");
  EXPECT_EQ(all[0]["detected_language"], "en");
  // 12 seconds of audio over 3 seconds of work.
  EXPECT_EQ(all[0]["rtf"], 4.0);
  EXPECT_EQ(all[0]["text_chars"], 5);  // bytes: é takes two
  EXPECT_EQ(all[1]["language"], "de");
  EXPECT_TRUE(all[1]["detected_language"].is_null());
  // The configuration's install id, the same on both lines.
  EXPECT_EQ(all[0]["install_id"], all[1]["install_id"]);
}

TEST_F(StatsAppendTest, AnUnwritableLogFolderIsSwallowed) {
  // A file where the log folder should be: the append gives up quietly.
  std::filesystem::create_directories(utils::app_logs_dir().parent_path());
  // A plain file at the folder's path makes the open fail for every user, whereas permission bits
  // would not stop root.
  testing::write_file(utils::app_logs_dir(), "not a folder");
  transcription_stats_append(TranscriptionStatsInput{});
  // Getting here shows that the failed append returned normally, and the unchanged text shows that
  // it did not write into the blocking file.
  EXPECT_EQ(testing::read_file(utils::app_logs_dir()), "not a folder");
}

}  // namespace
}  // namespace tavrin::services
