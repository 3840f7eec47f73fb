/*
 * Fills a folder with one good wake-up file and several that must be ignored or refused, then
 * checks both the records returned and the exact warnings logged.
 */
#include "services/wakeup_files.h"

#include <gtest/gtest.h>

#include "testing/files.h"
#include "testing/log_lines.h"
#include "testing/temp_dir.h"

namespace tavrin::services {
namespace {

std::string wakeup(std::string_view id) {
  return "{\"id\":\"" + std::string(id) +
         "\",\"at\":\"2025-03-01T07:30\",\"repeat\":\"daily\",\"cadence\":\"money-round\",\"instruction\":"
         "\"Look\","
         "\"created_at\":\"2025-02-01T10:00:00+00:00\"}";
}

TEST(WakeupFiles, ReadsEachWakeupFileOnItsOwn) {
  ::tavrin::testing::TempDir dir;
  const auto w = dir.path() / "wakeups";
  const std::string a = "w-20250201-100000-1", b = "w-20250201-100000-2", c = "w-20250201-100000-3",
                    d = "w-20250201-100000-4";
  ::tavrin::testing::write_file(w / (a + ".json"), wakeup(a) + "\n\n  \n");
  ::tavrin::testing::write_file(w / "promised-steps.json", "[]");
  ::tavrin::testing::write_file(w / "notes.txt", wakeup("n"));
  ::tavrin::testing::write_file(w / (b + ".JSON"), wakeup(b));
  ::tavrin::testing::write_file(w / (c + ".json"), wakeup(c) + wakeup(c));
  ::tavrin::testing::write_file(w / (d + ".json"), "{\"id\":\"" + d + "\"}");
  ::tavrin::testing::LogLines log("tavrin::services::wakeup_files");

  // Only the first file is read, its trailing white space being allowed. "promised-steps.json",
  // "notes.txt" and the ".JSON" file are passed over by name, so they leave no warning.
  const auto all = read_wakeup_files(w);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].id, a);
  // The columns follow from the text: one record is 155 characters long, so the second copy starts
  // at column 156, and the short object closes at column 28. The warnings come in file-name order
  // because the paths are sorted before reading.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "Wake-up " + (w / (c + ".json")).string() +
                                 " does not read: trailing characters at line 1 column 156",
                             "Wake-up " + (w / (d + ".json")).string() +
                                 " does not read: missing field `at` at line 1 column 28",
                         }));
  EXPECT_TRUE(read_wakeup_files(dir.path() / "none").empty());
  EXPECT_FALSE(is_wakeup_file_name("promised-steps.json"));
  EXPECT_FALSE(is_wakeup_file_name("x.JSON"));
  EXPECT_TRUE(is_wakeup_file_name("x.json"));
}

}  // namespace
}  // namespace tavrin::services
