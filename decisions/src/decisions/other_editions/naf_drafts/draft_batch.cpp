/*
 * Reads a batch card, a numbered list of linked drafts with feedback on them, into a Batch and
 * collects what is wrong with it as problems. read_draft_batch takes the status from the
 * frontmatter, then passes each line of the `Drafts` and `Feedback` sections to a BatchReader,
 * which fills the batch and reports with file line numbers. Drafts must be read before feedback,
 * because a remark is checked against the items already stored. A bad line does not stop the
 * reading, so one pass reports the problems of the whole card.
 */
#include "decisions/other_editions/naf_drafts/draft_batch.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "decisions/card_frontmatter/card_frontmatter.h"
#include "decisions/other_editions/naf_records/citation.h"
#include "decisions/other_editions/naf_records/record_body.h"
#include "decisions/other_editions/naf_records/record_words.h"
#include "text/frontmatter_split.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

// The body of a batch card and the file line of its first line. The frontmatter is found by
// its fences alone, so the line numbers match what an editor shows.
std::pair<std::string_view, std::uint64_t> body_and_first_line(std::string_view text) {
  auto span = text::find_frontmatter(
      text,
      {.byte_order_mark = false, .crlf = false, .close = text::FenceLine::prefix, .close_ends_text = true});
  if (!span) return {text, 1};
  // Counting the line breaks before the body gives its place in the file: frontmatter of four
  // lines, fences included, puts the body's first line at 5.
  const std::string_view before = text.substr(0, span->body);
  return {text.substr(span->body),
          1 + static_cast<std::uint64_t>(std::count(before.begin(), before.end(), '\n'))};
}

// Removes every leading character that is one of `chars` (each a UTF-8 text).
std::string_view drop_leading(std::string_view text, std::initializer_list<std::string_view> chars) {
  // Repeats until no entry matches, so a run such as `--` goes completely, while a blank ends the
  // run. No entry may be empty: it would match on each pass and the loop would not end.
  for (bool again = true; again;) {
    again = false;
    for (std::string_view c : chars)
      if (text.starts_with(c)) {
        text.remove_prefix(c.size());
        again = true;
      }
  }
  return text;
}

// Holds references to the caller's drafts and problems and a view of the path, so it must not
// outlive the call that made it.
struct BatchReader {
  std::string_view path;
  const std::vector<Draft>& drafts;
  Problems& problems;
  Batch batch;

  void report(std::optional<std::uint64_t> line, std::string message) {
    problems.push_back(make_problem(path, line, message));
  }

  // A line that cannot be read is reported and left out. One that reads well but has a wrong
  // number, a repeated draft or an unknown name is reported and still kept.
  void read_item(std::uint64_t line, std::string_view text) {
    const std::size_t dot = text.find(". ");
    const auto number =
        dot == std::string_view::npos ? std::nullopt : parse_unsigned(text::trim(text.substr(0, dot)));
    if (!number) return report(line, "a `## Drafts` line is `<n>. [[<draft>]] \u2014 why it is here`");
    const std::string_view link = text::trim(text.substr(dot + 2));
    if (!link.starts_with("[["))
      return report(line, fmt::format("item {} does not link a draft as `[[<draft file name>]]`", *number));
    const std::size_t close = link.find("]]", 2);
    if (close == std::string_view::npos)
      return report(line, fmt::format("item {}: `[[` with no `]]`", *number));
    // Reduces the link to a bare slug: `[[drafts/mail.md|The mail]]` loses the part after the bar,
    // then the folder, then the ending, and leaves `mail`.
    std::string_view name = link.substr(2, close - 2);
    name = text::trim(name.substr(0, name.find('|')));
    if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos)
      name.remove_prefix(slash + 1);
    while (name.ends_with(".md")) name.remove_suffix(3);
    // The reason may follow a hyphen, an en dash or an em dash, or no dash at all. Dashes with
    // nothing after them count as no reason.
    const std::string_view why =
        text::trim(drop_leading(text::trim(link.substr(close + 2)), {"-", "\u2013", "\u2014"}));
    if (why.empty()) return report(line, fmt::format("item {} does not say why it is where it is", *number));

    BatchItem item{*number, std::string(name), std::string(why), std::nullopt};
    // The expected number counts the items kept so far. If the second line was refused, the next
    // one, numbered 3, is reported as should be 2.
    if (*number != batch.items.size() + 1)
      report(line, fmt::format("item {} should be {}: the list is numbered in order", *number,
                               batch.items.size() + 1));
    // Must run before the item is stored, or each item would count as its own duplicate.
    if (std::any_of(batch.items.begin(), batch.items.end(),
                    [&](const BatchItem& i) { return i.draft == item.draft; }))
      report(line, fmt::format("`{}` is listed twice", item.draft));
    const auto draft =
        std::find_if(drafts.begin(), drafts.end(), [&](const Draft& d) { return d.slug == item.draft; });
    if (draft == drafts.end())
      report(line, fmt::format("`[[{}]]` names no draft on this map", item.draft));
    else
      item.found = *draft;
    batch.items.push_back(std::move(item));
  }

  void read_feedback(std::uint64_t line, std::string_view text) {
    text = text::trim(drop_leading(text::trim(text), {"-", "*"}));
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
      return report(line, "feedback is `- <number or all>: <remark> \u2014 source: \u2026`");
    const std::string_view about = text::trim(text.substr(0, colon));
    std::optional<std::uint64_t> item;
    // For `all`, `item` stays unset, which is how Feedback marks a remark on the whole batch.
    if (about != "all") {
      item = parse_unsigned(about);
      if (!item)
        return report(line, fmt::format("feedback is about `{}`: a number in the list, or `all`", about));
    }
    const std::string_view rest = text.substr(colon + 1);
    constexpr std::string_view kSource = " \u2014 source:";
    // Searched before trimming, because the mark starts with a blank. In `2: — source: …` that
    // blank is the one after the colon, so the line is reported as empty feedback and not as
    // lacking a source.
    const std::size_t source_at = rest.find(kSource);
    if (source_at == std::string_view::npos)
      return report(
          line,
          "feedback cites where the remark came from (`\u2014 source: transcript:<memo>` for a voice memo)");
    const std::string_view remark = text::trim(rest.substr(0, source_at));
    if (remark.empty()) return report(line, "empty feedback");
    auto source = parse_citation(rest.substr(source_at + kSource.size()));
    if (!source) return report(line, source.error().to_string());
    batch.feedback.push_back(Feedback{item, std::string(remark), std::move(*source)});
    // The remark is kept even when its number is not in the list; only a problem is added.
    if (item && std::none_of(batch.items.begin(), batch.items.end(),
                             [&](const BatchItem& i) { return i.number == *item; }))
      report(line, fmt::format("feedback about {}, which the list does not have", *item));
  }
};

}  // namespace

Batch read_draft_batch(std::string_view path, std::string_view text, const std::vector<Draft>& drafts,
                       Problems& problems) {
  BatchReader reader{path, drafts, problems, {}};
  Batch& batch = reader.batch;
  batch.slug = slug_of_path(path);
  batch.file = path;
  // A missing status counts as open, without a problem.
  batch.status = frontmatter_nonblank(text, "status").value_or("open");
  if (batch.status != "open" && batch.status != "answered" && batch.status != "done") {
    reader.report(std::nullopt, fmt::format("batch `status: {}` is open, answered or done", batch.status));
    // An unknown status is reported and then treated as open, so the check at the end also applies
    // to it.
    batch.status = "open";
  }
  // The section lines come with their index in the body. Adding that to the body's first line
  // gives the line in the file.
  const auto [body, first_line] = body_and_first_line(text);
  for (const auto& [index, line] : nonblank_section_lines(body, "Drafts"))
    reader.read_item(first_line + index, text::trim(line));
  // Items over the limit are reported but stay in the batch.
  if (batch.items.size() > kBatchItemLimit)
    reader.report(std::nullopt,
                  fmt::format("{} drafts: a batch holds at most {}", batch.items.size(), kBatchItemLimit));
  for (const auto& [index, line] : nonblank_section_lines(body, "Feedback"))
    reader.read_feedback(first_line + index, line);
  if (batch.status == "open" && !batch.feedback.empty())
    reader.report(std::nullopt, "the batch has feedback, so it is `status: answered`");
  // The batch is a member of the reader, which a plain return would copy, so the move is spelled
  // out.
  return std::move(reader.batch);
}

std::vector<std::pair<std::size_t, std::string_view>> nonblank_section_lines(std::string_view body,
                                                                             std::string_view name) {
  auto lines = section_lines(body, name);
  // Blank lines are removed after the lines got their index, so the ones that remain keep their
  // true place in the body.
  std::erase_if(lines, [](const auto& line) { return text::trim(line.second).empty(); });
  return lines;
}

std::optional<std::string> frontmatter_nonblank(std::string_view text, std::string_view key) {
  return frontmatter_text(text, key);
}

std::string slug_of_path(std::string_view path) {
  // Without a slash rfind gives npos, and adding 1 wraps it round to 0, so the whole path is the
  // name.
  std::string_view name = path.substr(path.rfind('/') + 1);
  if (name.ends_with(".md")) name.remove_suffix(3);
  return std::string(name);
}

}  // namespace tavrin::decisions
