#include "desktop/pty/terminal_answers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin::desktop {
namespace {

const std::string kSecondary = "\x1b[>0;276;0c";
const std::string kPrimary = "\x1b[?1;2c";

struct Step {
  std::string output;  // what the program prints first
  std::string input;   // then what the page sends
  std::string passed;  // what reaches the program
};

// Each case runs its steps in order on one session's answers.
TEST(TerminalAnswers, OnlyAnswersAQuestionWaitsForReachTheSession) {
  const std::string shift_f3 = "\x1b[1;2R";
  const std::vector<std::pair<std::string, std::vector<Step>>> cases = {
      {"asked once, answered once", {{"\x1b[>c", kSecondary, kSecondary}}},
      {"answered before it was asked, then asked",
       {{"", kSecondary, ""}, {"\x1b[>0c", kSecondary, kSecondary}}},
      {"answered twice", {{"\x1b[>c", kSecondary, kSecondary}, {"", kSecondary, ""}}},
      {"an answer among keys", {{"", "ab" + kSecondary + "c\r", "abc\r"}}},
      {"two questions, both answers in one write",
       {{"\x1b[c\x1b[>c", "x" + kPrimary + kSecondary + "y", "x" + kPrimary + kSecondary + "y"}}},
      {"the other kind's answer is not let through", {{"\x1b[c", kSecondary + kPrimary, kPrimary}}},
      {"a question split across two prints", {{"text\x1b[", "", ""}, {">c more", kSecondary, kSecondary}}},
      {"status and cursor reports", {{"\x1b[5n\x1b[6n", "\x1b[0n\x1b[12;40R", "\x1b[0n\x1b[12;40R"}}},
      {"unasked reports", {{"", "\x1b[0n\x1b[?12;40R\x1b[?1;2$y", ""}}},
      {"a mode report asked for", {{"\x1b[?2026$p", "\x1b[?2026;2$y", "\x1b[?2026;2$y"}}},
      {"colour reports: one per question",
       {{"\x1b]11;?\x1b\\", "\x1b]11;rgb:0000/0000/0000\x1b\\\x1b]10;rgb:ffff/ffff/ffff\x07",
         "\x1b]11;rgb:0000/0000/0000\x1b\\"}}},
      {"a version report", {{"\x1b[>q", "\x1bP>|xterm.js(5.5.0)\x1b\\", "\x1bP>|xterm.js(5.5.0)\x1b\\"}}},
      // Keys pass whatever was asked: Shift+F3 looks like a cursor report.
      {"keys", {{"", "\x1b" + shift_f3 + "\x1b[A\x1bOP\x1b", "\x1b" + shift_f3 + "\x1b[A\x1bOP\x1b"}}},
      {"a key cut off", {{"", "a\x1b[1;", "a\x1b[1;"}}},
      // The program's own answers in its output are no questions.
      {"answers in the output", {{kSecondary + "\x1b[?1;2c\x1b[31mred", kSecondary, ""}}},
  };
  for (const auto& [name, steps] : cases) {
    TerminalAnswers answers;
    for (const auto& step : steps) {
      answers.note_output(step.output);
      EXPECT_EQ(answers.filter_input(step.input), step.passed) << name;
    }
  }
}

}  // namespace
}  // namespace tavrin::desktop
