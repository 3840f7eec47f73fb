/*
 * Checks the reference text that using_the_app_text builds for every edition. One test runs over
 * all seven and fixes what they share: title, section order, line width, commands and edition
 * details. The others each take the editions with a wording of their own. Checks on line layout or
 * on commands that must stay in one piece read the raw text, while checks on sentences read the
 * unwrapped text, because a sentence may break at any space.
 */
#include "decisions/using_the_app/using_the_app.h"

#include <gtest/gtest.h>

#include "text/truncate.h"

namespace tavrin::decisions {
namespace {

// ShapeOfEveryEdition runs over this list, so an edition left out of it gets no check of its
// shared shape.
constexpr Edition kAll[] = {Edition::tavrin, Edition::sorvel, Edition::kovrix, Edition::pellix,
                            Edition::quobel, Edition::brimlo, Edition::nestora};

bool has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The text of one "## " section, up to the next heading.
std::string section(const std::string& text, std::string_view heading) {
  // A heading that is not there gives an empty section, and every "does not contain" check passes
  // on that. Callers therefore also expect some text that the section must contain.
  const std::size_t at = text.find(heading);
  if (at == std::string::npos) return {};
  // The search starts behind the heading itself and stops at the newline before the next one, so
  // the last section runs to the end of the text.
  const std::size_t end = text.find("\n## ", at + heading.size());
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Joins hard-wrapped lines back into one line, as a Markdown reader does.
std::string unwrapped(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') {
      out += text[i];
      continue;
    }
    // The newline becomes one space and the indentation after it is dropped, so "a\n   b" reads "a
    // b". A blank line leaves two spaces, so a phrase with single spaces cannot match across two
    // paragraphs.
    out += ' ';
    while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
  }
  return out;
}

TEST(UsingTheAppText, ShapeOfEveryEdition) {
  for (Edition edition : kAll) {
    const EditionInfo& info = edition_info(edition);
    const std::string text = using_the_app_text(edition);
    // Names the edition in each failure message, since the same checks run for all of them.
    SCOPED_TRACE(std::string(info.display_name));
    EXPECT_TRUE(text.starts_with("# Using " + std::string(info.display_name) + " from this session\n\n"));
    // The text closes with a full stop and exactly one newline.
    EXPECT_TRUE(text.ends_with(".\n") && !text.ends_with("\n\n"));
    // Each heading must start behind the one before it, which proves the order as well as the
    // presence. Starting at 0 also means the first heading cannot open the text, so there is a
    // character before it to look at.
    std::size_t last = 0;
    for (std::string_view heading :
         {"\n## 1. Find the app's command line\n\n",
          "\n## 2. Is the app running, and where is the vault?\n\n", "\n## 3. First run\n\n",
          "\n## 4. Hand the work to the app\n\n", "\n## 5. Where the work lives\n\n",
          "\n## 6. Say what changed and where to see it\n\n"}) {
      const std::size_t at = text.find(heading);
      // This one has to stop the test: with npos, the substr below would be asked for a position
      // far past the end and throw.
      ASSERT_NE(at, std::string::npos) << heading;
      EXPECT_GT(at, last) << heading;
      // The searched heading begins with the newline that ends the previous line, so another
      // newline before it means an empty line.
      EXPECT_EQ(text.substr(at - 1, 1), "\n") << "a blank line before " << heading;
      last = at;
    }
    // Prose wraps at 115 characters, never inside a command; no line ends in a space.
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      const std::string_view line = std::string_view(text).substr(start, end - start);
      EXPECT_LE(text::char_count(line), 115u) << line;
      EXPECT_FALSE(line.ends_with(' ')) << line;
      start = end + 1;
    }
    // The commands below are sought in the raw text, so one broken over two lines fails. The
    // sentences after them are sought in the flat text, where a wrap does not matter.
    const std::string flat = unwrapped(text);
    for (std::string_view command :
         {"`\"$CLI\" --help | grep -qE '^\\s+app\\s'`", "`\"$CLI\" tool <name> '@.tmp/args-<session>.json'`",
          "`\"$CLI\" app start`", "`command -v "}) {
      EXPECT_TRUE(has(text, command)) << command;
    }
    EXPECT_TRUE(has(flat, "the download page, " + std::string(info.download_page) + "."));
    EXPECT_TRUE(has(flat, "`~/.local/share/" + std::string(info.display_name) + "/Vault`"));
    EXPECT_TRUE(has(flat, "`" + std::string(info.service_program) + "`"));
    // The text speaks of one platform only, so words that belong to Windows or macOS must not turn
    // up in any edition.
    EXPECT_FALSE(has(text, ".exe") || has(text, "PowerShell") || has(text, "macOS") ||
                 has(text, "%LOCALAPPDATA%"));
    // The search minds case: `tool <name>` is expected in the text and passes, while an upper-case
    // NAME fails.
    EXPECT_FALSE(has(text, "NAME") || has(text, "PROG") || has(text, "ROUND") || has(text, "<the round>"));
  }
}

TEST(UsingTheAppText, QuobelNamesItsRoundWithoutMaps) {
  // The whole text is flattened, not one section, so the absence of map wording below holds for
  // every step.
  const std::string flat = unwrapped(using_the_app_text(Edition::quobel));
  EXPECT_TRUE(
      has(flat,
          "1. Write `{\"cadence\": \"money-round\", \"note\": \"<the person's request, in their own words,"));
  EXPECT_TRUE(has(flat, "`command -v quobeld`"));
  EXPECT_TRUE(has(flat, "(by default `~/.local/share/Quobel/Vault`)"));
  EXPECT_TRUE(has(flat, "A round that is already running gets the note;"));
  // The brace closes straight after the text value, so this also shows that no "map" key follows,
  // unlike in the map editions.
  EXPECT_TRUE(has(flat, "`{\"text\": \"…\"}`."));
  EXPECT_TRUE(has(flat, "**Before any work: `consent` in `app status`.**"));
  for (std::string_view map_part : {"\"map\"", "for that map", "create_map", "Notes/brimlo/maps/"})
    EXPECT_FALSE(has(flat, map_part)) << map_part;
}

TEST(UsingTheAppText, MapEditionsCarryTheMapInsertions) {
  for (Edition edition : {Edition::brimlo, Edition::nestora}) {
    const std::string flat = unwrapped(using_the_app_text(edition));
    SCOPED_TRACE(std::string(edition_info(edition).display_name));
    // The map's slug stands between the cadence and the note; the check ends before the note's own
    // words.
    EXPECT_TRUE(has(flat, "`{\"cadence\": \"growth-round\", \"map\": \"<the map's slug>\", \"note\": "));
    EXPECT_TRUE(has(flat, "already running for that map gets the note"));
    EXPECT_TRUE(has(flat, "`{\"text\": \"…\", \"map\": \"<the map's slug>\"}`"));
    EXPECT_TRUE(has(flat, "`\"$CLI\" tool create_map name=\"…\" site=\"…\" shared=\"…\"`"));
    // The map paragraph belongs to step 1: indented, between steps 1 and 2.
    const std::string text = using_the_app_text(edition);
    // Read from the raw text, because unwrapping would drop the three spaces that make the
    // paragraph part of the list item.
    const std::size_t map = text.find("\n   Each map has its own round");
    ASSERT_NE(map, std::string::npos);
    EXPECT_LT(text.find("\n1. Write"), map);
    EXPECT_GT(text.find("\n2. The round"), map);
  }
}

TEST(UsingTheAppText, NestoraUsesItsFullName) {
  const std::string text = using_the_app_text(Edition::nestora);
  const std::string flat = unwrapped(text);
  EXPECT_TRUE(text.starts_with("# Using The Nestora from this session\n"));
  EXPECT_TRUE(has(flat, "(by default `~/.local/share/The Nestora/Vault`)"));
  EXPECT_TRUE(has(flat, "`command -v nestorad`"));
  // Visits every "Nestora" in the text and expects "The " right before it. The program name
  // nestorad is lower-case and so is not visited.
  for (std::size_t at = flat.find("Nestora"); at != std::string::npos; at = flat.find("Nestora", at + 1))
    EXPECT_EQ(flat.substr(at - 4, 4), "The ") << flat.substr(at - 20, 40);
}

TEST(UsingTheAppText, SorvelHasNoRoundsNoQuestion) {
  const std::string text = using_the_app_text(Edition::sorvel);
  // Sorvel's text must not mention consent or a `waiting` state, and its `done` line leads
  // straight on to step 4.
  EXPECT_FALSE(has(text, "consent"));
  EXPECT_FALSE(has(text, "`waiting`"));
  EXPECT_TRUE(has(text, "- `done`: first run is behind them; go on to step 4."));
  const std::string hand_over = section(text, "## 4.");
  // An empty section would pass this check too; the sentence expected next shows that the section
  // was found.
  EXPECT_FALSE(has(hand_over, "tool")) << hand_over;
  EXPECT_TRUE(has(unwrapped(hand_over), "Sorvel has no rounds."));
}

TEST(UsingTheAppText, TavrinLeavesTheRoundToItsSkill) {
  // Only section 4 is read, so numbered steps elsewhere in the text do not disturb the last check.
  const std::string flat = unwrapped(section(using_the_app_text(Edition::tavrin), "## 4."));
  EXPECT_TRUE(has(flat, "The skill that sent you here names the round."));
  // The round stays a placeholder here, where other editions carry a fixed name such as
  // "money-round".
  EXPECT_TRUE(has(
      flat, "`{\"cadence\": \"<that round>\", \"note\": \"<the person's request, in their own words>\"}`"));
  EXPECT_FALSE(has(flat, "1. Write"));
}

}  // namespace
}  // namespace tavrin::decisions
