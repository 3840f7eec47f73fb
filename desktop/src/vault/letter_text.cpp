/*
 * Turns the draft text into a LetterDraft, and that into the letter fields of a PeriodView.
 * parse_letter_draft passes over the lines once after the front matter and sends each to a header,
 * the notes, the body or nowhere. fill_letter_fields fills the gaps from the view's own recipient,
 * books_name and period_label, so these must be set before the call. It then picks one of three
 * prose shapes, skeleton, filling or written, by the length of the body and the presence of the
 * marker.
 */
#include "vault/letter_text.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "codec/json_text_sink.h"
#include "decisions/letters/letter_draft.h"
#include "text/replace.h"
#include "text/trim.h"
#include "text/truncate.h"
#include "vault/period_view.h"

namespace tavrin::desktop::vault {

namespace {

using json = nlohmann::json;

constexpr std::string_view kSignOff = "Many thanks,";
// Compared with whole paragraphs, so the marker counts when it is a paragraph of its own and not
// inside a sentence.
constexpr std::string_view kFillingIn = "<!-- filling in -->";
constexpr std::string_view kNotesHeading = "Just for you — not part of the email";

// The lines are views into text, which must outlive them. Even empty input yields one line, so the
// parser can read lines[0] unchecked; a final newline adds an empty last line.
std::vector<std::string_view> split_crlf_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (true) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// A value of nothing but blanks becomes none, which lets the fallbacks in fill_letter_fields
// apply.
std::optional<std::string> header_value(const std::optional<std::string>& raw) {
  if (!raw) return std::nullopt;
  const std::string_view trimmed = text::trim(*raw);
  if (trimmed.empty()) return std::nullopt;
  return decisions::decode_html_entities(trimmed);
}

// Consumes a header line while its value is still missing: To, Subject, Cc, From in turn.
bool take_header(std::string_view line, LetterDraft& d) {
  const std::pair<std::string_view, std::optional<std::string>*> headers[] = {
      {"To", &d.to}, {"Subject", &d.subject}, {"Cc", &d.cc}, {"From", &d.from}};
  for (const auto& [name, field] : headers) {
    // A header that already has its value is passed over, so a second To line isn't swallowed and
    // stays in the letter.
    if (*field) continue;
    if (auto value = decisions::letter_header_value(line, name)) {
      *field = std::move(value);
      return true;
    }
  }
  return false;
}

std::string join(const std::vector<std::string>& parts, std::string_view glue) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += glue;
    out += parts[i];
  }
  return out;
}

json texts_json(const std::vector<std::string>& texts, std::size_t from, std::size_t to) {
  json out = json::array();
  for (std::size_t i = from; i < to; ++i) out.push_back(texts[i]);
  return out;
}

}  // namespace

std::optional<LetterDraft> parse_letter_draft(std::string_view text) {
  if (text::trim(text).empty()) return std::nullopt;
  const std::vector<std::string_view> lines = split_crlf_lines(text);
  LetterDraft d;
  std::size_t body_from = 0;
  if (text::trim(lines[0]) == "---") {
    // If no closing rule turns up, body_from stays 0 and the lines are read as ordinary draft
    // text; the opening "---" is then dropped by the rule check further down.
    for (std::size_t close = 1; close < lines.size(); ++close) {
      if (text::trim(lines[close]) != "---") continue;
      for (std::size_t i = 1; i < close; ++i) {
        // The first value wins. A value found here also counts as found for the lines after the
        // front matter, so a To line there is letter text.
        if (!d.to) d.to = decisions::letter_front_matter_value(lines[i], "to");
        if (!d.subject) d.subject = decisions::letter_front_matter_value(lines[i], "subject");
      }
      body_from = close + 1;
      break;
    }
  }

  std::vector<std::string> letter, notes;
  bool started = false;
  for (std::size_t i = body_from; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    // Comes before the test for the letter's start, so a To line below the greeting is still taken
    // if none was found earlier.
    if (take_header(line, d)) continue;
    const std::string_view trimmed = text::trim(line);
    if (trimmed == "---" || trimmed == "***") continue;
    if (auto attached = decisions::letter_header_value(line, "Attachments")) {
      notes.push_back(std::move(*attached));
      continue;
    }
    // Before the first letter line a "# " title is dropped and a quote goes to the notes; after it
    // both are letter text.
    if (!started) {
      if (trimmed.starts_with("# ")) continue;
      if (trimmed.starts_with('>')) {
        const std::string_view quoted = text::trim(trimmed.substr(1));
        if (!quoted.empty()) notes.emplace_back(quoted);
        continue;
      }
    }
    // Blank lines are kept to hold paragraphs apart, but they don't start the letter, so a quote
    // after one is still a note. Leading blanks go in the trim below.
    letter.emplace_back(line);
    if (!trimmed.empty()) started = true;
  }

  d.body = std::string(text::trim(join(letter, "\n")));
  d.to = header_value(d.to);
  d.subject = header_value(d.subject);
  d.cc = header_value(d.cc);
  d.from = header_value(d.from);
  const std::string joined = join(notes, "\n");
  if (const std::string_view n = text::trim(joined); !n.empty()) d.notes = std::string(n);
  return d;
}

void fill_letter_fields(PeriodView& view, std::string_view draft_text) {
  const std::optional<LetterDraft> draft = parse_letter_draft(draft_text);
  // Counted on the trimmed body, in characters: 23 is still a skeleton, 24 a letter. Subject,
  // notes and the To line are taken from the draft either way.
  const bool written = draft && text::char_count(draft->body) >= kWrittenLetterChars;

  const std::string_view subject = draft && draft->subject ? text::trim(*draft->subject) : std::string_view();
  const std::string_view books_name = text::trim(view.books_name);
  if (!subject.empty())
    view.subject = std::string(subject);
  else if (!books_name.empty())
    view.subject = view.period_label + " — " + std::string(books_name);
  else
    view.subject = view.period_label;

  view.greeting = decisions::letter_greeting(view.recipient);
  view.sign_off = std::string(kSignOff);

  json prose;
  std::vector<std::string> paragraphs;
  if (written) paragraphs = decisions::letter_paragraphs(draft->body);
  // The first marker splits the letter, and later ones stay in "after" as plain paragraphs. With
  // the marker second of three, at is 1: "before" takes index 0 and "after" index 2. An unwritten
  // draft has no paragraphs, so this is end().
  const auto filling = std::find(paragraphs.begin(), paragraphs.end(), kFillingIn);
  if (!written) {
    prose = {{"kind", "skeleton"}, {"greeting", view.greeting}, {"ghost_lines", 3}, {"sign_off", kSignOff}};
  } else if (filling != paragraphs.end()) {
    const auto at = static_cast<std::size_t>(filling - paragraphs.begin());
    prose = {{"kind", "filling"},
             {"before", texts_json(paragraphs, 0, at)},
             {"ghost_lines", 3},
             {"after", texts_json(paragraphs, at + 1, paragraphs.size())}};
  } else {
    prose = {{"kind", "written"}, {"paragraphs", texts_json(paragraphs, 0, paragraphs.size())}};
  }
  view.prose_json = codec::dump_json(prose);

  view.notes = draft ? draft->notes : std::nullopt;
  view.notes_heading = std::string(kNotesHeading);
  if (draft && draft->to)
    view.recipient_line = draft->to;
  else if (!text::trim(view.recipient).empty())
    view.recipient_line = view.recipient;
  else
    view.recipient_line = std::nullopt;

  // Cleared ahead of the early return, so refilling a view from a short draft doesn't leave the
  // previous letter in it.
  view.letter_markdown.clear();
  view.letter_plain.clear();
  if (!written) return;
  view.letter_markdown = draft->body;
  std::vector<std::string> plain;
  for (const std::string& paragraph : paragraphs) {
    // Works on a copy, because the prose and the Markdown keep their markup. Just the marks go:
    // "**rent**" becomes "rent".
    std::string p = decisions::decode_html_entities(paragraph);
    text::replace_all(p, "**", "");
    text::replace_all(p, "__", "");
    plain.push_back(std::move(p));
  }
  view.letter_plain = join(plain, "\n\n");
}

}  // namespace tavrin::desktop::vault
