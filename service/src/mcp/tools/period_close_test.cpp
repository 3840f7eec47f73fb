// The period-close tools over a scratch vault: the run header's refused statuses and what the
// first and later writes leave, marking sent, the round's scope in order, the thread's entries,
// material and deliverable rows with the duplicate warning, and names that are not one folder.
#include "mcp/tools/period_close.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "mcp/tool_support/question_cards_test_support.h"
#include "services/config_service.h"
#include "services/period_close/period_close_files.h"

using ::testing::HasSubstr;

namespace tavrin::mcp {
namespace {

namespace fs = std::filesystem;
namespace pc = services::period_close;
using question_test_support::tool_answer_text;
using tavrin::testing::read_file;
using tavrin::testing::write_file;

// Every file below `root`, relative to it, in sorted order.
std::vector<std::string> files_below(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  // The error_code overloads end the walk on a failure instead of throwing, so a root that does
  // not exist gives an empty list.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) out.push_back(fs::relative(it->path(), root).generic_string());
  // Directory iteration has no set order, so the sort is what lets a test compare the whole list
  // with ==.
  std::sort(out.begin(), out.end());
  return out;
}

// The scratch vault and `server_` come from the base fixture. Tests read fields back from the
// files on disk as well as checking the answer text, and the builders fill in just a few fields so
// that each test sets the optional ones it is about.
class PeriodCloseToolsTest : public question_test_support::QuestionCardVault {
 protected:
  fs::path bookkeeping() const { return vault_ / "Notes" / "bookkeeping"; }
  std::string stored(const fs::path& file, std::string_view key) const {
    const codec::YamlMapping m = pc::read_period_close_run_file(file);
    const auto* v = pc::frontmatter_string(m, key);
    return v ? *v : "<none>";
  }
  // Keys come back in file order, not sorted, so a comparison with this list also pins the order
  // in which the writer lays out the header.
  std::vector<std::string> keys(const fs::path& file) const {
    std::vector<std::string> out;
    const codec::YamlMapping m = pc::read_period_close_run_file(file);
    for (const auto& e : m.entries())
      if (auto* k = e.key.get<std::string>()) out.push_back(*k);
    return out;
  }
  static PeriodCloseSetPhaseParams phase_of(std::string period) {
    PeriodCloseSetPhaseParams p;
    p.period = std::move(period);
    return p;
  }
  static PeriodCloseMarkSentParams sent_of(std::string period, std::string evidence) {
    PeriodCloseMarkSentParams p;
    p.period = std::move(period);
    p.evidence = std::move(evidence);
    return p;
  }
  // The period is fixed to 2026-05 so that rows from several calls land in one items folder, where
  // the duplicate check can see them. A test that wants no period resets it.
  static PeriodCloseUpsertMaterialParams row(std::string key, std::optional<std::string> date = std::nullopt,
                                             std::optional<double> amount = std::nullopt) {
    PeriodCloseUpsertMaterialParams p;
    p.line_key = std::move(key);
    p.period = "2026-05";
    p.date = std::move(date);
    p.amount = amount;
    return p;
  }
};

// The two refused statuses are matched exactly. "Sent" with a capital and "done " with a trailing
// space are ordinary text to the tool and are written as given.
TEST_F(PeriodCloseToolsTest, SetPhaseRefusesTheTwoStatusesOnlyTheEvidenceOrThePersonSets) {
  const std::string sent_refusal =
      "status:'sent' is set with period_close_mark_sent, after you have checked the email is in the Sent "
      "folder (or the delivery shows in the system). It needs the evidence.";
  const std::string done_refusal =
      "status:'done' is not settable from a session \u2014 only the user closes a period, in the app, after "
      "their accountant confirms. Sending the email is not the same as closing the books. Use "
      "status:'review' (or 'sent') and let the user decide.";
  const struct {
    std::string period;
    std::optional<std::string> status;
    std::string want;  // "" for written
  } cases[] = {
      {"2026-05", "sent", "error -32602: " + sent_refusal},
      {"2026-05", "done", "error -32602: " + done_refusal},
      {"../x", "running", "error -32602: invalid period: ../x"},
      {"2026/05", std::nullopt, "error -32602: invalid period: 2026/05"},
      {"..", std::nullopt, "error -32602: invalid period: .."},
      {"2026-05", "Sent", ""},
      {"2026-05", "done ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.period + " " + c.status.value_or("-"));
    // Each case starts without a Notes folder, so the existence check below speaks for this call
    // alone, and a written case creates its run instead of updating the previous one.
    fs::remove_all(vault_ / "Notes");
    auto p = phase_of(c.period);
    p.status = c.status;
    const std::string got = tool_answer_text(run_period_close_set_phase(server_, p));
    if (!c.want.empty()) {
      EXPECT_EQ(got, c.want);
      // A refusal must come before any folder is made, not just before run.md is written.
      EXPECT_FALSE(fs::exists(vault_ / "Notes"));
      continue;
    }
    const fs::path run = bookkeeping() / "2026-05" / "run.md";
    EXPECT_EQ(got, "ok: period_close run '2026-05' updated (" + run.string() + ")");
    // The status has to survive the trip through the YAML header unchanged, including the trailing
    // space of "done ". Both written cases carry a status, so the dereference holds.
    EXPECT_EQ(stored(run, "status"), *c.status);
  }
}

TEST_F(PeriodCloseToolsTest, SetPhaseCreatesTheRunThenKeepsWhatALaterCallLeavesOut) {
  const fs::path run = bookkeeping() / "2026-05" / "run.md";
  auto first = phase_of("2026-05");
  ASSERT_EQ(tool_answer_text(run_period_close_set_phase(server_, first)).substr(0, 4), "ok: ");
  // A call with nothing but a period writes these four keys. The optional fields that were left
  // out are absent, not stored as empty values.
  EXPECT_EQ(keys(run), (std::vector<std::string>{"kind", "period", "started_at", "updated_at"}));
  EXPECT_EQ(stored(run, "kind"), "period_close_run");
  EXPECT_EQ(stored(run, "period"), "2026-05");
  const std::string started = stored(run, "started_at");

  auto second = phase_of("2026-05");
  second.phase = "collect";
  // The steps travel as one string of JSON text, and the check below expects that string back
  // character for character.
  second.steps = R"([{"key":"collect","label":"Collect","state":"running","detail":"1/4"}])";
  second.accountant = "Maria \u00B7 KLB";
  ASSERT_EQ(tool_answer_text(run_period_close_set_phase(server_, second)).substr(0, 4), "ok: ");
  // This call sets a single field. Phase, steps and accountant were given in the second call
  // alone, so finding them afterwards shows that an omitted field means "keep", not "clear".
  auto third = phase_of("2026-05");
  third.current_activity = "Opening the bank";
  ASSERT_EQ(tool_answer_text(run_period_close_set_phase(server_, third)).substr(0, 4), "ok: ");

  EXPECT_EQ(stored(run, "started_at"), started);
  EXPECT_EQ(stored(run, "phase"), "collect");
  EXPECT_EQ(stored(run, "steps"), *second.steps);
  EXPECT_EQ(stored(run, "accountant"), "Maria \u00B7 KLB");
  EXPECT_EQ(stored(run, "current_activity"), "Opening the bank");
  // The body under the header is checked after three writes, so rewriting the header must neither
  // drop this sentence nor add text after it.
  EXPECT_TRUE(
      read_file(run).ends_with("---\n\nPeriod-close run state (managed by the period-close workflow).\n"));
}

TEST_F(PeriodCloseToolsTest, SetPhaseOnAVaultWithNamedBooksAnswersTheWritersRefusal) {
  // One file in the books folder is enough to make this a vault with named books, which changes
  // the answer to a call that passes no `books`.
  write_file(bookkeeping() / "books" / "acme.md", "---\nname: Acme\nslug: acme\n---\n");
  auto p = phase_of("2026-05");
  p.phase = "collect";
  // The refusal comes from the writer, not from the tool's own argument check, hence -32603 and
  // the "write run.md" prefix instead of -32602.
  EXPECT_EQ(tool_answer_text(run_period_close_set_phase(server_, p)),
            "error -32603: write run.md: refusing to write an ownerless run for period 2026-05: this vault "
            "has named books (acme), so every close belongs to one of them. Pass `books`.");
  EXPECT_FALSE(fs::exists(bookkeeping() / "2026-05"));
}

TEST_F(PeriodCloseToolsTest, MarkSentNeedsEvidenceAndARunAndLogsTheSendingOnce) {
  const fs::path run = bookkeeping() / "2026-05" / "run.md";
  const fs::path named_run = bookkeeping() / "acme" / "2026-05" / "run.md";
  // No run exists for any of these cases, so the first one also shows that blank evidence is
  // reported ahead of a missing run. In the third, " acme " appears trimmed in the message, while
  // "../acme" is refused as a name before a run is looked for.
  const struct {
    std::string period;
    std::string evidence;
    std::optional<std::string> books;
    std::string want;
  } refusals[] = {
      {"2026-05", " \n\t", std::nullopt,
       "error -32602: say how you know it went (where you saw it after sending)"},
      {"2026-05", "Seen in Sent", std::nullopt,
       "error -32602: no run for period 2026-05 \u2014 check the period and books"},
      {"2026-05", "Seen in Sent", " acme ",
       "error -32602: no run for period 2026-05 in books acme \u2014 check the period and books"},
      {"2026-05", "Seen in Sent", "../acme", "error -32602: invalid books: ../acme"},
      {".", "Seen in Sent", std::nullopt, "error -32602: invalid period: ."},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.want);
    auto p = sent_of(c.period, c.evidence);
    p.books = c.books;
    EXPECT_EQ(tool_answer_text(run_period_close_mark_sent(server_, p)), c.want);
    EXPECT_FALSE(fs::exists(vault_ / "Notes"));
  }

  // Marking sent does not create a run, so one has to be there before the accepted calls below.
  ASSERT_EQ(tool_answer_text(run_period_close_set_phase(server_, phase_of("2026-05"))).substr(0, 4), "ok: ");
  // The same run is marked twice with the same evidence. The second call must still replace the
  // activity line but must not add another entry to the thread.
  for (const char* activity : {"Sent \u2014 waiting for Maria", "Still waiting"}) {
    auto p = sent_of("2026-05", "  Sent from Gmail at 14:32; it is in Sent.  ");
    p.books = "   ";  // blank is the unnamed set
    p.current_activity = activity;
    EXPECT_EQ(tool_answer_text(run_period_close_mark_sent(server_, p)),
              "ok: period '2026-05' marked sent (" + run.string() + ")");
    EXPECT_EQ(stored(run, "current_activity"), activity);
  }
  EXPECT_EQ(stored(run, "status"), "sent");
  EXPECT_EQ(stored(run, "phase"), "sent");
  const std::string thread = read_file(bookkeeping() / "2026-05" / "accountant-correspondence.md");
  const auto first_entry = thread.find("\n## Sent to accountant \u00B7 ");
  EXPECT_NE(first_entry, std::string::npos) << thread;
  // The search starts one character past the first heading so that it cannot find that heading
  // again; any hit would be a second entry.
  EXPECT_EQ(thread.find("\n## ", first_entry + 1), std::string::npos) << thread;
  // The evidence was passed with two spaces on either side, and the thread holds it trimmed.
  EXPECT_TRUE(thread.ends_with("\n\nSent from Gmail at 14:32; it is in Sent.\n")) << thread;

  // A named set's run is found through its trimmed slug.
  write_file(named_run, "---\nkind: period_close_run\nperiod: 2026-05\n---\n\nbody\n");
  auto named = sent_of("2026-05", "Portal shows the upload");
  named.books = " acme ";
  EXPECT_EQ(tool_answer_text(run_period_close_mark_sent(server_, named)),
            "ok: period '2026-05' marked sent (" + named_run.string() + ")");
  EXPECT_EQ(stored(named_run, "status"), "sent");
}

TEST_F(PeriodCloseToolsTest, RoundScopeListsOpenRunsByPeriodThenBooksUnnamedFirst) {
  // With no bookkeeping folder yet, the scope is an empty list and not an error.
  EXPECT_EQ(tool_answer_text(run_period_close_round_scope(server_)), "ok: []");
  // The last part of `rel` is the period, so "acme/2026-05" writes period 2026-05 below the acme
  // folder. Without a status the line is left out altogether.
  auto run = [&](const std::string& rel, std::optional<std::string> status) {
    std::string text = "---\nkind: period_close_run\nperiod: " + fs::path(rel).filename().string() + "\n";
    if (status) text += "status: " + *status + "\n";
    write_file(bookkeeping() / rel / "run.md", text + "---\n\nbody\n");
  };
  write_file(bookkeeping() / "books" / "acme.md", "---\nname: Acme\n---\n");
  // The runs are written out of order on purpose for the check: the expected list is sorted by
  // period first, and within a period the unnamed set precedes acme.
  run("acme/2026-05", "running");
  run("2026-05", std::nullopt);
  run("acme/2026-04", "sent");
  run("2026-04", "review");
  run("2026-03", "done");
  // Only the exact word "done" closes a run. This one, spelled "Done", stays in scope, so six runs
  // on disk give five entries, and it comes first because 2026-03 is the earliest period.
  run("acme/2026-03", "Done");
  // An entry leaves out `books` for the unnamed set and `status` for a run that has none, as in
  // the bare 2026-05 entry, instead of giving null or an empty string.
  EXPECT_EQ(tool_answer_text(run_period_close_round_scope(server_)),
            "ok: [\n  {\n    \"books\": \"acme\",\n    \"period\": \"2026-03\",\n    \"status\": \"Done\"\n  "
            "},\n  {\n    \"period\": \"2026-04\",\n    \"status\": \"review\"\n  },\n  {\n    \"books\": "
            "\"acme\",\n    \"period\": \"2026-04\",\n    \"status\": \"sent\"\n  },\n  {\n    \"period\": "
            "\"2026-05\"\n  },\n  {\n    \"books\": \"acme\",\n    \"period\": \"2026-05\",\n    \"status\": "
            "\"running\"\n  }\n]");
}

TEST_F(PeriodCloseToolsTest, WriteRoundStampsTheHeaderAndKeepsItsStart) {
  // The round header sits directly in the bookkeeping folder, beside the period folders, because a
  // round is not tied to one period.
  const fs::path round = bookkeeping() / "round.md";
  PeriodCloseRoundParams p;
  p.status = "running";
  p.swept_from = "2026-04-01";
  EXPECT_EQ(tool_answer_text(run_period_close_write_round(server_, p)),
            "ok: round updated (" + round.string() + ")");
  const std::string started = stored(round, "started_at");
  PeriodCloseRoundParams later;
  later.produced = "3 rows";
  ASSERT_EQ(tool_answer_text(run_period_close_write_round(server_, later)).substr(0, 4), "ok: ");
  // Fields already in the header keep their places and a new one goes to the end: `produced`
  // follows `updated_at` although the second call set nothing else.
  EXPECT_EQ(keys(round), (std::vector<std::string>{"kind", "status", "swept_from", "started_at", "updated_at",
                                                   "produced"}));
  EXPECT_EQ(stored(round, "kind"), "period_close_round");
  EXPECT_EQ(stored(round, "started_at"), started);
  EXPECT_EQ(stored(round, "status"), "running");
}

TEST_F(PeriodCloseToolsTest, RecordAppendsOneCuratedEntryHeadedByItsKinds) {
  const fs::path thread = bookkeeping() / "2026-05" / "accountant-correspondence.md";
  // "2026-5" is a single folder name and is still refused, so this tool asks more of a period than
  // the folder check does.
  const struct {
    std::string period, kind, text;
    std::optional<std::string> question_kind;
    std::string want;
  } refusals[] = {
      {"2026-05", " \t", "Chose the annual plan", std::nullopt, "kind and text must both be non-empty"},
      {"2026-05", "Decision", "\n ", std::nullopt, "kind and text must both be non-empty"},
      {"2026-05", "Decision", "x", "password",
       "unknown kind \"password\" \u2014 expected one of login, judgment, setup, missing-doc, allocation, "
       "favour, payment, photos"},
      {"2026-5", "Decision", "x", std::nullopt, "invalid period: 2026-5"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.want);
    // The parameters are filled by position as period, kind, text and question kind. Three of them
    // are plain strings, so reordering those members would still compile and swap their meaning.
    const PeriodCloseRecordParams p{c.period, c.kind, c.text, c.question_kind};
    const std::string got = tool_answer_text(run_period_close_record(server_, p));
    EXPECT_TRUE(got.starts_with("error -32602: " + c.want)) << got;
    EXPECT_FALSE(fs::exists(vault_ / "Notes"));
  }

  // The kind, the text and the question kind are each padded. All three must be trimmed, and "
  // login " must be trimmed before it is compared with the known kinds.
  const PeriodCloseRecordParams decision{"2026-05", "  Decision ", "  Keep the Visa on the company books. ",
                                         " login "};
  EXPECT_EQ(tool_answer_text(run_period_close_record(server_, decision)),
            "ok: recorded 'Decision \u00B7 login' in period '2026-05' (" + thread.string() + ")");
  // A question kind of blanks counts as none, so the heading carries the kind alone and no
  // unknown-kind refusal is given.
  const PeriodCloseRecordParams reply{"2026-05", "Accountant reply", "Got it, thanks.", "  "};
  EXPECT_EQ(tool_answer_text(run_period_close_record(server_, reply)),
            "ok: recorded 'Accountant reply' in period '2026-05' (" + thread.string() + ")");
  const std::string text = read_file(thread);
  // The first entry also creates the file with its title line. The heading is matched up to the
  // separator before the part that changes with the time of the call.
  EXPECT_TRUE(
      text.starts_with("# Accountant correspondence \u2014 2026-05\n## Decision \u00B7 login \u00B7 "))
      << text;
  EXPECT_THAT(text, HasSubstr("\n\nKeep the Visa on the company books.\n## Accountant reply \u00B7 "))
      << text;
  EXPECT_TRUE(text.ends_with("\n\nGot it, thanks.\n")) << text;
}

TEST_F(PeriodCloseToolsTest, MaterialRowsKeyedByLineKeyAndWarnedOfNearDuplicates) {
  auto unfiled = row("2026-05:seb:txn-1");
  unfiled.period.reset();
  unfiled.staged_as = "  receipts/2026/porkbun.pdf/ ";
  // The folder comes from the period field, not from the "2026-05" inside the line key, and the
  // colons of the key become dashes in the file name.
  const fs::path unfiled_file = bookkeeping() / "unfiled" / "items" / "2026-05-seb-txn-1.md";
  EXPECT_EQ(tool_answer_text(run_period_close_upsert_material(server_, unfiled)),
            "ok: period_close material '2026-05:seb:txn-1' written (" + unfiled_file.string() + ")");
  EXPECT_EQ(stored(unfiled_file, "period"), "unfiled");
  EXPECT_EQ(stored(unfiled_file, "status"), "skeleton");
  // Only the last path component is kept: the outer spaces and the closing slash go first, then
  // "receipts/2026/".
  EXPECT_EQ(stored(unfiled_file, "staged_as"), "porkbun.pdf");

  auto first = row("bank:1", "2026-05-14", 10.00);
  first.vendor = "ACME";
  first.status = "collecting";
  ASSERT_EQ(tool_answer_text(run_period_close_upsert_material(server_, first)).substr(0, 4), "ok: ");
  // The same line key updates the same file. Vendor and status are left out here and must stay
  // "ACME" and "collecting"; in particular the status must not fall back to "skeleton", which is
  // only the seed for a new row.
  auto again = row("bank:1");
  again.receipt_path = "Inbox/acme.pdf";
  ASSERT_EQ(tool_answer_text(run_period_close_upsert_material(server_, again)).substr(0, 4), "ok: ");
  const fs::path items = bookkeeping() / "2026-05" / "items";
  EXPECT_EQ(files_below(items), (std::vector<std::string>{"bank-1.md"}));
  EXPECT_EQ(stored(items / "bank-1.md", "vendor"), "ACME");
  EXPECT_EQ(stored(items / "bank-1.md", "status"), "collecting");
  EXPECT_EQ(stored(items / "bank-1.md", "receipt_path"), "Inbox/acme.pdf");
  EXPECT_EQ(stored(items / "bank-1.md", "label"), "<none>");

  // The warning names the row already on disk first and the row just written in parentheses. It is
  // appended to an "ok" answer, so the new row is stored either way.
  const std::string warning =
      "\n\u26A0\uFE0F POSSIBLE DUPLICATE: bank:1 already has the same date + amount (receipt:1). One "
      "transaction = ONE row: if this is the same movement, keep whichever row is keyed on the bank "
      "transaction, move any receipt_path/photo_uuid onto it, and set the other to status:\"excluded\" with "
      "why \"consolidated into <line_key>\". Only leave both if they are genuinely two separate charges.";
  // Amounts match to the cent against the 10.00 on bank:1: 10.004 and 9.996 are each 0.004 away
  // and warn, 10.01 is a full cent away and does not. A row lacking a date or an amount is never
  // matched.
  const struct {
    std::optional<std::string> date;
    std::optional<double> amount;
    bool warned;
  } checks[] = {
      {"2026-05-14", 10.004, true}, {"2026-05-14", 9.996, true},         {"2026-05-14", 10.01, false},
      {"2026-05-15", 10.00, false}, {"2026-05-14", std::nullopt, false}, {std::nullopt, 10.00, false},
  };
  for (const auto& c : checks) {
    SCOPED_TRACE(c.date.value_or("-") + " " + (c.amount ? std::to_string(*c.amount) : "-"));
    const std::string got =
        tool_answer_text(run_period_close_upsert_material(server_, row("receipt:1", c.date, c.amount)));
    EXPECT_EQ(got, "ok: period_close material 'receipt:1' written (" + (items / "receipt-1.md").string() +
                       ")" + (c.warned ? warning : ""));
    // An update keeps the fields it is not given, so a row left behind would lend its date or
    // amount to the next case. The case without an amount, for example, could then match on the
    // old 10.00.
    fs::remove(items / "receipt-1.md");
  }
}

TEST_F(PeriodCloseToolsTest, DeliverableRowsAreMarkedAndSeededAsSkeletons) {
  PeriodCloseUpsertDeliverableParams p;
  p.period = "2026-05";
  p.key = "2026-05:deliverable:bank-statement";
  p.label = "Bank statement";
  p.source = "Nordea";
  p.sort_order = 2;
  const fs::path file = bookkeeping() / "2026-05" / "items" / "2026-05-deliverable-bank-statement.md";
  EXPECT_EQ(tool_answer_text(run_period_close_upsert_deliverable(server_, p)),
            "ok: period_close deliverable 'Bank statement' written (" + file.string() + ")");
  EXPECT_EQ(stored(file, "kind"), "deliverable");
  EXPECT_EQ(stored(file, "line_key"), p.key);
  EXPECT_EQ(stored(file, "status"), "skeleton");
  EXPECT_EQ(stored(file, "source"), "Nordea");
  // The raw text is checked here, which also pins that the number is written bare, without quotes.
  EXPECT_THAT(read_file(file), HasSubstr("\nsort_order: 2\n"));

  // Sending an explicit status for the same key replaces the seeded "skeleton" in the same file.
  p.status = "done";
  p.detail = "file attached";
  ASSERT_EQ(tool_answer_text(run_period_close_upsert_deliverable(server_, p)).substr(0, 4), "ok: ");
  EXPECT_EQ(stored(file, "status"), "done");
  EXPECT_EQ(stored(file, "detail"), "file attached");

  // The copy differs from an accepted call in its period alone, so the refusal can have no other
  // cause.
  PeriodCloseUpsertDeliverableParams escape = p;
  escape.period = "2026-05/../../x";
  EXPECT_EQ(tool_answer_text(run_period_close_upsert_deliverable(server_, escape)),
            "error -32602: invalid period: 2026-05/../../x");
}

TEST_F(PeriodCloseToolsTest, EveryToolNeedsTheVaultFirst) {
  // The configuration is cached, so it is invalidated after the path is cleared; otherwise the
  // tools could go on using the scratch vault.
  ASSERT_TRUE(services::update_app_config([](models::AppConfig& c) { c.tavrin_path.clear(); }));
  services::invalidate_app_config_cache();
  const std::string want = "error -32603: No data folder configured (tavrin_path is empty)";
  auto sent = phase_of("2026-05");
  sent.status = "sent";
  // Several of these calls carry arguments that would be refused on their own, such as status
  // "sent", period ".." or empty evidence. Getting the vault error from them shows that the vault
  // is resolved before the arguments are checked.
  const std::function<ToolOutcome()> calls[] = {
      [&] { return run_period_close_set_phase(server_, sent); },
      [&] { return run_period_close_mark_sent(server_, sent_of("..", "")); },
      [&] { return run_period_close_round_scope(server_); },
      [&] { return run_period_close_write_round(server_, {}); },
      [&] {
        return run_period_close_record(server_, {"..", "", "", std::nullopt});
      },
      [&] { return run_period_close_upsert_material(server_, row("x")); },
      [&] { return run_period_close_upsert_deliverable(server_, {}); },
  };
  for (const auto& call : calls) EXPECT_EQ(tool_answer_text(call()), want);
}

}  // namespace
}  // namespace tavrin::mcp
