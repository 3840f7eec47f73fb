/*
 * Derives the first run's state from the set-up cards in the vault's Registry. The folder names
 * are collected and sorted, the first card that can be read is turned into a state by its
 * frontmatter, and the later ones are not opened. The caller's flag counts only when no card was
 * read.
 */
#include "cli/first_run_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "decisions/card_frontmatter/card_frontmatter.h"
#include "text/trim.h"

namespace tavrin::cli {
namespace {
namespace fs = std::filesystem;

constexpr std::size_t kCardLimit = 1 << 20;

// The whole text of a regular file of at most kCardLimit bytes, or none. Opened without
// blocking, so a named pipe is refused at once rather than waited on.
std::optional<std::string> read_card(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text;
  struct stat st {};
  // The checks use the open descriptor, so they hold for the very file that is read, even if the
  // path is replaced meanwhile. A link is followed by open and judged by its target.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) <= kCardLimit) {
    // One byte more than the limit, so a file that grows after the size check shows itself: got
    // reaches 1048577 and the text is dropped.
    std::string buf(kCardLimit + 1, '\0');
    std::size_t got = 0;
    for (;;) {
      ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // A full count is above the limit, so the test after the loop rejects the partly read
        // text.
        got = buf.size();  // unreadable
        break;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
      if (got == buf.size()) break;  // grew past the limit while being read
    }
    if (got <= kCardLimit) {
      buf.resize(got);
      text = std::move(buf);
    }
  }
  ::close(fd);
  return text;
}

std::optional<std::string> question_section(std::string_view card) {
  constexpr std::string_view kHeading = "## Question";
  std::size_t start = card.find(kHeading);
  if (start == std::string_view::npos) return std::nullopt;
  start += kHeading.size();
  // A second heading ends the section: "## Question\n one \n## Question\n two" gives "one".
  std::size_t end = card.find(kHeading, start);
  std::string_view section =
      text::trim(card.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
  if (section.empty()) return std::nullopt;
  return std::string(section);
}

FirstRunState state_of(std::string_view card, const fs::path& path) {
  auto status = decisions::card_frontmatter_value(card, "status");
  if (status == "dismissed") return {first_run::Done{}};
  if (status == "open") {
    first_run::Waiting w;
    w.question = decisions::card_frontmatter_value(card, "question").value_or("");
    w.note = decisions::card_frontmatter_value(card, "note");
    w.prompt = question_section(card);
    w.card = path.string();
    return {std::move(w)};
  }
  return {first_run::Answered{path.string()}};
}

}  // namespace

FirstRunState read_setup_business_cards(const fs::path& vault, bool first_run_finished) {
  std::vector<std::string> names;
  std::error_code ec;
  // A missing Registry sets ec, so the loop does not run and the flag decides.
  for (fs::directory_iterator it(vault / "Registry", ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  // The listing's own order is the file system's; byte order makes "first" the same everywhere.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    fs::path path = vault / "Registry" / name / "questions" / "setup-business.md";
    // A folder without a readable card, or an entry that is a plain file, yields none and the next
    // name is tried.
    if (auto card = read_card(path)) return state_of(*card, path);
  }
  if (first_run_finished) return {first_run::Done{}};
  return {first_run::NotStarted{}};
}

}  // namespace tavrin::cli
