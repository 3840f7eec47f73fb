/*
 * Checks the prompt filter, the once-only rule and the Linux stub. The first two are fed hand-made
 * windows and prompts, so no real window is needed. The stub is checked by its effects: the
 * process's thread count stays the same and the log holds its line.
 */
#include "desktop/install_prompts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/app_log.h"
#include "desktop/test_support.h"

using ::testing::HasSubstr;

namespace tavrin::desktop {
namespace {

const std::u16string kClass(kPromptClassName);

TEST(InstallPrompts, WindowFilter) {
  struct Case {
    const char* what;
    std::u16string class_name, title;
    bool prompt;
  };
  const std::u16string winget_title =
      u"C:\\Users\\robin\\AppData\\Local\\Microsoft\\WinGet\\Packages\\git.exe";
  // The last two rows pin the title cut. The marker has 8 units: after 510 others just `\w` falls
  // within the 512 read, while after 504 it ends exactly at 512 and is found.
  const Case cases[] = {
      {"the prompt's class, lower-case marker", kClass, u"c:\\program files\\winget\\installer.exe", true},
      {"the marker in another case", kClass, winget_title, true},
      {"a consent prompt of another program", kClass, u"C:\\Program Files\\Other\\setup.exe", false},
      {"the marker without its backslashes", kClass, u"winget installer", false},
      {"another class", u"Chrome_WidgetWin_1", winget_title, false},
      {"a class that only begins like the prompt's", kClass + u"X", winget_title, false},
      {"a 200-unit class name that begins with the prompt's",
       kClass + std::u16string(200 - kClass.size(), u'x'), winget_title, false},
      {"a 200-unit class name", std::u16string(200, u'$'), winget_title, false},
      {"the marker past the 512 units read", kClass, std::u16string(510, u'a') + u"\\winget\\", false},
      {"the marker ending at unit 512", kClass, std::u16string(504, u'a') + u"\\WINGET\\", true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_install_prompt(c.class_name, c.title), c.prompt) << c.what;
}

TEST(InstallPrompts, EnumerationKeepsVisiblePromptsWithTheirReadTitle) {
  // 608 units with the marker in front, so the title still matches after the cut and the result
  // must hold its first 512 units.
  const std::u16string long_title = u"\\winget\\" + std::u16string(600, u'z');
  std::vector<TopWindow> windows = {
      {1, true, kClass, u"\\winget\\a"},
      {2, false, kClass, u"\\winget\\hidden"},
      {3, true, u"Other", u"\\winget\\b"},
      {4, true, kClass, long_title},
  };
  EXPECT_EQ(find_install_prompt_windows(windows),
            (std::vector<InstallPrompt>{{1, u"\\winget\\a"}, {4, long_title.substr(0, kPromptTitleUnits)}}));
  EXPECT_TRUE(find_install_prompt_windows({}).empty());
}

TEST(InstallPrompts, EachPromptIsRaisedOnceWhileItStaysOpen) {
  const InstallPrompt a{10, u"\\winget\\a"}, b{20, u"\\winget\\b"};
  RaisedPrompts raised;
  // A stays open across rounds, B joins, A closes and comes back under the same handle.
  EXPECT_EQ(raised.take_new({a}), (std::vector<InstallPrompt>{a}));
  EXPECT_EQ(raised.take_new({a, b}), (std::vector<InstallPrompt>{b}));
  // Nothing is new here, but the round matters: `a` is missing from it, so its handle is forgotten
  // and the next round returns it again.
  EXPECT_EQ(raised.take_new({b}), (std::vector<InstallPrompt>{}));
  EXPECT_EQ(raised.take_new({a, b}), (std::vector<InstallPrompt>{a}));
  // A failed enumeration reports nothing; both come back as new.
  EXPECT_EQ(raised.take_new({}), (std::vector<InstallPrompt>{}));
  // The result follows the order of `found`, not the order in which the prompts were first raised.
  EXPECT_EQ(raised.take_new({b, a}), (std::vector<InstallPrompt>{b, a}));
}

// The kernel lists one entry per live thread of this process in that folder.
std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST(InstallPrompts, LinuxStartsNoWatcherAndSaysSo) {
  testing::TempDir scratch;
  testing::ScopedEnv data_env{"XDG_DATA_HOME", scratch.path().string()};
  // Compared with a count taken beforehand, not with 1, since the test process may already run
  // other threads.
  const std::size_t before = thread_count();
  start_install_prompt_raiser();
  EXPECT_EQ(thread_count(), before);
  EXPECT_THAT(testing::read_all(app_log_path()),
              HasSubstr("[install] install prompt raiser: not on Linux\n"));
}

}  // namespace
}  // namespace tavrin::desktop
