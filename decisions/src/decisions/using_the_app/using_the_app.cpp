/*
 * Writes the Markdown guide that tells an agent session how to find, start and use the app, worded
 * for one edition. `using_the_app_text` makes one `Filler` and one `Markdown` and passes them
 * through the section functions, which append to the same text, so the order of the calls is the
 * order of the page. Each template is filled in first and wrapped afterwards, so line widths and
 * the limit for code spans apply to the real names and not to the placeholders. Steps refer to
 * each other by number, so the headings and those references must change together.
 */
#include "decisions/using_the_app/using_the_app.h"

#include <string_view>
#include <vector>

#include "text/truncate.h"

namespace tavrin::decisions {
namespace {

// The limit includes the indent and the list marker. A single piece longer than this still goes
// out whole, on a line of its own.
constexpr std::size_t kWidth = 115;

// Code spans up to this long are never split, so a command stays on one line; longer ones (JSON
// templates) wrap like prose.
constexpr std::size_t kLongestKeptSpan = 60;

// The words of a paragraph, with each short code span kept whole.
std::vector<std::string> pieces_of(std::string_view text) {
  std::vector<std::string> pieces;
  std::string current;
  bool in_code = false;
  bool keep = false;  // inside a short code span: spaces do not split
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // On an opening backtick this looks ahead for the closing one and counts both: "`app status`"
    // is 12 bytes and is kept whole, a span of 61 is not. On a closing backtick, or an opening one
    // without a partner, `close` is npos and blanks split again.
    if (c == '`') {
      in_code = !in_code;
      const std::size_t close = in_code ? text.find('`', i + 1) : std::string_view::npos;
      keep = close != std::string_view::npos && close - i + 1 <= kLongestKeptSpan;
    }
    // A run of blanks leaves `current` empty after the first, so it yields no empty pieces and
    // shrinks to one blank in the output. Punctuation that touches a code span stays in its piece.
    if (c == ' ' && !keep) {
      if (!current.empty()) pieces.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is emptied before the next word is
      // gathered.
      current.clear();
    } else {
      current += c;
    }
  }
  // The last word has no blank after it to push it.
  if (!current.empty()) pieces.push_back(std::move(current));
  return pieces;
}

// Markdown built block by block; each block's text is one logical line, wrapped here.
class Markdown {
 public:
  // Headings are not wrapped, because a Markdown heading ends at its line end.
  void heading(std::string_view line) { (out_ += line) += "\n\n"; }
  void paragraph(std::string_view text, std::string_view indent = "") {
    wrap(text, indent, indent);
    // `wrap` has already ended the last line, so this one makes the blank line that separates
    // blocks.
    out_ += '\n';
  }
  // A list item; the lines after the first line up under its text.
  void item(std::string_view marker, std::string_view text, std::string_view indent = "") {
    // The hanging indent counts the marker's bytes, which suits ASCII markers: "- " gives two
    // blanks, "1. " three.
    wrap(text, std::string(indent) + std::string(marker),
         std::string(indent) + std::string(marker.size(), ' '));
  }
  // Items end without a blank line so that neighbours form one tight list; callers use this to
  // close the list before the next block.
  void blank() { out_ += '\n'; }
  std::string take() && {
    while (out_.ends_with("\n\n")) out_.pop_back();  // one line end after the last block
    // `out_` is a member, so without the move the return would copy it. The `&&` on `take` makes
    // callers show that they give the builder up.
    return std::move(out_);
  }

 private:
  // Fills each line greedily: `first` opens the first line and `rest` every later one. An empty
  // text still writes `first` and a line end.
  void wrap(std::string_view text, std::string_view first, std::string_view rest) {
    std::string line(first);
    std::size_t width = text::char_count(line);
    bool empty = true;
    for (const std::string& piece : pieces_of(text)) {
      const std::size_t size = text::char_count(piece);
      // The 1 is the joining blank: at width 110 a piece of 4 makes 115 and fits, a piece of 5
      // makes 116 and moves down. Without the `!empty` test an overlong piece would first push out
      // a line holding only the indent.
      if (!empty && width + 1 + size > kWidth) {
        (out_ += line) += '\n';
        line.assign(rest);
        width = text::char_count(line);
        empty = true;
      }
      // The first piece follows the prefix directly, since the prefix brings its own blanks.
      if (!empty) {
        line += ' ';
        ++width;
      }
      line += piece;
      width += size;
      empty = false;
    }
    (out_ += line) += '\n';
  }

  std::string out_;
};

// `text` with every "NAME", "PROG", "PAGE", "VAULT" and "ROUND" filled in.
class Filler {
 public:
  explicit Filler(const EditionInfo& e) : e_(e) {}
  // Goes through the text once from left to right and never rescans what it inserted. The keys
  // match in capitals anywhere, even inside a longer word, so templates must not use these letters
  // for anything else; the lower-case `name=` is left alone.
  std::string operator()(std::string_view text) const {
    std::string out;
    out.reserve(text.size() + 64);
    for (std::size_t i = 0; i < text.size();) {
      const std::string_view rest = text.substr(i);
      if (rest.starts_with("NAME")) {
        // Each branch skips exactly the length of its key, 4 or 5, so the number must follow the
        // key if that changes.
        out += e_.display_name, i += 4;
      } else if (rest.starts_with("PROG")) {
        out += e_.service_program, i += 4;
      } else if (rest.starts_with("PAGE")) {
        out += e_.download_page, i += 4;
      } else if (rest.starts_with("VAULT")) {
        ((out += "~/.local/share/") += e_.display_name) += "/Vault", i += 5;
      } else if (rest.starts_with("ROUND")) {
        out += e_.round.value_or("<the round>"), i += 5;
      } else {
        out += text[i++];
      }
    }
    return out;
  }

 private:
  // A reference, not a copy: the row must outlive the filler, which the static table behind
  // `edition_info` ensures.
  const EditionInfo& e_;
};

// Comes first because the later sections write their commands with the `$CLI` that is introduced
// here.
void find_the_command_line(Markdown& md, const Filler& f) {
  md.heading("## 1. Find the app's command line");
  md.paragraph(f("Call it `$CLI` below."));
  md.item("- ",
          f("**Linux:** the command line is `PROG`, the program of NAME's background service. "
            "`command -v PROG` prints its path; use that, for example `CLI=\"$(command -v PROG)\"`. "
            "In a session the app itself started, `PROG` is already on the PATH. If nothing is printed, "
            "ask the person where NAME is installed and use the full path of `PROG` there."));
  md.item("- ", f("**Not installed:** if neither `command -v` nor the person finds it, NAME is not "
                  "installed. Say so and give the download page, PAGE. "
                  "Never install it yourself."));
  md.blank();
  // The doubled backslashes reach the page as `\s`. With its backticks the grep command is 38
  // bytes, below `kLongestKeptSpan`, so it stays on one line and can be copied.
  md.paragraph(
      f("**Is it new enough?** `\"$CLI\" --help` works on every version and must list an `app` line. "
        "The check is `\"$CLI\" --help | grep -qE '^\\s+app\\s'`. If the line is missing, the installed "
        "NAME is older than the skill. Say so, ask the person to update it (the app's own *Check for "
        "Updates*), and run neither `app` nor `tool`: on an older version they open the app's window "
        "instead of answering."));
  md.paragraph(
      f("Every app tool is `\"$CLI\" tool <name> key=value …`. `\"$CLI\" tool list` lists them and "
        "`\"$CLI\" tool help <name>` explains one. For anything with prose in it, write the arguments as "
        "one JSON object to `.tmp/args-<session>.json` with your Write tool. `<session>` is a name of this "
        "session's own: the tab's name, or a short word picked once and kept. Other sessions share the "
        "vault's `.tmp/`, and a shared file is overwritten between the Write and the run. Then run "
        "`\"$CLI\" tool <name> '@.tmp/args-<session>.json'`, quoted as shown. The shell check refuses "
        "inline JSON, a heredoc of JSON and a `$` in double quotes."));
}

void where_is_the_vault(Markdown& md, const Filler& f) {
  md.heading("## 2. Is the app running, and where is the vault?");
  md.paragraph(
      f("`\"$CLI\" app status` prints JSON with `app_path`, `running` (a daemon serves this vault), "
        "`vault` (by default `VAULT`) and `first_run`. Run every other command from the vault folder. "
        "If `running` is `false` and the task needs the app (anything that starts or steers work, or "
        "shows it to the person), run `\"$CLI\" app start`. That opens NAME the way a person does and "
        "waits for it, up to two minutes."));
}

void first_run(Markdown& md, const Filler& f, Edition edition) {
  md.heading("## 3. First run");
  md.paragraph(f("`first_run.state` in `app status`:"));
  // This edition's first run asks nothing a session could answer, so it has no `waiting` state and
  // no consent paragraph, and the function returns early.
  if (edition == Edition::sorvel) {
    md.item("- ",
            f("`not_started`: NAME's first run happens in its window (permissions and a short check) and "
              "asks no question you can answer. Run `\"$CLI\" app start`, tell the person what the window "
              "asks for, and go on with what does not need it."));
    md.item("- ", f("`done`: first run is behind them; go on to step 4."));
    md.blank();
    return;
  }
  md.item("- ",
          f("`not_started`: run `\"$CLI\" app start`. NAME begins first run and shows its first question; "
            "then run `app status` again."));
  md.item("- ",
          f("`waiting`: NAME's first question is showing. Ask the person **that question, in its words** "
            "(`first_run.question`; `first_run.note` is what the app says around it). You may help them "
            "answer by looking at what this session can already see (the repo it is in, a site, a folder "
            "they name) and suggesting an answer, but the answer is theirs. Write their answer to "
            "`.tmp/answer.md` and run `\"$CLI\" app first-answer @.tmp/answer.md`. The app takes it as if it "
            "was typed in its window and starts its first work; tell the person they can watch it in NAME."));
  md.item("- ", f("`answered`: first run is behind them; go on to step 4."));
  md.blank();
  // Applies to every edition that gets past the early return, and stands after the list because it
  // holds whatever the first-run state is.
  md.paragraph(
      f("**Before any work: `consent` in `app status`.** `pending` means the person has not yet "
        "answered NAME's card that says what an agent working as them can do. Nothing starts until they "
        "do: every round and every note is refused. Tell them to open NAME and answer that card (it "
        "shows during first run), then run `app status` again; never answer it for them. `answered` "
        "means go on."));
}

// Has three forms: one edition takes the round from the skill, one has no rounds at all, and the
// others share a numbered list with the round filled in. The first two return early.
void hand_the_work_over(Markdown& md, const Filler& f, Edition edition) {
  md.heading("## 4. Hand the work to the app");
  if (edition == Edition::tavrin) {
    md.paragraph(
        f("The work runs in NAME's own sessions, so it shows in the app and keeps the vault's rules. "
          "The skill that sent you here names the round. Write `{\"cadence\": \"<that round>\", "
          "\"note\": \"<the person's request, in their own words>\"}` to `.tmp/args-<session>.json` and "
          "run `\"$CLI\" tool trigger_dreamer '@.tmp/args-<session>.json'`. Questions come back as cards, "
          "which the person answers in NAME. Point them there rather than repeating a card, and take one "
          "yourself (`list_open_questions`, then `answer_question` with their words, never your own) only "
          "when they ask you to."));
    return;
  }
  if (edition == Edition::sorvel) {
    md.paragraph(
        f("NAME has no rounds. The work is the command that the skill names; it runs in the app and "
          "shows there. Do not do the work another way in this session."));
    return;
  }
  // Lists the editions by name, while the table marks the same two with `map_screens`; an edition
  // that gains maps has to be added in both places.
  const bool maps = edition == Edition::brimlo || edition == Edition::nestora;
  md.paragraph(
      f("The work runs in NAME's own sessions, so it shows in the app, keeps the vault's rules and can be "
        "continued there. Ask first, and help in the conversation as usual if the person would rather "
        "not use the app."));
  // The leading `std::string` lets `+` join the literals with the optional parts. With maps, the
  // template gains a "map" entry between "cadence" and "note". The joined JSON is longer than 60
  // bytes, so it wraps like prose.
  md.item(
      "1. ",
      f(std::string("Write `{\"cadence\": \"ROUND\", ") + (maps ? "\"map\": \"<the map's slug>\", " : "") +
        "\"note\": \"<the person's request, in their own words, and anything this conversation knows "
        "that the work needs: links, file paths, where the team keeps its work>\"}` to the arguments "
        "file, then run `\"$CLI\" tool trigger_dreamer '@.tmp/args-<session>.json'`. A round that is "
        "already running" +
        (maps ? " for that map" : "") +
        " gets the note; otherwise a round starts with it. The answer says which happened, and an error "
        "means the note did not arrive."));
  if (maps) {
    md.blank();
    // The indent of three blanks equals the width of "1. ", which keeps this paragraph inside the
    // first item, so the numbering goes on with 2 below it.
    md.paragraph(
        f("Each map has its own round, and a note never goes into another map's. The map is its folder "
          "under `Notes/brimlo/maps/`, and `\"$CLI\" tool round_status` lists the rounds running and their "
          "maps. For a product with no map yet, create one first with `\"$CLI\" tool create_map "
          "name=\"…\" site=\"…\" shared=\"…\"`, which answers with its slug. `shared` is where the team "
          "keeps its work, when the conversation knows it; the round then uses it without asking."),
        "   ");
  }
  md.item("2. ",
          f("The round asks its questions as cards, which the person answers **in NAME** (or its phone "
            "companion). Tell them a card is waiting there and do not repeat it, or they would answer the "
            "same card twice. Only when they ask, read a card with `\"$CLI\" tool list_open_questions` and "
            "pass on their words with `answer_question`. Never answer for them."));
  // Passed without the filler, as the text holds none of its keys; a key added here would be
  // printed as it stands. With the map part the JSON span is 44 bytes and stays on one line.
  md.item("3. ", std::string("Anything more for the running round goes through `send_dreamer_message` with "
                             "`{\"text\": \"…\"") +
                     (maps ? ", \"map\": \"<the map's slug>\"" : "") + "}`.");
  md.blank();
}

}  // namespace

std::string using_the_app_text(Edition edition) {
  const Filler f(edition_info(edition));
  Markdown md;
  md.heading(f("# Using NAME from this session"));
  md.paragraph(
      f("Every skill for NAME starts here. These are the steps all of Halvetic's apps share; the skill "
        "that sent you here says what to do with them."));
  find_the_command_line(md, f);
  where_is_the_vault(md, f);
  first_run(md, f, edition);
  hand_the_work_over(md, f, edition);
  md.heading("## 5. Where the work lives");
  md.paragraph(
      f("When the conversation shows where the person or their team keeps its work (a Google Drive, "
        "OneDrive, SharePoint or Dropbox folder, a repo, a drafts folder), say so in the note: NAME works "
        "from that place."));
  md.heading("## 6. Say what changed and where to see it");
  md.paragraph(
      f("Tell the person what the app did and where to look in NAME. Never say that nothing leaves the "
        "computer: what you read goes to their AI provider under its terms."));
  // The last paragraph leaves a blank line behind, which `take` cuts, so the text ends in a single
  // line end.
  return std::move(md).take();
}

}  // namespace tavrin::decisions
