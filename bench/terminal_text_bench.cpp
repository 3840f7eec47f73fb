// Cleaning a 4 MiB captured pane of an agent session against a plain UTF-8 decode of the same
// text into code points, in the same run. The cleaner should cost at most three times the
// decode. Prints both and exits 1 when the goal is missed.
#include <unicode/utf8.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "decisions/terminal_text/strip_terminal_escapes.h"
#include "host_load.h"

namespace {

using Clock = std::chrono::steady_clock;

// What tmux hands back for a busy agent pane: coloured and bold words, box drawing, cursor
// moves between and along lines, window titles, and non-ASCII text.
std::string captured_pane(std::size_t size) {
  const std::string lines[] = {
      "\x1b[1m\x1b[38;5;174m\xe2\x95\xad\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80 Agent "
      "\xe2\x94\x80\xe2\x94\x80\xe2\x95\xae\x1b[0m\r\n",
      "\x1b[2K\x1b[1G\x1b[38;2;153;153;153m> \x1b[39mRead \x1b[1mNotes/money/2026-03.md\x1b[22m (120 "
      "lines)\r\n",
      "  Summing the receipts for m\xc3\xa4rz: f\xc3\xb6rs\xc3\xa4kring 1\xe2\x80\xaf"
      "240 kr, \xc3\xa5terbetalning\x1b[K\r\n",
      "\x1b]0;quobel \xe2\x80\x94 books round\a\x1b[?25l\x1b[12;3HDo you trust the files in this "
      "folder?\x1b[5C\x1b[7m Yes \x1b[27m\r\n",
      "\x1b[32m\xe2\x9c\x93\x1b[0m wrote 3 entries \x1b[2m\xc2\xb7 2.4s\x1b[0m\x1b[?25h\r\n",
      "plain text line with no escapes at all, as most of a transcript is, and a little more of it\r\n",
  };
  std::string text;
  text.reserve(size + 256);
  for (std::size_t i = 0; text.size() < size; ++i) text += lines[i % std::size(lines)];
  return text;
}

std::u32string decode(const std::string& text) {
  std::u32string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    out.push_back(static_cast<char32_t>(c < 0 ? 0xFFFD : c));
  }
  return out;
}

template <class F>
double best_seconds(int runs, F&& f) {
  double best = 1e9;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = Clock::now();
    auto result = f();
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    if (result.empty()) std::abort();  // keeps the work observable
    best = std::min(best, secs);
  }
  return best;
}

}  // namespace

int main() {
  const bench::HostLoadLine host;  // the host's load and steal, printed as the run ends
  const std::string pane = captured_pane(4u << 20);
  constexpr int kRuns = 25;
  // Alternate the two so a change in machine load falls on both.
  double decode_secs = 1e9, clean_secs = 1e9;
  for (int round = 0; round < 3; ++round) {
    decode_secs = std::min(decode_secs, best_seconds(kRuns, [&] { return decode(pane); }));
    clean_secs = std::min(
        clean_secs, best_seconds(kRuns, [&] { return tavrin::decisions::strip_terminal_escapes(pane); }));
  }
  const double mib = static_cast<double>(pane.size()) / (1 << 20);
  const double ratio = clean_secs / decode_secs;
  std::printf("pane: %.2f MiB, cleaned to %.2f MiB\n", mib,
              static_cast<double>(tavrin::decisions::strip_terminal_escapes(pane).size()) / (1 << 20));
  std::printf("utf-8 decode: %.3f ms (%.0f MiB/s)\n", decode_secs * 1e3, mib / decode_secs);
  std::printf("clean:        %.3f ms (%.0f MiB/s), %.2fx the decode\n", clean_secs * 1e3, mib / clean_secs,
              ratio);
  std::printf("goal: at most 3x: %s\n", ratio <= 3.0 ? "met" : "MISSED");
  return ratio <= 3.0 ? 0 : 1;
}
