#include "desktop/pty/terminal_answers.h"

#include <algorithm>
#include <optional>

namespace tavrin::desktop {
namespace {

constexpr char kEsc = '\x1b';
// An unfinished question longer than this is no question: it is not carried on.
constexpr std::size_t kLongestCarried = 256;

// One escape sequence: its form, its length from the ESC, and its parts.
struct Sequence {
  enum class Type { csi, osc, dcs, other } type = Type::other;
  std::size_t length = 0;
  char marker = 0;  // a private marker right after CSI: '<', '=', '>' or '?'
  std::string_view params{};
  std::string_view intermediates{};
  char final = 0;
  std::string_view body{};  // of OSC and DCS
};

Sequence lone(std::size_t length) {
  Sequence s;
  s.length = length;
  return s;
}

// The sequence that begins at `at` (an ESC); none when `text` ends inside it (`unfinished`), a
// lone ESC (length 1) when what follows is not a sequence's form.
std::optional<Sequence> sequence_at(std::string_view text, std::size_t at, bool& unfinished) {
  unfinished = false;
  std::size_t i = at + 1;
  if (i >= text.size()) {
    unfinished = true;
    return std::nullopt;
  }
  Sequence s;
  // ESC ESC: the first stands alone (Alt with a key that sends a sequence).
  if (text[i] == kEsc) return lone(1);
  const char kind = text[i++];
  if (kind == '[') {
    s.type = Sequence::Type::csi;
    if (i < text.size() && std::string_view("<=>?").find(text[i]) != std::string_view::npos)
      s.marker = text[i++];
    const std::size_t params = i;
    while (i < text.size() && text[i] >= 0x30 && text[i] <= 0x3f) ++i;
    s.params = text.substr(params, i - params);
    const std::size_t intermediates = i;
    while (i < text.size() && text[i] >= 0x20 && text[i] <= 0x2f) ++i;
    s.intermediates = text.substr(intermediates, i - intermediates);
    if (i >= text.size()) {
      unfinished = true;
      return std::nullopt;
    }
    if (text[i] < 0x40 || text[i] > 0x7e) return lone(1);
    s.final = text[i++];
    s.length = i - at;
    return s;
  }
  if (kind == ']' || kind == 'P') {
    s.type = kind == ']' ? Sequence::Type::osc : Sequence::Type::dcs;
    const std::size_t body = i;
    for (; i < text.size(); ++i) {
      const bool bell = text[i] == '\a' && kind == ']';
      const bool st = text[i] == kEsc && i + 1 < text.size() && text[i + 1] == '\\';
      if (bell || st) {
        s.body = text.substr(body, i - body);
        s.length = i + (bell ? 1 : 2) - at;
        return s;
      }
      if (text[i] == kEsc && i + 1 >= text.size()) break;
    }
    unfinished = true;
    return std::nullopt;
  }
  return lone(2);
}

bool zero_or_none(std::string_view params) {
  return params.empty() || params == "0";
}

// An OSC about a colour: 4 (the palette) or 10 to 19 (foreground, background, cursor…).
bool colour_body(std::string_view body) {
  return body.starts_with("4;") ||
         (body.size() >= 3 && body[0] == '1' && body[1] >= '0' && body[1] <= '9' && body[2] == ';');
}

// How many answers a colour question asks for: one per "?" among its parts (OSC 4;1;?;2;?).
int colour_questions(std::string_view body) {
  if (!colour_body(body)) return 0;
  int n = 0;
  for (std::size_t at = body.find(";?"); at != std::string_view::npos; at = body.find(";?", at + 2)) ++n;
  return n;
}

// The question a sequence of the program's output asks, if any.
std::optional<TerminalAnswers::Kind> question(const Sequence& s) {
  using K = TerminalAnswers::Kind;
  if (s.type != Sequence::Type::csi) return std::nullopt;
  if (s.final == 'c' && s.intermediates.empty() && zero_or_none(s.params)) {
    if (s.marker == 0) return K::primary;
    if (s.marker == '>') return K::secondary;
  }
  if (s.final == 'n' && s.intermediates.empty()) {
    if (s.marker == 0 && s.params == "5") return K::status;
    if ((s.marker == 0 || s.marker == '?') && s.params == "6") return K::cursor;
  }
  if (s.final == 'p' && s.intermediates == "$") return K::mode;
  if (s.final == 'q' && s.marker == '>' && s.intermediates.empty() && zero_or_none(s.params))
    return K::version;
  return std::nullopt;
}

// The answer a sequence of the page's input is, if it has an answer's form; `could_be_a_key`
// when a key sends the same bytes (a cursor report and Shift+F3 are alike).
std::optional<TerminalAnswers::Kind> answer(const Sequence& s, bool& could_be_a_key) {
  using K = TerminalAnswers::Kind;
  could_be_a_key = false;
  switch (s.type) {
    case Sequence::Type::csi:
      if (s.final == 'c' && s.intermediates.empty()) {
        if (s.marker == '?') return K::primary;
        if (s.marker == '>') return K::secondary;
      }
      if (s.final == 'n' && s.marker == 0 && s.intermediates.empty() && (s.params == "0" || s.params == "3"))
        return K::status;
      if (s.final == 'R' && s.intermediates.empty() && s.params.find(';') != std::string_view::npos) {
        if (s.marker == '?') return K::cursor;
        if (s.marker == 0) {
          could_be_a_key = true;
          return K::cursor;
        }
      }
      if (s.final == 'y' && s.intermediates == "$") return K::mode;
      return std::nullopt;
    case Sequence::Type::osc:
      if (colour_body(s.body) && s.body.find(";rgb:") != std::string_view::npos) return K::colour;
      return std::nullopt;
    case Sequence::Type::dcs:
      if (s.body.starts_with(">|")) return K::version;
      return std::nullopt;
    case Sequence::Type::other:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

void TerminalAnswers::note_output(std::string_view bytes) {
  std::lock_guard hold(lock_);
  std::string joined;
  std::string_view text = bytes;
  if (!carried_.empty()) {
    joined = std::move(carried_) + std::string(bytes);
    carried_.clear();
    text = joined;
  }
  for (std::size_t at = text.find(kEsc); at != std::string_view::npos; at = text.find(kEsc, at)) {
    bool unfinished = false;
    auto s = sequence_at(text, at, unfinished);
    if (!s) {
      if (text.size() - at <= kLongestCarried) carried_ = std::string(text.substr(at));
      return;
    }
    if (auto kind = question(*s)) {
      ++asked_[*kind];
    } else if (s->type == Sequence::Type::osc) {
      asked_[colour] += colour_questions(s->body);
    }
    at += s->length;
  }
}

std::string TerminalAnswers::filter_input(std::string_view bytes) {
  std::lock_guard hold(lock_);
  std::string out;
  out.reserve(bytes.size());
  std::size_t from = 0;
  for (std::size_t at = bytes.find(kEsc); at != std::string_view::npos; at = bytes.find(kEsc, at)) {
    bool unfinished = false;
    auto s = sequence_at(bytes, at, unfinished);
    // The Escape key, or a sequence cut off: keys are never held back.
    if (!s) break;
    bool could_be_a_key = false;
    if (auto kind = answer(*s, could_be_a_key)) {
      if (asked_[*kind] > 0) {
        --asked_[*kind];
      } else if (!could_be_a_key) {
        out.append(bytes.substr(from, at - from));
        from = at + s->length;
      }
    }
    at += s->length;
  }
  out.append(bytes.substr(from));
  return out;
}

}  // namespace tavrin::desktop
