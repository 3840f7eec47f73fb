/*
 * Renders a question card as YAML frontmatter followed by a Markdown body, and words the message
 * sent once a question is answered. Each frontmatter value passes through escape_double_quoted or
 * plain_or_quoted, and both rest on escaped_char_length to find characters that YAML cannot hold
 * as they are. The body repeats the question and context unescaped, after the frontmatter has
 * closed.
 */
#include "utils/question_note.h"

#include <fmt/format.h>

#include "text/truncate.h"

namespace tavrin::utils {
namespace {

// Length of the character at `i` when it needs an escape inside double quotes (a control
// character, NEL, a line or paragraph separator, a byte order mark, the noncharacters U+FFFE and
// U+FFFF, which the YAML reader refuses), else 0.
size_t escaped_char_length(std::string_view s, size_t i) {
  // Reads as 0 past the end, so a sequence cut short at the end of the text matches no pattern and
  // is never overrun.
  auto b = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
  unsigned char c = b(0);
  // Tab, line feed and carriage return count here too, so a value holding one is never written
  // plain.
  if (c < 0x20 || c == 0x7F) return 1;
  if (c == 0xC2 && b(1) >= 0x80 && b(1) <= 0x9F) return 2;                    // C1 controls
  if (c == 0xE2 && b(1) == 0x80 && (b(2) == 0xA8 || b(2) == 0xA9)) return 3;  // U+2028, U+2029
  if (c == 0xEF && b(1) == 0xBB && b(2) == 0xBF) return 3;                    // U+FEFF
  if (c == 0xEF && b(1) == 0xBF && (b(2) == 0xBE || b(2) == 0xBF)) return 3;  // U+FFFE, U+FFFF
  return 0;
}

// The empty test must come first, since front and back need at least one character.
bool is_plain_safe(std::string_view v) {
  if (v.empty()) return true;  // written as nothing after the key, as callers expect
  if (holds_escaped_char(v)) return false;
  if (v.front() == ' ' || v.back() == ' ') return false;
  constexpr std::string_view kIndicators = ",[]{}#&*!|>'\"%@`";
  if (kIndicators.find(v.front()) != std::string_view::npos) return false;
  // These three are indicators only when alone or before a space: -5 stays plain, while "- 5"
  // would read as a list item.
  if ((v.front() == '-' || v.front() == '?' || v.front() == ':') && (v.size() == 1 || v[1] == ' '))
    return false;
  if (v.find(": ") != std::string_view::npos || v.find(" #") != std::string_view::npos) return false;
  // A colon at the end would make the value look like a key; one inside, as in 10:30, is harmless
  // without a space after it.
  if (v.back() == ':') return false;
  return true;
}

void line(std::string& out, std::string_view key, std::string_view value) {
  out += key;
  out += ": ";
  out += value;
  out += '\n';
}

// A long question is cut where the agent reads it back: the answer matters, not the whole ask.
constexpr std::size_t kAnsweredQuestionChars = 140;

}  // namespace

bool holds_escaped_char(std::string_view value) {
  // Stepping byte by byte is enough: the trailing bytes of a UTF-8 character are 0x80 to 0xBF and
  // match none of the lead bytes tested.
  for (size_t i = 0; i < value.size(); ++i)
    if (escaped_char_length(value, i)) return true;
  return false;
}

std::string escape_double_quoted(std::string_view value) {
  std::string out = "\"";
  for (size_t i = 0; i < value.size();) {
    char c = value[i];
    size_t special = escaped_char_length(value, i);
    // The named escapes are tried before the length cases, because tab, line feed and carriage
    // return also have length 1 and would otherwise come out in \x form, the carriage return
    // included.
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\r') {
      // dropped: a CRLF pair becomes a plain \n
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (special == 1) {
      out += fmt::format("\\x{:02X}", static_cast<unsigned char>(c));
    } else if (special == 2) {
      // After lead byte 0xC2 the second byte equals the code point: NEL is C2 85 and becomes \x85.
      out += fmt::format("\\x{:02X}", static_cast<unsigned char>(value[i + 1]));
    } else if (special == 3) {
      auto second = static_cast<unsigned char>(value[i + 1]);
      auto third = static_cast<unsigned char>(value[i + 2]);
      // Only two characters start with E2 here, U+2028 as \L and U+2029 as \P; the rest start with
      // EF and are told apart by their later bytes.
      if (c == '\xE2') {
        out += third == 0xA8 ? "\\L" : "\\P";
      } else {
        out += second == 0xBB ? "\\uFEFF" : (third == 0xBE ? "\\uFFFE" : "\\uFFFF");
      }
    } else {
      out += c;
    }
    // Skips the whole escaped character, so its trailing bytes are not copied out after the
    // escape.
    i += special > 1 ? special : 1;
  }
  out += '"';
  return out;
}

std::string plain_or_quoted(std::string_view value) {
  return is_plain_safe(value) ? std::string(value) : escape_double_quoted(value);
}

std::string render_question_note(const QuestionNote& n) {
  std::string out = "---\nentity_type: question\n";
  line(out, "slug", plain_or_quoted(n.slug));
  line(out, "question", escape_double_quoted(n.question));
  line(out, "status", plain_or_quoted(n.status));
  line(out, "asked_by", plain_or_quoted(n.asked_by));
  line(out, "asked_at", plain_or_quoted(n.asked_at));
  if (n.period) line(out, "period", plain_or_quoted(*n.period));
  if (n.books) line(out, "books", plain_or_quoted(*n.books));
  if (n.kind) line(out, "kind", plain_or_quoted(*n.kind));
  if (n.suggested_actions) line(out, "suggested_actions", escape_double_quoted(*n.suggested_actions));
  if (n.answered_by) line(out, "answered_by", plain_or_quoted(*n.answered_by));
  if (n.answered_at) line(out, "answered_at", plain_or_quoted(*n.answered_at));
  if (n.answer) line(out, "answer", escape_double_quoted(*n.answer));
  line(out, "urgency", plain_or_quoted(n.urgency));
  if (n.context) line(out, "context", escape_double_quoted(*n.context));
  if (n.note) line(out, "note", escape_double_quoted(*n.note));
  // An empty list writes no key at all, since a key with nothing below it would read back as null.
  for (const auto* list : {&n.related_entities, &n.related_assets}) {
    if (list->empty()) continue;
    out += list == &n.related_entities ? "related_entities:\n" : "related_assets:\n";
    for (const auto& entry : *list) {
      out += "  - ";
      out += plain_or_quoted(entry);
      out += '\n';
    }
  }
  out += "---\n\n# Question\n\n";
  out += n.question;
  out += '\n';
  if (n.context) {
    out += "\n## Context\n\n";
    out += *n.context;
    out += '\n';
  }
  return out;
}

// Only the question is shortened; the answer goes in whole.
std::string answer_received_text(std::string_view question, std::string_view answer) {
  return fmt::format(
      "[Answer received from the user] You asked: \"{}\" \u2014 they answered: \"{}\". Continue the workflow "
      "using "
      "this answer (update the live UI as you go). Tell them the OUTCOME, not your intention: if something "
      "they "
      "asked for could not be done, say so on a new question card. A failure written only to a log file is "
      "never "
      "seen, and \"I'm sending it now\" with nothing after it reads as done.",
      text::first_chars(question, kAnsweredQuestionChars), answer);
}

// Gives one text per answered question, in the same order.
std::vector<std::string> answer_received_texts(const std::vector<AnsweredQuestion>& answered) {
  std::vector<std::string> texts;
  texts.reserve(answered.size());
  for (const auto& a : answered) texts.push_back(answer_received_text(a.question, a.answer));
  return texts;
}

}  // namespace tavrin::utils
