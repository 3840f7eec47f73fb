// The terminal in the page answers some questions of the program it shows on its own: device
// attributes, status and cursor reports, mode and colour reports. Such an answer goes back to the
// session only as the answer to a question the session asked and has not had answered: one that
// comes late, twice or for the session before would reach the program as typed keys, and a
// terminal still in its line mode would echo it into the pane ("^[[>0;276;0c").
#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace tavrin::desktop {

class TerminalAnswers {
 public:
  // What the program printed: the questions in it are counted, one split across two prints too.
  void note_output(std::string_view bytes);
  // The page's input without the answers that no question is waiting for; keys pass unchanged,
  // also the ones that look like an answer (Shift+F3 is a cursor report) when none is asked for.
  std::string filter_input(std::string_view bytes);

  enum Kind : std::size_t { primary, secondary, status, cursor, mode, colour, version, kinds };

 private:
  std::mutex lock_;
  std::array<int, kinds> asked_{};
  std::string carried_;  // a question still unfinished at the end of the last print
};

}  // namespace tavrin::desktop
