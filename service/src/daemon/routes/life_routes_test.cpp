// The life page routes and the review routes through the service's own route table, on a real
// loopback port, over a scratch vault.
#include "daemon/routes/life_routes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <nlohmann/json.hpp>

#include "daemon/review_open.h"
#include "daemon/routes/review_register.h"
#include "daemon/server/api_test_fixture.h"
#include "services/config_service.h"
#include "services/registry_index/store/registry_index.h"
#include "services/registry_index/test_support.h"
#include "services/vault_guard.h"
#include "testing/files.h"
#include "testing/folders.h"
#include "testing/http_client.h"
#include "testing/temp_dir.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"
#include "utils/files/beneath.h"

using ::testing::HasSubstr;

namespace tavrin::daemon::server {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tavrin::testing::http_request;
using tavrin::testing::HttpReply;
using tavrin::testing::read_file;
using tavrin::testing::write_file;

// Runs the service on a scratch vault with its own data and config folders, so each test starts
// without notes and without an index.
class LifeRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The config cache outlives a single test, so it is dropped before the update, lest the
    // previous test's settings be carried over, and again afterwards so the server reads the new
    // vault path.
    services::invalidate_app_config_cache();
    ASSERT_TRUE(services::update_app_config([&](models::AppConfig& c) { c.tavrin_path = vault_.string(); }));
    services::invalidate_app_config_cache();
    fs::create_directories(vault_);
    api_.start(rt_);
  }
  void TearDown() override {
    // The server stops before the cache is dropped, so no request can fill it again from this
    // test's folders.
    api_.stop();
    services::invalidate_app_config_cache();
  }

  HttpReply get(const std::string& target) { return http_request(api_.port, "GET", target); }
  HttpReply send_json(const std::string& method, const std::string& target, const json& body) {
    return http_request(api_.port, method, target, body.dump(), {{"Content-Type", "application/json"}});
  }

  // Declaration order matters: the folders and paths below are built from scratch_, and members
  // are destroyed in reverse, so the server goes before its runtime and the directory goes last.
  tavrin::testing::TempDir scratch_;
  utils::ScopedServiceFolders folders_{
      tavrin::testing::test_folders(scratch_.path(), scratch_ / "data", scratch_ / "cfg")};
  fs::path vault_ = scratch_ / "vault";
  fs::path months_ = vault_ / "Notes" / "life" / "months";
  utils::Runtime rt_{2};
  ApiTestServer api_;
};

TEST_F(LifeRoutesTest, MonthsListIsNewestFirstAndEmptyWithoutAFolder) {
  auto empty = get("/life/months");
  ASSERT_EQ(empty.status, 200u);
  // dump() sorts its keys, and months sorts before months_dir, so this text matches the declared
  // order as well.
  EXPECT_EQ(empty.body, json({{"months", json::array()}, {"months_dir", months_.string()}}).dump());

  // The period comes from the path, 2023/12.md giving 2023-12. This note has an entry key and so
  // counts as having an entry; the next has only a title and does not.
  write_file(months_ / "2023" / "12.md", "---\nentry: drafted\n---\n");
  write_file(months_ / "2024" / "01.md", "---\nentry_title: New year\npeople: [Ana]\n---\n");
  auto listed = get("/life/months");
  ASSERT_EQ(listed.status, 200u);
  // Compared as text rather than parsed, because the key order is part of the answer and a parsed
  // comparison would not notice a change in it.
  EXPECT_EQ(
      listed.body,
      R"({"months":[)"
      R"({"period":"2024-01","has_entry":false,"title":"New year","edited":false,"photos":[],"written_at":null,)"
      R"("people":[{"name":"Ana","slug":null,"role":null,"child":false}]},)"
      R"({"period":"2023-12","has_entry":true,"title":null,"edited":false,"photos":[],"written_at":null,"people":[]}],)"
      R"("months_dir":)" +
          json(months_.string()).dump() + "}");
}

TEST_F(LifeRoutesTest, AMonthThatCannotBeReadIs404WithoutABody) {
  write_file(months_ / "2024" / "01.md", "---\nentry: drafted\n---\n");
  // A one-digit month, a two-digit year, a month past 12, and a well-formed period with no note:
  // callers cannot tell these apart from the reply.
  for (std::string period : {"2024-1", "24-01", "2024-13", "2024-05"}) {
    auto reply = get("/life/months/" + period);
    EXPECT_EQ(reply.status, 404u) << period;
    EXPECT_EQ(reply.body, "") << period;
  }
  auto found = get("/life/months/2024-01");
  ASSERT_EQ(found.status, 200u);
  EXPECT_EQ(json::parse(found.body)["path"], (months_ / "2024" / "01.md").string());
}

TEST_F(LifeRoutesTest, PutSavesTheMonthAndAnswersTheDetail) {
  // The spaces around the text are there to show that the body is trimmed both in the answer and
  // in the file.
  auto saved = send_json("PUT", "/life/months/2024-05", {{"body", "  Moved house.  "}});
  ASSERT_EQ(saved.status, 200u) << saved.body;
  const auto note = months_ / "2024" / "05.md";
  EXPECT_EQ(saved.body, R"({"period":"2024-05","has_entry":true,"title":null,"edited":true,"photos":[],)"
                        R"("written_at":null,"people":[],"body":"Moved house.","path":)" +
                            json(note.string()).dump() + "}");
  // A month without a note gets one with these four keys, and the year folder is created on the
  // way.
  EXPECT_EQ(read_file(note),
            "---\nentry: drafted\nentry_edited: true\nrollup_type: monthly\nrollup_status: "
            "done\n---\n\nMoved house.\n");

  // An existing note keeps its other keys: rollup_status changes from pending to done in its
  // place, entry_title stays, and the three keys it lacked are added at the end. The generated
  // text below is replaced whole.
  write_file(note, "---\ntype: monthly\nrollup_status: pending\nentry_title: May\n---\n# Generated\n");
  ASSERT_EQ(send_json("PUT", "/life/months/2024-05", {{"body", "Mine."}}).status, 200u);
  EXPECT_EQ(read_file(note),
            "---\ntype: monthly\nrollup_status: done\nentry_title: May\nentry: drafted\n"
            "entry_edited: true\nrollup_type: monthly\n---\n\nMine.\n");
}

TEST_F(LifeRoutesTest, PutFailuresAnswerPlainTextAndWriteNothing) {
  // The period has the right shape but month 13, so the refusal comes from the save itself as 400,
  // not from body parsing.
  auto bad_period = send_json("PUT", "/life/months/2024-13", {{"body", "x"}});
  EXPECT_EQ(bad_period.status, 400u);
  EXPECT_EQ(bad_period.body, "not a month: 2024-13");

  // The key is text instead of body, so parsing fails with 422 before the save is reached.
  auto no_body = send_json("PUT", "/life/months/2024-05", {{"text", "x"}});
  EXPECT_EQ(no_body.status, 422u);
  // Both requests above name a month of 2024, so a missing year folder proves that neither got as
  // far as creating it.
  EXPECT_FALSE(fs::exists(months_ / "2024"));

  // Valid YAML, but a list has no keys to set. Saving must refuse rather than replace it, or the
  // words below would be lost.
  const std::string listed = "---\n- a list\n---\nthe person's words\n";
  write_file(months_ / "2024" / "06.md", listed);
  auto refused = send_json("PUT", "/life/months/2024-06", {{"body", "x"}});
  EXPECT_EQ(refused.status, 400u);
  EXPECT_EQ(refused.body,
            "the frontmatter of " + (months_ / "2024" / "06.md").string() + " is not a YAML mapping");
  EXPECT_EQ(read_file(months_ / "2024" / "06.md"), listed);
}

TEST_F(LifeRoutesTest, AMonthFolderLinkedOutOfTheVaultIsNeitherReadNorWritten) {
  // A pulled commit can bring the link; the service guards its vault as at start.
  const fs::path outside = scratch_ / "outside";
  write_file(outside / "05.md", "---\nentry_title: Not yours\n---\nprivate\n");
  fs::create_directories(months_);
  fs::create_directory_symlink(outside, months_ / "2031");
  // The guard is set after the link exists, which is the state a service start would find.
  services::guard_vault_folders(*services::load_app_config());
  // The guarded folders are process-wide, so they are cleared in a destructor; that also runs when
  // a failed ASSERT leaves the test early.
  struct Unguard {
    ~Unguard() { utils::set_guarded_folders({}); }
  } unguard;

  EXPECT_EQ(get("/life/months/2031-05").status, 404u);
  // 05 exists behind the link and 06 does not, so the loop covers both overwriting a file outside
  // and creating a new one there.
  for (std::string period : {"2031-05", "2031-06"}) {
    auto put = send_json("PUT", "/life/months/" + period, {{"body", "overwritten"}});
    EXPECT_EQ(put.status, 400u) << period;
    EXPECT_THAT(put.body, HasSubstr(utils::kLeavesFolder)) << put.body;
  }
  EXPECT_EQ(read_file(outside / "05.md"), "---\nentry_title: Not yours\n---\nprivate\n");
  EXPECT_FALSE(fs::exists(outside / "06.md"));
  // In the list the linked year is passed over, without turning the whole reply into an error.
  EXPECT_EQ(json::parse(get("/life/months").body)["months"], json::array());
}

TEST_F(LifeRoutesTest, PeopleKeepTheUserApart) {
  auto empty = get("/life/people");
  ASSERT_EQ(empty.status, 200u);
  EXPECT_EQ(empty.body, R"({"me":null,"people":[]})");

  // The is_me flag moves this person out of the people list and into the `me` field.
  write_file(vault_ / "Registry" / "id" / "people" / "me.md", "---\nname: Me\nis_me: true\n---\n");
  write_file(vault_ / "Registry" / "id" / "people" / "ana.md", "---\nname: Ana\nphoto_count: 4\n---\n");
  // The note writes ana in lower case, yet it joins the registry's Ana, whose spelling and photo
  // count are answered with the note's role. Kid has no registry page, so the slug stays null and
  // the count 0, but the person is still listed.
  write_file(months_ / "2024" / "02.md",
             "---\npeople: [{name: ana, role: friend}, {name: Kid, child: true}]\n---\n");
  auto people = get("/life/people");
  ASSERT_EQ(people.status, 200u);
  EXPECT_EQ(
      people.body,
      R"({"me":{"name":"Me","slug":"me","relationship":null,"photo_count":0,"first_seen":null,"last_seen":null,)"
      R"("best_photo":null,"months":[],"role":null,"child":false},"people":[)"
      R"({"name":"Ana","slug":"ana","relationship":null,"photo_count":4,"first_seen":null,"last_seen":null,)"
      R"("best_photo":null,"months":["2024-02"],"role":"friend","child":false},)"
      R"({"name":"Kid","slug":null,"relationship":null,"photo_count":0,"first_seen":null,"last_seen":null,)"
      R"("best_photo":null,"months":["2024-02"],"role":null,"child":true}]})");
}

TEST_F(LifeRoutesTest, NarrativeAnswersEachFileOrNull) {
  const auto life = vault_ / "Notes" / "life";
  auto empty = get("/home/narrative");
  ASSERT_EQ(empty.status, 200u);
  EXPECT_EQ(empty.body,
            R"({"current_context":null,"long_horizon":null,"may_need_attention":null,"eras":null,)"
            R"("biography":null,"life_dir":)" +
                json(life.string()).dump() + "}");

  // A file holding only blank lines trims to nothing and is answered like an absent one.
  write_file(life / "eras.md", "\n\n  \n");
  write_file(life / "biography.md", "\n# Life\n\n");
  auto some = json::parse(get("/home/narrative").body);
  EXPECT_TRUE(some["eras"].is_null());
  EXPECT_EQ(some["biography"]["body"], "# Life");
  EXPECT_EQ(some["biography"]["path"], (life / "biography.md").string());
  // A whole-second UTC time such as 2024-01-01T00:00:00+00:00 has 19 characters up to the seconds
  // and 6 for the offset, 25 in all.
  EXPECT_EQ(some["biography"]["modified_at"].get<std::string>().size(), 25u);
}

TEST_F(LifeRoutesTest, EraCandidatesNeedTheIndexAndFollowTheActiveIdentity) {
  // The index slot is still unset at this point, which is an error in the envelope and not an HTTP
  // failure.
  auto before = get("/life/era-candidates");
  ASSERT_EQ(before.status, 200u);
  EXPECT_EQ(json::parse(before.body), json({{"ok", false}, {"error", "Index not initialized"}}));

  ASSERT_TRUE(services::update_app_config([](models::AppConfig& c) { c.active_identity_id = "me"; }));
  services::invalidate_app_config_cache();
  auto index = std::make_shared<services::RegistryIndex>(
      services::testing::open_test_index(vault_, scratch_ / "index.sqlite"));
  {
    // The braces release the connection lock before the next request; held any longer, the
    // detection would wait for it while this thread waits for the reply.
    auto lock = index->lock();
    ASSERT_TRUE(
        lock.db().exec("INSERT INTO registry_items (file_path, item_type, status, captured_at, locality, "
                       "people, identity_id) VALUES "
                       "('a.md', 'photo', 'done', 1467000000, 'Lund', 'Ann', 'me'),"
                       "('b.md', 'video', 'done', 1467000000, 'Lund', NULL, 'me'),"
                       "('c.md', 'voice_memo', 'done', 1498000000, 'Lund', NULL, 'me'),"
                       "('d.md', 'photo', 'done', 1498000000, 'Oslo', 'Zed', 'other')"));
  }
  // The slot is set from a coroutine, so the test thread blocks until the index is in place before
  // it asks again.
  utils::block_on(rt_, api_.state->registry_index->set(index));
  auto after = get("/life/era-candidates");
  ASSERT_EQ(after.status, 200u);
  // Only the active identity's items: 2 and 1 of them, too few for Lund to lead a year.
  EXPECT_EQ(
      json::parse(after.body),
      json::parse(R"({"ok":true,"eras":[{"slug":"2016-2017","name":"2016\u20132017","date_start":"2016-01",)"
                  R"("date_end":"2017-12","photo_count":3,"top_places":["Lund"],"top_people":["Ann"]}]})"));

  {
    auto lock = index->lock();
    // Dropping the table makes the query itself fail, which shows that a database error reaches
    // the client with its message.
    ASSERT_TRUE(lock.db().exec("DROP TABLE registry_items"));
  }
  auto failed = json::parse(get("/life/era-candidates").body);
  EXPECT_EQ(failed["ok"], false);
  EXPECT_THAT(failed["error"].get<std::string>(), HasSubstr("registry_items")) << failed.dump();
}

class ReviewRoutesTest : public LifeRoutesTest {
 protected:
  // Expects status 200 even for refusals, since those differ only in the `ok` field of the body.
  json open(const json& body) {
    auto reply = send_json("POST", "/review/open", body);
    EXPECT_EQ(reply.status, 200u) << reply.body;
    return json::parse(reply.body);
  }
  // Returns an empty string when the answer has no error, so a comparison with the expected
  // message fails instead of throwing.
  std::string error_of(const json& body) {
    auto answer = open(body);
    EXPECT_EQ(answer["ok"], false) << answer.dump();
    return answer.value("error", "");
  }
};

TEST_F(ReviewRoutesTest, OpensFilesAndFoldersOfTheVault) {
  // b.md is written before a.md so that the sorted order in the answer cannot come from the order
  // of creation. The text file and the upper-case extension must be left out when the folder is
  // expanded.
  write_file(vault_ / "drafts" / "b.md", "b");
  write_file(vault_ / "drafts" / "a.md", "a");
  write_file(vault_ / "drafts" / "notes.txt", "t");
  write_file(vault_ / "drafts" / "UPPER.MD", "u");
  write_file(vault_ / "page.html", "<p>");
  // The paths mix a name with spaces around it, an empty entry that is skipped, and an absolute
  // path inside the vault.
  auto reply = send_json("POST", "/review/open",
                         {{"paths", {" drafts ", "", (vault_ / "page.html").string()}},
                          {"title", "  Plan  "},
                          {"preview", " https://example.org/x "}});
  ASSERT_EQ(reply.status, 200u);
  auto answer = json::parse(reply.body);
  ASSERT_EQ(answer["ok"], true) << reply.body;
  const auto& request = answer["request"];
  EXPECT_EQ(request["files"],
            json::array({(vault_ / "drafts" / "a.md").string(), (vault_ / "drafts" / "b.md").string(),
                         (vault_ / "page.html").string()}));
  // The title keeps its outer spaces while the preview is trimmed; a title of nothing but white
  // space becomes null, as the next request shows.
  EXPECT_EQ(request["title"], "  Plan  ");
  EXPECT_EQ(request["preview"], "https://example.org/x");
  EXPECT_EQ(request["kind"], "review");
  // Sorted keys at every level.
  EXPECT_EQ(reply.body.find(R"({"ok":true,"request":{"at":")"), 0u) << reply.body;

  // A bare scheme passes: the preview check does not ask for a host.
  auto plain = open({{"paths", {"drafts/a.md"}}, {"title", " \t "}, {"preview", "http://"}});
  EXPECT_TRUE(plain["request"]["title"].is_null());
  EXPECT_EQ(plain["request"]["preview"], "http://");
  // Ids rise by one per filed request, and nothing else files between these two.
  EXPECT_EQ(plain["request"]["id"], request["id"].get<std::uint64_t>() + 1);
  auto none = open({{"paths", {"drafts/a.md"}}, {"preview", "   "}});
  EXPECT_TRUE(none["request"]["preview"].is_null());
}

TEST_F(ReviewRoutesTest, RefusesWithTheFirstFailingCheck) {
  write_file(vault_ / "drafts" / "a.md", "a");
  write_file(vault_ / "drafts" / "SHOUT.MD", "u");
  write_file(vault_ / "empty" / "notes.txt", "t");
  write_file(scratch_ / "secret.md", "not for agents");
  fs::create_symlink(scratch_ / "secret.md", vault_ / "link.md");
  const auto v = [&](const std::string& rel) { return (vault_ / rel).string(); };
  struct Case {
    json body;
    std::string error;
  };
  // The first two cases pin the order of checks: nope.md does not exist either, yet the preview is
  // what gets reported. The missing.md case shows that one bad path refuses the whole request,
  // even after a good one.
  const Case cases[] = {
      {{{"paths", {"drafts/a.md"}}, {"preview", " ftp://x "}},
       R"(preview "ftp://x" is not a web address (http or https))"},
      {{{"paths", {"nope.md"}}, {"preview", "example.org"}},
       R"(preview "example.org" is not a web address (http or https))"},
      {{{"paths", json::array()}}, "no file to show"},
      {{{"paths", {" ", ""}}}, "no file to show"},
      {{{"paths", {"drafts/a.md", "missing.md"}}}, v("missing.md") + " does not exist"},
      {{{"paths", {"drafts/SHOUT.MD"}}},
       v("drafts/SHOUT.MD") + " is not a Markdown file or a review-md page"},
      {{{"paths", {"empty"}}}, v("empty") + " holds no Markdown file"},
      {{{"paths", {"/etc/hostname"}}}, "/etc/hostname is outside the vault"},
      {{{"paths", {"../secret.md"}}}, v("../secret.md") + " is outside the vault"},
      {{{"paths", {"link.md"}}}, v("link.md") + " is outside the vault"},
  };
  // The register is shared by the whole process and may hold requests from earlier tests, so the
  // list is compared with itself and not with an empty one.
  const auto before = list_review_requests();
  for (const auto& c : cases) EXPECT_EQ(error_of(c.body), c.error) << c.body.dump();
  EXPECT_EQ(list_review_requests(), before);

  // Leaving the paths key out is a malformed body and gives 422, unlike an empty list, which is
  // refused inside the envelope.
  auto no_paths = send_json("POST", "/review/open", {{"title", "x"}});
  EXPECT_EQ(no_paths.status, 422u);
}

// While a round runs, its request is read as it sees the vault: its draft from its layer (named
// for the window as the layer names it), what it removed absent, the person's note from the
// vault; a link in its layer is never followed, and another round's layer never looked in.
TEST_F(ReviewRoutesTest, ARoundsDraftIsFoundInItsLayerWhileItRuns) {
  const fs::path upper = scratch_ / "s.layer" / "upper";
  write_file(upper / "drafts" / "letter.md", "the round's draft");
  write_file(vault_ / "notes" / "person.md", "the person's");
  write_file(vault_ / "notes" / "removed.md", "removed inside");
  write_file(scratch_ / "secret.md", "not for agents");
  fs::create_directories(upper / "notes");
  // A character device numbered 0/0 is how overlayfs marks a file deleted in the upper layer, so
  // the note of the same name in the vault must count as gone.
  ASSERT_EQ(::mknod((upper / "notes" / "removed.md").c_str(), S_IFCHR | 0, makedev(0, 0)), 0);
  fs::create_symlink(scratch_ / "secret.md", upper / "drafts" / "linked.md");
  const std::string vault = vault_.string();
  // The first path is where files are looked up, the second the name that the answer reports for
  // that layer.
  const daemon::ReviewLayer layer{upper, "/layers/s.layer/upper"};
  // Called directly and not over HTTP, so the test can hand over a layer without running a round.
  auto filed = daemon::open_review_request(vault, {{"drafts/letter.md", "notes/person.md"}, {}, {}}, layer);
  ASSERT_TRUE(filed) << filed.error().to_string();
  EXPECT_EQ(filed->files, (std::vector<std::string>{(vault_ / "drafts/letter.md").string(),
                                                    (vault_ / "notes/person.md").string()}));
  // The layers run parallel to the files: the draft carries its layer's name, and the note taken
  // from the vault an empty string.
  EXPECT_EQ(filed->layers, (std::vector<std::string>{"/layers/s.layer/upper", ""}))
      << "where the app reads each";
  // The first is present in the vault but marked deleted in the layer; the second is a link in the
  // layer. Both read as not existing, and the message names the vault path, not the layer's.
  for (const char* gone : {"notes/removed.md", "drafts/linked.md"}) {
    auto refused = daemon::open_review_request(vault, {{gone}, {}, {}}, layer);
    ASSERT_FALSE(refused) << gone;
    EXPECT_EQ(refused.error().outermost(), (vault_ / gone).string() + " does not exist");
  }
  EXPECT_FALSE(daemon::open_review_request(vault, {{"drafts/letter.md"}, {}, {}}))
      << "the caller is no round";
  const daemon::ReviewLayer other{scratch_ / "other.layer" / "upper", "/layers/other.layer/upper"};
  EXPECT_FALSE(daemon::open_review_request(vault, {{"drafts/letter.md"}, {}, {}}, other)) << "another round";
}

TEST_F(ReviewRoutesTest, WithoutAVaultEveryPathIsRefused) {
  ASSERT_TRUE(services::update_app_config([&](models::AppConfig& c) { c.tavrin_path.clear(); }));
  services::invalidate_app_config_cache();
  write_file(vault_ / "a.md", "a");
  // The file does exist, so the refusal rests on the empty vault setting alone. A relative path
  // has no folder to be joined to and is reported as it was given.
  EXPECT_EQ(error_of({{"paths", {(vault_ / "a.md").string()}}}),
            (vault_ / "a.md").string() + " is outside the vault");
  EXPECT_EQ(error_of({{"paths", {"a.md"}}}), "a.md is outside the vault");
}

TEST_F(ReviewRoutesTest, KeepsTheTwentyNewestRequests) {
  write_file(vault_ / "a.md", "a");
  const auto first = open({{"paths", {"a.md"}}})["request"]["id"].get<std::uint64_t>();
  // Starts at 1 because one request is already filed: with these 20 there are 21, one more than
  // the register keeps.
  for (int i = 1; i < 21; ++i) open({{"paths", {"a.md"}}});
  auto listed = get("/review/requests");
  ASSERT_EQ(listed.status, 200u);
  auto requests = json::parse(listed.body)["requests"];
  ASSERT_EQ(requests.size(), 20u);
  // The list runs from oldest to newest. The request with id `first` has dropped out, so entry 0
  // is first + 1 and entry 19 is first + 20.
  for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(requests[i]["id"], first + 1 + i);
  EXPECT_EQ(listed.body.find(R"({"requests":[{"at":")"), 0u);
}

// Needs no fixture, since the register is used directly, without a server or a vault.
TEST(ReviewRegister, FilesTranscriptionReviews) {
  auto request = request_transcription_review("/v/Registry/voice/memo.md");
  EXPECT_EQ(request.kind, "transcription");
  EXPECT_EQ(request.files, std::vector<std::string>{"/v/Registry/voice/memo.md"});
  EXPECT_EQ(request.title, std::nullopt);
  EXPECT_EQ(request.preview, std::nullopt);
  EXPECT_TRUE(request.at.ends_with("+00:00")) << request.at;
  auto listed = list_review_requests();
  ASSERT_FALSE(listed.empty());
  // A new request goes to the end of the list, whatever earlier tests have left in it.
  EXPECT_EQ(listed.back(), request);
  // Both kinds draw their ids from one rising sequence.
  EXPECT_GT(file_review_request("review", "t", {"x"}, std::nullopt).id, request.id);
}

}  // namespace
}  // namespace tavrin::daemon::server
