/*
 * Checks the review window's commands against real files in a temporary folder, mostly by calling
 * the functions behind the commands and comparing whole replies or error texts. ReviewVault gives
 * a test a fresh vault with a folder beside it, so that paths, links and hard links can lead out
 * of the vault. A few tests go through call_app_command instead, to cover the reading of arguments
 * and the choice of the current vault. Those that depend on the vault or the data folder point
 * environment variables at the temporary folder first.
 */
#include "desktop/review/review_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/app_paths.h"
#include "desktop/command_test_support.h"

namespace tavrin::desktop::review {
namespace {

namespace fs = std::filesystem;
using testing::Answer;

// Makes missing parent folders, so tests can name deep paths directly. The stream is a temporary
// that closes at the end of its statement, so the bytes are on file before the next call.
void write_file(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Sets the file's last-write time to `secs` seconds and `nsecs` nanoseconds since 1970.
void set_mtime(const fs::path& p, time_t secs, long nsecs) {
  // The first entry is the access time and the second the modification time; the stamp comes from
  // the second. Call this after write_file, since writing moves the modification time again.
  const struct timespec times[2] = {{secs, nsecs}, {secs, nsecs}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// A vault with drafts, and a folder outside it that drafts may name.
struct ReviewVault {
  // Must stay the first member: the paths below are initialised from it in order of declaration,
  // and it is destroyed after them.
  testing::TempDir scratch;
  fs::path vault = scratch.path() / "vault";
  fs::path drafts = vault / "Notes" / "drafts";
  fs::path outside = scratch.path() / "outside";
  ReviewVault() {
    fs::create_directories(vault / ".quobel");
    fs::create_directories(drafts);
    fs::create_directories(outside);
  }
};

TEST(ReviewRender, AnswersTheDraftWithItsKindTextAndStamp) {
  ReviewVault v;
  const fs::path md = v.drafts / "letter.md";
  // The two escaped bytes are the UTF-8 form of é; the space after them ends the hex escape.
  write_file(md, "# May\n\nCaf\xC3\xA9 receipts.\n");
  set_mtime(md, 1'700'000'000, 123'456'789);
  auto page = render_review_page(md.string(), v.vault);
  ASSERT_TRUE(page) << page.error().to_string();
  // The stamp is 1,700,000,000 s * 1000 plus 123,456,789 ns / 1,000,000 = 123, the rest of the
  // nanoseconds being cut off. Comparing the whole string also fixes the order of the members and
  // shows é written out rather than escaped.
  EXPECT_EQ(review_page_json(*page),
            R"({"kind":"md","text":"# May\n\nCafé receipts.\n","stamp":1700000000123,"steer":true})");

  const fs::path html = v.drafts / "page.html";
  write_file(html, "<p>hi</p>");
  set_mtime(html, -86'400, 0);  // written before 1970
  page = render_review_page(html.string(), v.vault);
  ASSERT_TRUE(page) << page.error().to_string();
  EXPECT_EQ(page->kind, "html");
  // A negative second count gives 0 instead of wrapping round to a huge unsigned number.
  EXPECT_EQ(page->stamp, 0u);

  // A link inside the vault to a draft inside it is followed.
  fs::create_symlink(md, v.vault / "Notes" / "latest.md");
  page = render_review_page((v.vault / "Notes" / "latest.md").string(), v.vault);
  ASSERT_TRUE(page) << page.error().to_string();
  // The stamp is that of letter.md, the file the link leads to, not the link's own.
  EXPECT_EQ(page->stamp, 1'700'000'000'123u);
}

TEST(ReviewRender, AVaultRelativePathIsTheVaultsWhateverTheProgramsFolder) {
  ReviewVault v;
  write_file(v.drafts / "letter.md", "# May\n");
  write_file(v.drafts / "receipt.png", "png");
  // The program's own folder holds a draft of the same name, which is not the one meant.
  const fs::path elsewhere = v.scratch.path() / "cwd";
  write_file(elsewhere / "Notes" / "drafts" / "letter.md", "# Not this one\n");
  // The working folder belongs to the whole process, so it is kept here and put back at the end,
  // before the temporary folder goes away.
  const fs::path before = fs::current_path();
  fs::current_path(elsewhere);
  // Both spellings are relative, so both are joined to the vault's folder; the leading "./"
  // disappears when the path is resolved.
  for (const std::string path : {"Notes/drafts/letter.md", "./Notes/drafts/letter.md"}) {
    auto page = render_review_page(path, v.vault);
    ASSERT_TRUE(page) << path << ": " << page.error().to_string();
    EXPECT_EQ(page->text, "# May\n") << path;
    // The image is looked for beside the draft's place in the vault. Its three bytes "png" make
    // exactly four base64 characters, "cG5n".
    EXPECT_EQ(review_image_map(path, {"receipt.png"}, v.vault).value("receipt.png", ""),
              "data:image/png;base64,cG5n")
        << path;
  }
  // Nothing lies at that path yet, and existence is checked before the place is, so the answer is
  // "does not exist". Once the file is written below, the same path gets as far as the vault
  // check. Both messages quote the path as it was given, not as joined.
  EXPECT_EQ(render_review_page("../outside/secret.md", v.vault).error().to_string(),
            "../outside/secret.md does not exist");
  write_file(v.outside / "secret.md", "not yours");
  EXPECT_EQ(render_review_page("../outside/secret.md", v.vault).error().to_string(),
            "../outside/secret.md is not in this vault");
  fs::current_path(before);
}

TEST(ReviewRender, RefusesOtherNamesMissingFilesAndFilesOutsideTheVault) {
  ReviewVault v;
  // The extension is compared exactly, so upper case is refused here, unlike an image's suffix.
  write_file(v.drafts / "notes.MD", "x");
  // A name that is just a dot and letters has no extension for std::filesystem, so this is not
  // "md".
  write_file(v.drafts / ".md", "x");
  // Here the extension is a lone ".", which leaves an empty kind once the dot is dropped.
  write_file(v.drafts / "notes.", "x");
  fs::create_directories(v.drafts / "x.md");
  // In UTF-8 the byte E9 opens a three-byte sequence, and nothing follows it, so the text is
  // invalid.
  write_file(v.drafts / "latin.md", "caf\xE9");
  // A plain open of a pipe for reading waits for a writer, so a reader that did not refuse it
  // could hang this test.
  ASSERT_EQ(::mkfifo((v.drafts / "pipe.md").c_str(), 0600), 0);
  write_file(v.outside / "secret.md", "not yours");
  fs::create_symlink(v.outside / "secret.md", v.drafts / "escape.md");
  // One byte over the cap of 32 * 1,048,576 = 33,554,432 bytes, the number the error text quotes.
  write_file(v.drafts / "huge.md", std::string(kReviewTextCap + 1, 'x'));
  // A hard link shares the file of another name, which may lie outside the vault.
  fs::create_hard_link(v.outside / "secret.md", v.drafts / "shared.md");

  const std::string d = v.drafts.string();
  const std::string o = v.outside.string();
  // The expected texts also pin the order of the checks: extension, existence, place in the vault,
  // then reading. The hard link gives secret.md two names as well, yet its own path is answered
  // with "is not in this vault", because the link count is looked at only on reading. Three steps
  // up from the drafts folder lead to the temporary folder, hence to the folder outside.
  const std::pair<std::string, std::string> cases[] = {
      {d + "/notes.MD", d + "/notes.MD is not a Markdown file"},
      {d + "/.md", d + "/.md is not a Markdown file"},
      {d + "/notes.", d + "/notes. is not a Markdown file"},
      {d + "/gone.md", d + "/gone.md does not exist"},
      {d + "/x.md", "cannot read " + d + "/x.md: Is a directory (os error 21)"},
      {d + "/pipe.md", "cannot read " + d + "/pipe.md: not a regular file"},
      {d + "/latin.md", "cannot read " + d + "/latin.md: stream did not contain valid UTF-8"},
      {d + "/huge.md", "cannot read " + d + "/huge.md: file is larger than 33554432 bytes"},
      {d + "/shared.md",
       "cannot read " + d +
           "/shared.md: it has other names (a hard link), and one may lie outside the vault"},
      {o + "/secret.md", o + "/secret.md is not in this vault"},
      {d + "/escape.md", d + "/escape.md is not in this vault"},
      {d + "/../../../outside/secret.md", d + "/../../../outside/secret.md is not in this vault"},
      {"/etc/hostname.md", "/etc/hostname.md does not exist"},
  };
  for (const auto& [path, error] : cases) {
    auto page = render_review_page(path, v.vault);
    // Stops here on an unexpected success, as the next line reads an error that exists only on
    // failure.
    ASSERT_FALSE(page) << path;
    EXPECT_EQ(page.error().to_string(), error);
  }
}

// A running round's draft lies in its layer: read there (beneath it, through no link) while the
// layer holds it, else from the vault; a folder that is no round's layer is never read, though
// shaped as one.
TEST(ReviewRender, ARoundsDraftIsReadFromItsLayerWhileItHoldsIt) {
  ReviewVault v;
  // The folder of the rounds' layers is found through this variable, so it must be set before any
  // page is rendered; the layer below then counts as a real one.
  testing::ScopedEnv data("XDG_DATA_HOME", (v.scratch.path() / "data").string());
  const fs::path upper = v.scratch.path() / "data/Quobel/round-layers/s.layer/upper";
  write_file(upper / "Notes" / "drafts" / "letter.md", "the round's");
  // Ends in "s.layer/upper" like a real layer but lies under another folder, so only the
  // comparison with the rounds' layers folder can turn it down.
  const fs::path elsewhere = v.outside / "s.layer" / "upper";
  write_file(elsewhere / "Notes" / "drafts" / "letter.md", "not a round's layer");
  write_file(v.drafts / "person.md", "the person's");
  write_file(v.outside / "secret.md", "not yours");
  write_file(v.outside / "Notes" / "drafts" / "letter.md", "not a layer");
  // Reading this link in the layer fails, and the render then falls back to the vault's file of
  // the same name, written next with a different text.
  fs::create_symlink(v.outside / "secret.md", upper / "Notes" / "drafts" / "linked.md");
  write_file(v.drafts / "linked.md", "the vault's");
  // Folds page text and error text into one string, so each case below is a single comparison.
  const auto text = [&](const fs::path& file, const fs::path& layer) {
    auto page = render_review_page(file.string(), v.vault, layer);
    return page ? page->text : page.error().to_string();
  };
  EXPECT_EQ(text(v.drafts / "letter.md", upper), "the round's");
  EXPECT_EQ(text("Notes/drafts/letter.md", upper), "the round's");
  // The layer has no person.md, so the failed read there is not reported and the vault answers.
  EXPECT_EQ(text(v.drafts / "person.md", upper), "the person's");
  EXPECT_EQ(text(v.drafts / "linked.md", upper), "the vault's") << "a link in the layer is not followed";
  // The vault has no letter.md until the end of this test. Had either wrong folder been read, its
  // text would show up here in place of the error.
  EXPECT_EQ(text(v.drafts / "letter.md", v.outside), v.drafts.string() + "/letter.md does not exist");
  EXPECT_EQ(text(v.drafts / "letter.md", elsewhere), v.drafts.string() + "/letter.md does not exist");
  // An empty layer path has no file name "upper", so the layer step is passed over.
  EXPECT_EQ(text(v.drafts / "letter.md", {}), v.drafts.string() + "/letter.md does not exist");
  // With the layer's files gone, the same call with the same layer path must now find the copy in
  // the vault.
  fs::remove_all(upper);
  write_file(v.drafts / "letter.md", "taken back");
  EXPECT_EQ(text(v.drafts / "letter.md", upper), "taken back");
}

TEST(ReviewRender, TheCommandReadsTheCurrentVault) {
  ReviewVault v;
  testing::ScopedEnv vault_env("QUOBEL_VAULT", v.vault.string());
  // The command takes no vault argument and asks current_vault_dir(), so the test sets what that
  // depends on: the variable above, and no startup vault.
  set_startup_vault(std::nullopt);
  write_file(v.drafts / "a.md", "hello");
  // One second and 5,000,000 ns come to 1000 + 5 = 1005 in the stamp.
  set_mtime(v.drafts / "a.md", 1, 5'000'000);
  EXPECT_EQ(testing::call_app_command("review_render",
                                      nlohmann::json{{"path", (v.drafts / "a.md").string()}}.dump()),
            (Answer{true, R"({"kind":"md","text":"hello","stamp":1005,"steer":true})"}));
  // A number where the path's text belongs makes the command fail rather than be turned into a
  // string.
  EXPECT_FALSE(testing::call_app_command("review_render", R"({"path":7})").ok);
}

TEST(ReviewImages, ServesTheDraftsImagesUnderTheirSourcesAndLeavesTheRestOut) {
  ReviewVault v;
  const fs::path draft = v.drafts / "letter.md";
  write_file(draft, "![](x)");
  // Covers two things at once: the space arrives as %20 and must be decoded before the file is
  // looked up, and the suffix is matched in lower case.
  write_file(v.drafts / "my pic.PNG", "abc");
  write_file(v.drafts / "img" / "b.jpeg", "ab");
  write_file(v.drafts / "c.JPG", "a");
  write_file(v.drafts / "d.gif", "GIF89a");
  write_file(v.drafts / "e.webp", "RIFF");
  write_file(v.drafts / "f.svg", "<svg/>");
  write_file(v.drafts / "empty.png", "");
  write_file(v.drafts / "old.bmp", "BM");
  write_file(v.drafts / "noext", "x");
  // Exactly 15,728,640 bytes; only sizes above the cap are dropped, so this one stays and the 16
  // MiB file below goes.
  write_file(v.drafts / "cap.png", std::string(kReviewImageCap, 'p'));
  write_file(v.drafts / "big.png", std::string(16 * 1024 * 1024, 'p'));
  // A pipe reports a size of 0 and so passes the size check; it is left out when the opening
  // refuses anything but a regular file.
  ASSERT_EQ(::mkfifo((v.drafts / "pipe.png").c_str(), 0600), 0);
  write_file(v.outside / "secret.png", "secret");
  fs::create_symlink(v.outside / "secret.png", v.drafts / "link.png");

  const std::string d = v.drafts.string();
  // The repeated source must give one entry. The sources from old.bmp on, cap.png excepted, are
  // left out without an error: unknown suffixes, a missing file, one too large, a pipe, and paths
  // that end outside the vault.
  const std::vector<std::string> srcs = {"file://" + d + "/my%20pic.PNG",
                                         "img/b.jpeg",
                                         "img/b.jpeg",
                                         "file://" + d + "/c.JPG",
                                         "d.gif",
                                         "e.webp",
                                         "f.svg",
                                         "empty.png",
                                         "old.bmp",
                                         "noext",
                                         "missing.png",
                                         "cap.png",
                                         "big.png",
                                         "pipe.png",
                                         "link.png",
                                         v.outside.string() + "/secret.png",
                                         "../../../outside/secret.png",
                                         "file:///etc/hostname.png"};
  const nlohmann::json got = review_image_map(draft.string(), srcs, v.vault);

  // Keys are the sources exactly as given, still encoded. Three, two and one bytes ("abc", "ab",
  // "a") cover base64 with no, one and two padding signs, and an empty file is still served, with
  // nothing after the comma.
  std::map<std::string, std::string> want = {
      {"file://" + d + "/my%20pic.PNG", "data:image/png;base64,YWJj"},
      {"img/b.jpeg", "data:image/jpeg;base64,YWI="},
      {"file://" + d + "/c.JPG", "data:image/jpeg;base64,YQ=="},
      {"d.gif", "data:image/gif;base64,R0lGODlh"},
      {"e.webp", "data:image/webp;base64,UklGRg=="},
      {"f.svg", "data:image/svg+xml;base64,PHN2Zy8+"},
      {"empty.png", "data:image/png;base64,"},
  };
  // The large image is set aside so that a mismatch prints short values, not some 20 million
  // characters.
  std::map<std::string, std::string> small;
  for (const auto& [src, url] : got.items())
    if (src != "cap.png") small[src] = url.get<std::string>();
  EXPECT_EQ(small, want);
  // Exactly the cap is served: 15 MiB of "p" (a multiple of three bytes, so no padding).
  ASSERT_TRUE(got.contains("cap.png"));
  const std::string cap = got["cap.png"].get<std::string>();
  // Every three bytes become four characters: 15,728,640 / 3 * 4 = 20,971,520, plus the prefix.
  EXPECT_EQ(cap.size(), std::string("data:image/png;base64,").size() + kReviewImageCap / 3 * 4);
  EXPECT_TRUE(cap.ends_with("cHBw")) << cap.substr(cap.size() - 8);
}

TEST(ReviewLink, FindsTheLinkedFileBesideTheDraftOrInCampaigns) {
  ReviewVault v;
  const fs::path draft = v.drafts / "letter.md";
  write_file(draft, "x");
  write_file(v.drafts / "next step.md", "x");
  // Sits in the folder beside the drafts' folder, and no moved.md lies in drafts, so only the
  // second lookup can find it.
  write_file(v.vault / "Notes" / "campaigns" / "moved.md", "x");
  const std::string d = v.drafts.string();
  const std::string n = (v.vault / "Notes").string();
  // The fragment is cut before decoding, so "x%23y.md#z" loses "#z" but keeps the decoded "#" in
  // its name. An absolute target is returned without a look at the disk. A bare fragment leaves an
  // empty name, and joining that to the folder gives the folder with a trailing slash.
  const std::pair<std::string, std::string> cases[] = {
      {"next%20step.md#plan", d + "/next step.md"},
      {"moved.md#top", n + "/campaigns/moved.md"},
      {"nowhere.md", d + "/nowhere.md"},
      {"#only-a-fragment", d + "/"},
      {"/abs/x%23y.md#z", "/abs/x#y.md"},
      {"sub/../nowhere.md", d + "/sub/../nowhere.md"},  // joined as written, not normalised
  };
  for (const auto& [href, want] : cases)
    EXPECT_EQ(review_link_target(draft.string(), href, v.vault), want) << href;
  // A draft named from the vault's folder links beside it there.
  EXPECT_EQ(review_link_target("Notes/drafts/letter.md", "next%20step.md", v.vault), d + "/next step.md");
  EXPECT_EQ(review_link_target("Notes/drafts/letter.md", "moved.md", v.vault), n + "/campaigns/moved.md");
  // A draft directly in the vault has the vault as its folder. next.md exists in neither place
  // looked at, so the path beside the draft comes back.
  EXPECT_EQ(review_link_target("letter.md", "next.md#x", v.vault), v.vault.string() + "/next.md");
}

TEST(ReviewOpenWeb, OnlyWebLinksOpen) {
  // "https" and the plain path have no colon and so no scheme; "xhttps" shows that the whole
  // scheme is compared, not its ending.
  for (const char* url : {"mailto:a@example.org", "javascript:alert(1)", "file:///etc/passwd", "/etc/passwd",
                          "ftp://example.org", "https", "xhttps://example.org", ""})
    EXPECT_EQ(review_web_refusal(url), "only a web link opens from here") << url;
  // The scheme in any case, and the slashes after it, as the browser's parser reads them: the
  // address the page's dialog asked about is the one opened.
  for (const auto& [url, read] : {std::pair{"HTTPS://example.org/a", "https://example.org/a"},
                                  std::pair{"Http://example.org", "http://example.org"},
                                  std::pair{"https:example.org/a", "https://example.org/a"},
                                  std::pair{"https:\\\\example.org", "https://example.org"},
                                  std::pair{"HTTPS:///example.org/", "https://example.org/"}}) {
    // The C++ literal with four backslashes holds two, and they are replaced by "//" just as one
    // slash, three or none would be.
    EXPECT_EQ(web_address(url), std::optional<std::string>(read)) << url;
    EXPECT_EQ(review_web_refusal(url), std::nullopt) << url;
  }
  // Without slashes the login is still found, because the check runs on the address web_address
  // has rewritten, not on the raw text.
  EXPECT_EQ(review_web_refusal("https:www.op.fi@evil.example"),
            "this address has a name before its host; open it from its link, which asks you first");
  // In the last address each "@" comes after the first slash, so the part searched is just
  // "example.org".
  for (const char* url :
       {"https://example.org/a?b=c", "http://example.org", "https://example.org/a@b?c@d#e@f"})
    EXPECT_EQ(review_web_refusal(url), std::nullopt) << url;
  // A login before the host opens only once the person was asked (the page asks, from the link).
  for (const char* url :
       {"https://www.op.fi@evil.example/login", "http://a:b@evil.example", "https://x@evil.example\\y"}) {
    EXPECT_EQ(review_web_refusal(url),
              "this address has a name before its host; open it from its link, which asks you first")
        << url;
    EXPECT_EQ(review_web_refusal(url, true), std::nullopt) << url;
  }
  // A refused address returns before the call that opens the browser, so this test starts none.
  EXPECT_EQ(testing::call_app_command("review_open_web", R"({"url":"mailto:a@example.org"})"),
            (Answer{false, "only a web link opens from here"}));
}

TEST(ReviewSteer, SendsTheNoteAndReadsTheRoundsAnswer) {
  // Parsed back before comparing, so the order of the keys does not matter.
  EXPECT_EQ(nlohmann::json::parse(review_steer_body("/v/Notes/d.md", "Shorter, please")),
            (nlohmann::json{{"cadence", "money-round"},
                            {"note", "About /v/Notes/d.md: Shorter, please"},
                            {"about", "/v/Notes/d.md"}}));
  using Posted = Result<std::string>;
  // No expected text means success. Only a true boolean "ok" counts: the string "true" and an
  // array are refusals. The service's reason is used when it is a string, while an object as
  // reason gives the fixed sentence. A failed post keeps its own error text.
  const std::pair<Posted, std::optional<std::string>> cases[] = {
      {Posted(R"({"ok":true,"outcome":"started"})"), std::nullopt},
      {Posted(R"({"ok":false})"), "the round did not take it"},
      {Posted(R"({"ok":false,"error":{"why":"x"}})"), "the round did not take it"},
      {Posted(R"({"ok":"true"})"), "the round did not take it"},
      {Posted(R"([true])"), "the round did not take it"},
      {Posted(R"({"ok":false,"error":"no agent program"})"), "no agent program"},
      {fail(std::string("no daemon port file")), "no daemon port file"},
  };
  for (const auto& [posted, want] : cases) {
    auto got = review_steer_outcome(posted);
    EXPECT_EQ(got ? std::nullopt : std::optional(got.error().to_string()), want)
        << posted.value_or(posted ? "" : posted.error().to_string());
  }
  // This reply is not JSON. The test asks for a failure with some text and leaves the wording
  // open.
  auto unreadable = review_steer_outcome(Posted("ok"));
  ASSERT_FALSE(unreadable);
  EXPECT_FALSE(unreadable.error().to_string().empty());
}

// Blank words are refused before the service is asked: with no service at all the answer is
// still the refusal, not the missing port file.
TEST(ReviewSteer, BlankWordsPostNothing) {
  testing::TempDir scratch;
  testing::ScopedEnv vault("QUOBEL_VAULT", (scratch.path() / "vault").string());
  // A fresh data folder, so that no port file of a running service is found.
  testing::ScopedEnv data("XDG_DATA_HOME", (scratch.path() / "data").string());
  set_startup_vault(std::nullopt);
  EXPECT_EQ(testing::call_app_command("review_steer", R"({"path":"/v/d.md","words":" \n\t\u3000"})"),
            (Answer{false, "nothing to send"}));
  // The counterpart: with real words the command does get as far as the service and fails on the
  // port file, which shows that the refusal above came earlier.
  EXPECT_EQ(testing::call_app_command("review_steer", R"({"path":"/v/d.md","words":"shorter"})"),
            (Answer{false, "no daemon port file"}));
}

}  // namespace
}  // namespace tavrin::desktop::review
