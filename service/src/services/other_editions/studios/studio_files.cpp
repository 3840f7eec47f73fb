/*
 * Builds the texts of a studio's files and briefs and writes them into the vault. The text and
 * file name builders only format strings; create_studio_files and write_studio_brief do the disk
 * work, both through write_file. They use it in opposite ways: a new studio's files replace what
 * is there, guarded by an earlier check that the studio does not exist, while a brief must create
 * its file and moves to the next numbered name when one is taken. Briefs need a studio that
 * already exists.
 */
#include "services/other_editions/studios/studio_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "decisions/money_round/name_and_date_text.h"
#include "platform/owned_fd.h"
#include "services/other_editions/studios/studio_folder.h"
#include "text/trim.h"
#include "text/words.h"
#include "utils/files/file_io.h"

namespace tavrin::services {

namespace fs = std::filesystem;

namespace {

// An optional that holds only blanks counts as absent, so it never produces a key with an empty
// value in a brief.
bool given(const std::optional<std::string>& v) {
  return v && !text::trim(*v).empty();
}

// Runs of white space (any Unicode blank, line breaks included) as one blank, none at the ends.
std::string collapse_blanks(std::string_view text) {
  return text::join_words(text, std::numeric_limits<std::size_t>::max() - 1);
}

enum class Existing { refuse, replace };

// Writes `text` into `file`, never through a link; an existing file is refused (EEXIST) or
// replaced. 0, or the errno of the step that failed.
int write_file(const fs::path& file, std::string_view text, Existing existing) {
  // O_EXCL makes the test for an existing file and its creation one step, which the numbering in
  // write_studio_brief relies on. O_TRUNC empties an old file at open, so a write that fails later
  // does not bring the old text back.
  const int mode = existing == Existing::refuse ? O_EXCL : O_TRUNC;
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | mode | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return errno;
  platform::OwnedFd owned(fd);
  if (const int err = platform::write_all(fd, text); err != 0) return err;
  // Some file systems report a failed write only at close, so its result counts too. Releasing the
  // descriptor first keeps the owner from closing it a second time; on the early return above, the
  // owner does the closing.
  return ::close(owned.release()) != 0 ? errno : 0;
}

}  // namespace

// The numbered placeholders let the name and the media root appear in several places. Only the
// purpose is folded into one line; the other fields go in as they stand.
std::string studio_charter_text(const NewStudio& s) {
  return fmt::format(
      "---\nrecord: studio\nname: {0}\nmakes: {1}\nstarted: {2}\n---\n# {3}\n\n{4}\n\n"
      "## What it owns\n"
      "- This folder: `queue/`, `lessons.md`, `house-style-<map>.md`, `log.md`.\n"
      "- `{5}/{0}/` (outside git): drafts, renders, samples, gallery pages.\n\n"
      "## What it never touches\n"
      "- A map's `map.md`, `strategy.md`, plan, bets, parties, drafts or cards' records: those are the "
      "rounds'. It "
      "reads\n"
      "  them for the message, the pains and the voice, and hands back through the brief only.\n\n"
      "## What it never does\n"
      "- Post, upload, publish, send, comment, sign up or buy anything. A piece goes out only when the "
      "person says "
      "yes,\n"
      "  and the round does the sending.\n"
      "- Invent a result, a user, a quote or a number, or show the product doing what it does not.\n"
      "- Use a real person's face, voice or work without their consent.\n\n"
      "## Budget\n"
      "- Hosted generation: none until the person writes an amount here (a standing approval, law 20). Local "
      "tools "
      "first.\n"
      "- Disk: keep `{5}/{0}/` under 20 GB.\n",
      s.name, s.makes, s.started, s.title, collapse_blanks(s.purpose), kStudiosMediaRoot);
}

std::string studio_lessons_text(std::string_view title) {
  return fmt::format(
      "# {}: lessons\n\nWhat the person picked and refused, and why, newest first. Every no teaches the "
      "voice.\n",
      title);
}

std::string studio_log_text(std::string_view title, std::string_view started) {
  return fmt::format("# {}: log\n\n- {} · studio made.\n", title, started);
}

// The title is folded because a Markdown heading ends at the line break, while the text keeps its
// inner line breaks and loses only the blanks at its ends.
std::string studio_brief_text(const NewBrief& b) {
  std::string out = fmt::format("---\nrecord: brief\nstudio: {}\n", b.studio);
  if (given(b.map)) out += fmt::format("map: {}\n", text::trim(*b.map));
  if (given(b.sector)) out += fmt::format("sector: {}\n", text::trim(*b.sector));
  if (given(b.bet)) out += fmt::format("bet: {}\n", text::trim(*b.bet));
  // With map `acme` the line reads "from: the acme growth round or a session for it"; without a
  // map it reads "from: a session".
  const std::string from =
      given(b.map) ? fmt::format("the {} growth round or a session for it", text::trim(*b.map)) : "a session";
  out += fmt::format("from: {}\nstatus: open\ncreated: {}\n---\n# {}\n\n{}\n", from, b.created,
                     collapse_blanks(b.title), text::trim(b.text));
  return out;
}

std::string studio_brief_filename(std::string_view date, std::string_view title) {
  const std::string slug = decisions::slug_from_name(title);
  // The cut can fall right after a hyphen, so the ends are trimmed: a slug whose 60th character is
  // a hyphen gives at most 59. A shorter slug passes whole, since substr stops at its end.
  std::string cut(text::trim_chars(std::string_view(slug).substr(0, 60), "-"));
  if (cut.empty()) cut = "brief";
  return fmt::format("{}-{}.md", date, cut);
}

// The status word `open` and the file names here must stay in step with what studio_brief_text and
// create_studio_files write, or a session would pass over new briefs.
std::string studio_prompt_preamble(std::string_view name) {
  return fmt::format(
      "**You are the `{0}` studio** (`{1}/{0}/`). Read its `CHARTER.md` first and keep to it: what it owns, "
      "what it "
      "never touches, its budget. Then work its `queue/`: every brief whose `status:` is `open` or "
      "`working`, oldest "
      "first. Keep `log.md` current. Your drafts, renders and gallery pages go in `{2}/{0}/<brief>/`. Every "
      "card you "
      "ask sets `studio: {0}` (and `books: <the brief's map>` when it has one), so the person's answer comes "
      "back to "
      "you.",
      name, kStudiosRoot, kStudiosMediaRoot);
}

std::string brief_write_error_text(std::string_view error) {
  return fmt::format("Could not write the brief: {}", error);
}

Result<void> create_studio_files(const fs::path& vault, const NewStudio& studio) {
  // The name becomes part of folder paths below, so its form is checked before any path is built
  // from it.
  if (!is_studio_name(studio.name))
    return fail(fmt::format("\"{}\" is not a studio name (a kebab slug)", studio.name));
  // This is what protects an existing studio, because the writes below replace files of the same
  // names.
  if (studio_exists(vault, studio.name)) return fail(fmt::format("studio {} already exists", studio.name));
  const std::string folder = fmt::format("{}/{}", kStudiosRoot, studio.name);
  // Making the queue also makes the studio's folder above it, which the file writes need.
  if (auto made = utils::file_io::make_dirs(vault / folder / "queue"); !made)
    return fail(made.error().flattened(fmt::format("Could not create {}", folder)));
  // The charter first: once it stands the studio exists, and files written before a failure stay.
  for (const auto& [file, text] : {std::pair{"CHARTER.md", studio_charter_text(studio)},
                                   {"lessons.md", studio_lessons_text(studio.title)},
                                   {"log.md", studio_log_text(studio.title, studio.started)}})
    if (const int e = write_file(vault / folder / file, text, Existing::replace))
      return fail(fmt::format("Could not write {}: {}", file, std::strerror(e)));
  // The working folder lies outside git and is made again by the studio's sessions when missing.
  (void)utils::file_io::make_dirs(vault / kStudiosMediaRoot / studio.name);
  return {};
}

std::string numbered_brief_filename(std::string_view date, std::string_view title, unsigned n) {
  const std::string plain = studio_brief_filename(date, title);
  // Both 0 and 1 give the plain name.
  if (n < 2) return plain;
  std::string numbered = studio_brief_filename(date, fmt::format("{} {}", title, n));
  const std::string suffix = fmt::format("-{}", n);
  const std::string_view ext = ".md";
  // Short titles end here: slug `spring-launch` with n = 2 gives `<date>-spring-launch-2.md`,
  // whose stem ends in `-2`.
  if (std::string_view(numbered).substr(0, numbered.size() - ext.size()).ends_with(suffix)) return numbered;
  // The number fell to the 60-character cut: shorten the title's slug so the number fits.
  const std::string_view slug =
      std::string_view(plain).substr(date.size() + 1, plain.size() - date.size() - 1 - ext.size());
  // Room is kept for the suffix within the 60 characters: a 60-character slug with n = 12 is cut
  // to 57, and `-12` brings it back to 60. Trimming avoids a double hyphen where the two meet.
  std::string_view base = text::trim_chars(
      slug.substr(0, slug.size() + suffix.size() > 60 ? 60 - suffix.size() : slug.size()), "-");
  return base.empty() ? fmt::format("{}{}.md", date, suffix) : fmt::format("{}-{}{}.md", date, base, suffix);
}

Result<std::string> write_studio_brief(const fs::path& vault, const NewBrief& brief) {
  if (!studio_exists(vault, brief.studio)) return fail(fmt::format("no studio named \"{}\"", brief.studio));
  const std::string queue = fmt::format("{}/{}/queue", kStudiosRoot, brief.studio);
  if (auto made = utils::file_io::make_dirs(vault / queue); !made)
    return fail(made.error().flattened(fmt::format("Could not create {}", queue)));
  // Built once, since only the file name changes from one try to the next.
  const std::string text = studio_brief_text(brief);
  // Creating without replacing makes two briefs of one title and day, even at the same instant,
  // take two names.
  for (unsigned n = 1;; ++n) {
    const std::string name = numbered_brief_filename(brief.created, brief.title, n);
    const int e = write_file(vault / queue / name, text, Existing::refuse);
    if (e == 0) return fmt::format("{}/{}", queue, name);
    // Only a taken name is worth another try; a full disk or a missing permission would fail under
    // the next name too. The bound ends the search after 10000 names, and the caller then gets the
    // "exists" error.
    if (e != EEXIST || n >= 10000) return fail(brief_write_error_text(std::strerror(e)));
  }
}

}  // namespace tavrin::services
