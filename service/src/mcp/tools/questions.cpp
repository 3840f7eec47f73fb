/*
 * Files question cards from tool calls and later closes them as answered or dismissed. Asking
 * checks every field, pulls out parameters that ended up inside `context`, looks for a card that
 * already asks the same, and only then renders and files the new card under a free name. Closing
 * finds the card through the registry index or the questions folder, then reads, checks, rewrites
 * and writes it while holding one lock. Objections the caller can act on mostly come back as error
 * results, while lookup, read and write failures come back as protocol errors. Every check
 * precedes the write, so a refused call leaves the cards as they were.
 */
#include "mcp/tools/questions.h"

#include <algorithm>
#include <array>
#include <functional>

#include <fmt/format.h>

#include "base/error.h"
#include "base/log.h"
#include "codec/debug_text.h"
#include "decisions/ask_question_repair/ask_question_repair.h"
#include "decisions/card_frontmatter/card_frontmatter.h"
#include "decisions/question_cards/question_cards.h"
#include "mcp/tool_results.h"
#include "mcp/tool_support/question_cards.h"
#include "mcp/tool_support/registry_query.h"
#include "services/agent_session_scope.h"
#include "services/favour_ask/favours_file.h"
#include "services/favour_ask/money_guard.h"
#include "services/other_editions/studios/studio_folder.h"
#include "services/path_guard.h"
#include "services/round_paths.h"
#include "text/case.h"
#include "text/trim.h"
#include "text/truncate.h"
#include "text/utf8.h"
#include "texts/embedded_texts.h"
#include "time/civil.h"
#include "time/rfc3339.h"
#include "utils/async/blocking_bridge.h"
#include "utils/files/atomic_write.h"
#include "utils/files/exclusive_file.h"
#include "utils/files/file_io.h"
#include "utils/files/note_write_lock.h"
#include "utils/kebab_slug.h"
#include "utils/question_note.h"
#include "utils/question_slug.h"

namespace tavrin::mcp {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "tavrin::mcp::tools::questions";
// Counted in characters, not bytes, so accented text gets the same room as plain ASCII. A question
// of exactly 100 passes and one of 101 is refused.
constexpr std::size_t kMostQuestionChars = 100;
// Matched exactly, so `Paid` is refused. The refusal prints this list in this order.
constexpr std::array<std::string_view, 6> kSectors = {"organic",   "audience",      "team",
                                                      "referrals", "partner_sales", "paid"};
// The leftovers of the context repair that a field of the card takes.
constexpr std::array<std::string_view, 9> kSwallowedFields = {"kind",   "talk",   "books",  "about", "period",
                                                              "review", "sector", "studio", "bet"};

// An empty string passes, because there is no character to fail on. Callers therefore rule out
// blank values first. `robin-sample` passes, while `Robin` and `robin.sample` do not.
bool is_card_slug(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

std::string lowered_talk_word(std::string_view s) {
  return text::ascii_lower(s);
}

// The call's value, else the first leftover of the context repair of that name.
std::optional<std::string> given_or_swallowed(const std::optional<std::string>& given,
                                              const std::vector<decisions::NamedValue>& swallowed,
                                              std::string_view name) {
  // A given value wins even when it is blank: `talk` passed as an empty string hides a swallowed
  // `talk` of `yes`, and the later trim then treats the field as absent.
  if (given) return given;
  for (const auto& [key, value] : swallowed)
    if (key == name) return value;
  return std::nullopt;
}

// Trimmed; blank counts as absent.
std::optional<std::string> trimmed_card_field(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const std::string_view t = text::trim(*value);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Expects trimmed text, so a line break found here lies inside the question. The first rule that
// fails decides the message, and an empty result means the question is fine.
std::optional<std::string> refuse_question_text(std::string_view question) {
  if (question.empty()) return std::string("question text cannot be empty");
  if (question.find_first_of("\r\n") != std::string_view::npos)
    return fmt::format(fmt::runtime(texts::question_on_more_lines()),
                       fmt::arg("got", codec::debug_quoted(question)));
  if (const auto chars = text::char_count(question); chars > kMostQuestionChars)
    return fmt::format(fmt::runtime(texts::question_too_long()), fmt::arg("chars", chars),
                       fmt::arg("most", kMostQuestionChars), fmt::arg("got", codec::debug_quoted(question)));
  return std::nullopt;
}

// The checked values of the fields that go under `asked_at`, or the refusal.
struct PlacedFields {
  // An unset member means the call gave nothing for that field, or only blanks. Set members hold
  // the normalised value, such as `yes` for a `talk` of `True`.
  std::optional<std::string> about, talk, sector, bet, studio, review;
};

// The three outcomes are told apart by type: the checked fields, a protocol error from a vault or
// draft lookup, or a plain string holding the refusal to show. The first field that fails ends the
// check, so a call with several bad fields hears about one at a time.
std::variant<PlacedFields, ProtocolError, std::string> check_placed_fields(
    const McpToolServer& server, const AskQuestionParams& params,
    const std::vector<decisions::NamedValue>& swallowed) {
  PlacedFields out;
  if (auto about = trimmed_card_field(given_or_swallowed(params.about, swallowed, "about"))) {
    // The trim above has already turned blanks into absent, which matters because the slug test
    // would accept an empty string.
    if (!is_card_slug(*about))
      return fmt::format(
          "`about: {}` is not a slug: use the party or asset file's name without `.md`, lowercase "
          "letters, digits and hyphens (`robin-sample`).",
          *about);
    out.about = std::move(about);
  }
  if (auto talk = trimmed_card_field(given_or_swallowed(params.talk, swallowed, "talk"))) {
    // Lowered before comparing, so `Yes` and `TRUE` are understood. The refusal below shows the
    // lowered word too, not the spelling of the call.
    const std::string word = lowered_talk_word(*talk);
    if (word == "yes" || word == "true") {
      out.talk = "yes";
    } else if (word == "no" || word == "false") {
      out.talk = "no";
    } else {
      return fmt::format(
          "`talk: {}` is not `yes` or `no`: `yes` when the move means a live conversation (a call, a "
          "video call, a meeting, a demo, a visit, an event, or a message asking for one), `no` for "
          "everything written (a mail, a reply, a chat, a comment, a post).",
          word);
    }
  }
  if (auto sector = trimmed_card_field(given_or_swallowed(params.sector, swallowed, "sector"))) {
    if (std::find(kSectors.begin(), kSectors.end(), *sector) == kSectors.end())
      return fmt::format("`sector: {}` is not a sector: use one of {}.", *sector, fmt::join(kSectors, ", "));
    out.sector = std::move(sector);
  }
  if (auto given = given_or_swallowed(params.bet, swallowed, "bet")) {
    // A view into `given`, which lives until the end of this block. Every trailing `.md` is cut
    // off, so `spring.md.md` becomes `spring`, and a bare `.md` becomes empty and counts as no bet
    // instead of being refused.
    std::string_view bet = text::trim(*given);
    while (bet.ends_with(".md")) bet.remove_suffix(3);
    if (!bet.empty()) {
      if (!is_card_slug(bet))
        return fmt::format(
            "`bet: {}` is not a slug: use the bet's file name in the map's bets/ without `.md`.", bet);
      out.bet = std::string(bet);
    }
  }
  if (auto studio = trimmed_card_field(given_or_swallowed(params.studio, swallowed, "studio"))) {
    // Looked up only when a studio is named, so a call without one cannot fail here for want of a
    // vault.
    auto vault = tool_vault_root(server);
    if (auto* error = std::get_if<ProtocolError>(&vault)) return std::move(*error);
    const auto slug = utils::parse_kebab_slug(*studio);
    // The parsed slug must equal the text as given: a name the parser would alter is refused, not
    // quietly corrected. The conditions run in this order so that text which is not a slug never
    // reaches the vault lookup.
    if (!slug || *slug != *studio || !services::studio_exists(std::get<fs::path>(vault), *studio))
      return fmt::format(
          "`studio: {}` is not a studio in this vault (Notes/brimlo/studios/<name>/CHARTER.md).", *studio);
    out.studio = std::move(studio);
  }
  if (auto review = trimmed_card_field(given_or_swallowed(params.review, swallowed, "review"))) {
    auto draft = resolve_review_draft(tool_vault_root(server), *review);
    if (auto* error = std::get_if<ProtocolError>(&draft)) return std::move(*error);
    auto& resolved = std::get<ReviewDraft>(draft);
    // `text` has two meanings: the refusal when `refused` is set, otherwise the value for the
    // card's review field. The flag has to be tested before the text is stored.
    if (resolved.refused) return std::move(resolved.text);
    out.review = std::move(resolved.text);
  }
  return out;
}

// The buttons of the call, else those of a swallowed `suggested_actions` block when it reads.
std::vector<SuggestedActionParam> call_or_swallowed_actions(const AskQuestionParams& params,
                                                            const std::optional<std::string>& swallowed) {
  // The call's own buttons win outright; the two sources are never merged.
  if (!params.suggested_actions.empty() || !swallowed) return params.suggested_actions;
  if (auto parsed = decisions::parse_suggested_actions_json(*swallowed)) return std::move(*parsed);
  TV_WARN(kLog,
          "ask_question: swallowed suggested_actions were not a JSON array of {{label, answer}} \u2014 "
          "leaving the "
          "buttons off rather than guessing");
  // An unreadable block costs the card its buttons but does not stop the question from being
  // asked.
  return {};
}

// A favour ask may carry no figure of the person's books: the favours ledger holds the period's
// facts, the only figures it may use.
std::optional<std::string> favour_refusal(const McpToolServer& server, std::string_view question,
                                          const std::optional<std::string>& context,
                                          const std::optional<std::string>& note, const std::string& period) {
  const fs::path vault = server.registry_dir.parent_path();
  if (vault.empty()) return std::nullopt;
  const auto ledger = services::load_favours_ledger(vault);
  // Takes the first entry for this period that has facts. Requiring `facts` here is also what
  // makes `*entry->facts` valid below.
  const auto entry = std::find_if(ledger.asks.begin(), ledger.asks.end(),
                                  [&](const services::AskEntry& e) { return e.period == period && e.facts; });
  if (entry == ledger.asks.end()) return std::nullopt;
  // The ask itself is written in the note, so the note is checked with the question and context.
  std::string ask = std::string(question) + "\n" + context.value_or("");
  // Joined with a line break so that digits ending one part do not run into digits opening the
  // next: `12` and `50` must not be read as `1250`.
  if (note) ask += "\n" + *note;
  return services::reject_ask_with_money_amount(ask, *entry->facts, period);
}

// Empty for every kind of overlap but `similar`, so the caller can append it unconditionally. Its
// wording assumes the new card is already written, so it belongs only in the success reply.
std::string similarity_note(const QuestionOverlap& overlap) {
  if (overlap.kind != QuestionOverlap::Kind::similar) return {};
  const auto& card = overlap.card;
  return fmt::format(
      "\n\n\u26A0\uFE0F Similar to `{}` ({}): \"{}\"{}\nIf that settles it, dismiss the card you just wrote.",
      card.slug, card.status, card.question,
      format_optional_card_line(non_blank_string(card.answer)).value_or(""));
}

}  // namespace

// The work runs from checks on the call itself, through checks against the vault and the recent
// cards, to the write at the end. Each check returns at once when it fails. A new check belongs
// before `create_with_free_name`, since after that the card exists.
ToolOutcome run_ask_question(const McpToolServer& server, const AskQuestionParams& params) {
  const std::string question(text::trim(params.question));
  if (auto refusal = refuse_question_text(question)) return error_result(std::move(*refusal));

  auto folder_or = tool_questions_folder(server);
  if (auto* error = std::get_if<ProtocolError>(&folder_or)) return std::move(*error);
  const fs::path folder = std::get<fs::path>(folder_or);

  // Taken once and used for both the slug and the card's `asked_at`, so the two cannot disagree.
  const std::string asked_at = timefmt::format_rfc3339(timefmt::now());
  const std::string base_slug = utils::question_slug_from_text(question, asked_at);
  // Only lowered, not compared with a list here, so an unfamiliar urgency goes onto the card as it
  // came.
  const std::string urgency = params.urgency ? text::to_lower(*params.urgency) : "medium";
  const std::string asker = params.asked_by.value_or("claude");

  // Has to run before any field is looked at, because the lookups below fall back on what it finds
  // inside `context`. From here on `repair.context` and `repair.note` replace the raw parameters
  // of the call.
  auto repair =
      decisions::repair_ask_question_context(params.context, params.note, !params.suggested_actions.empty());
  if (!repair.repaired.empty())
    TV_WARN(kLog,
            "ask_question: the call carried {} inside `context` \u2014 split them out (the model closed a "
            "parameter with the wrong tag)",
            fmt::join(repair.repaired, ", "));
  const auto& swallowed = repair.swallowed;
  // These three skip the trimming that the placed fields get, which is why an empty `period` is
  // tested separately further down.
  const auto period = given_or_swallowed(params.period, swallowed, "period");
  const auto books = given_or_swallowed(params.books, swallowed, "books");
  const auto kind_given = given_or_swallowed(params.kind, swallowed, "kind");

  auto placed_or = check_placed_fields(server, params, swallowed);
  if (auto* error = std::get_if<ProtocolError>(&placed_or)) return std::move(*error);
  if (auto* refusal = std::get_if<std::string>(&placed_or)) return error_result(std::move(*refusal));
  const auto& placed = std::get<PlacedFields>(placed_or);

  // A leftover with no matching field only earns a warning; the question is still asked without
  // it.
  for (const auto& [name, value] : swallowed)
    if (std::find(kSwallowedFields.begin(), kSwallowedFields.end(), name) == kSwallowedFields.end())
      TV_WARN(kLog, "ask_question: swallowed parameter `{}` has no home here and was dropped", name);

  auto kind = validate_question_kind(kind_given);
  if (!kind) return error_result(kind.error().to_string());

  auto actions = render_suggested_actions(call_or_swallowed_actions(params, repair.suggested_actions));
  if (!actions) return error_result(actions.error().to_string());

  // Compared before the new card is written, so the card cannot match itself. `period` takes part
  // in the comparison along with the question text.
  const auto overlap = find_question_overlap(question, period, list_recent_question_cards(folder));
  // Only a duplicate stops the call. A similar card lets the new one through and is mentioned in
  // the reply instead.
  if (overlap.kind == QuestionOverlap::Kind::duplicate)
    return error_result(
        fmt::format("Not asked \u2014 `{}` is already OPEN and asks the same thing:\n  \"{}\"\n\nThey are "
                    "looking at that card "
                    "now; a second one is noise. Read it, and if this is genuinely a different question, ask "
                    "it in words that "
                    "say how it differs.",
                    overlap.card.slug, overlap.card.question));

  // The ledger is searched by period, so a favour ask without one has no facts to be compared
  // with. The repaired context and note are passed because they are what the card will hold.
  if (*kind == "favour" && period && !period->empty())
    if (auto refusal = favour_refusal(server, question, repair.context, repair.note, *period))
      return error_result(std::move(*refusal));

  // `slug` is left unset on purpose: it depends on the file name, which is known only once a free
  // one is being tried.
  utils::QuestionNote note;
  note.question = question;
  note.status = "open";
  note.asked_by = asker;
  note.asked_at = asked_at;
  note.period = period;
  note.books = books;
  note.kind = *kind;
  note.suggested_actions = *actions;
  note.urgency = urgency;
  note.context = repair.context;
  note.note = repair.note;
  note.related_entities = params.related_entities;
  note.related_assets = params.related_assets;
  // Captures `note` by reference and builds the card afresh on each call, so it picks up the slug
  // of the name being tried. Rendering once before the loop would put the wrong slug into a card
  // that had to move on to another name.
  auto render = [&] {
    std::string card = utils::render_question_note(note);
    card = card_insert_talk(card, placed.talk);
    card = card_insert_about(card, placed.about);
    card = card_insert_review(card, placed.review);
    card = card_insert_after_asked_at(card, "sector", placed.sector);
    card = card_insert_after_asked_at(card, "bet", placed.bet);
    return card_insert_after_asked_at(card, "studio", placed.studio);
  };
  // Created exclusively: a card that took the name meanwhile keeps it, and this one moves on to
  // the next "-N" name, its slug following the name it got.
  auto written = utils::create_with_free_name(folder, base_slug, ".md", [&](const fs::path& candidate) {
    // Must come before `render()` in the next statement. For a candidate `rent-2.md` the card says
    // `slug: rent-2`.
    note.slug = candidate.stem().string();
    return file_card(server, candidate, render(), services::CardFiling::new_card);
  });
  if (auto failed = optional_error_text(written)) return std::move(*failed);

  // Reports `note.slug`, which the callback left at the last name tried, and not `base_slug`,
  // which may belong to another card.
  return text_result(fmt::format("Created question {}.\n  file: {}\n  urgency: {}\n  asked_by: {}{}",
                                 note.slug, written->string(), urgency, asker, similarity_note(overlap)));
}

// `params` is taken by value so that it lives in the coroutine frame, since an awaitable starts
// running only when awaited and a caller's temporary could be gone by then. `server` is a
// reference and must outlive the awaitable. The lambda may capture both by reference because its
// result is returned from within this same body.
boost::asio::awaitable<ToolOutcome> ask_question(const McpToolServer& server, AskQuestionParams params) {
  co_return utils::run_blocking([&] { return run_ask_question(server, params); });
}

namespace {

constexpr std::string_view kQuestionPathSql =
    "SELECT file_path FROM entities WHERE entity_type = 'question' AND slug = ?1 LIMIT 1";

// One reply for a slug without a card, a slug that is not a plain file name, and a card that leads
// out of the Registry, so the caller cannot tell these cases apart.
ProtocolError question_not_found(std::string_view slug) {
  return invalid_params(fmt::format("Question '{}' not found", slug));
}

// Also after following links: a card linked to a file elsewhere is not rewritten through the link.
bool card_stays_in_registry(const fs::path& card, const fs::path& registry) {
  return services::path_beneath_roots(card, {registry}, "the Registry").has_value() &&
         services::path_stays_within(card.string(), registry.string());
}

// The index's path of the card, when it has one that lies under the Registry folder; a failed
// step counts as no row.
std::optional<fs::path> indexed_card_path(utils::sqlite::Statement& statement, const std::string& slug,
                                          const fs::path& registry) {
  if (!statement.bind_text(1, slug)) return std::nullopt;
  auto row = statement.step();
  // The outer test catches a failed step, the inner one the end of the results, meaning no such
  // row.
  if (!row || !*row) return std::nullopt;
  auto stored = statement.optional_text(0);
  // Again two layers: the column could not be read, or it holds NULL.
  if (!stored || !*stored) return std::nullopt;
  fs::path path(**stored);
  // A row names any path; only cards of this Registry are rewritten.
  if (!card_stays_in_registry(path, registry) || path.lexically_normal() == registry.lexically_normal())
    return std::nullopt;
  return path;
}

// Nothing written: the refusal of `refuse` (an error result) or the protocol error.
using CardRefusal = std::function<std::optional<std::string>(std::string_view card)>;
// Puts the card's new text in place of the old it was made from.
using CardWriter =
    std::function<Result<void>(const fs::path& card, std::string_view text, std::string_view read)>;

// Ignores the text the change was made from. It relies on the lock `rewrite_question_card` holds
// to keep the other writers of this process out between read and write.
Result<void> rewrite_here(const fs::path& card, std::string_view text, std::string_view) {
  return utils::atomic_rewrite_file_blocking(card, text);
}

// A tool's rewrite, filed by the service inside a round.
CardWriter tool_card_writer(const McpToolServer& server) {
  // Holds `server` by reference, so the writer must not be kept beyond the call it was made for.
  return [&server](const fs::path& card, std::string_view text, std::string_view read) -> Result<void> {
    // `read` goes along so the service can refuse the write when the card on disk is no longer the
    // one this change was made from.
    auto filed = file_card(server, card, text, services::CardFiling::replace, read);
    if (!filed) return fail(std::move(filed.error()));
    return {};
  };
}

// Returns nothing on success and the reply to send otherwise. The new text is built wholly in
// memory and written once at the end, so fields and section arrive together and any earlier return
// leaves the file untouched. An empty `refuse` means no extra condition, but `write` is called
// unconditionally and must be set.
std::optional<ToolOutcome> rewrite_question_card(const fs::path& card, const QuestionStatusChange& change,
                                                 const CardRefusal& refuse, const CardWriter& write) {
  // Held from the read to the rename, so a change another writer of this process makes is kept.
  utils::NoteWriteLock held(card);
  auto text = utils::file_io::read_text(card, kQuestionCardReadLimit);
  // Turned into a read failure so that bad bytes are reported by the branch below, before anything
  // parses the text.
  if (text && !text::is_valid_utf8(*text)) text = fail("stream did not contain valid UTF-8");
  if (!text)
    return internal_error(
        fmt::format("Failed to read question {}: {}", card.string(), text.error().to_string()));
  // The test for an empty function is needed, since calling an empty `std::function` throws. The
  // refusal judges the very text that is about to be rewritten, under the lock, so the card cannot
  // change in this process between the decision and the write.
  if (refuse)
    if (auto refusal = refuse(*text)) return error_result(std::move(*refusal));

  // The status is always set, the rest only when the change carries them, so a plain dismissal
  // touches a single line. Fields the card lacks are added in this order.
  std::vector<decisions::FieldUpdate> fields{{"status", change.status}};
  if (change.answered_by) fields.push_back({"answered_by", *change.answered_by});
  if (change.answered_at) fields.push_back({"answered_at", *change.answered_at});
  // The answer is the one value that gets escaped, as it may hold quotes and line breaks: `Yes,
  // "on time"` ends up as `"Yes, \"on time\""`. The other values go in raw, so callers must pass
  // text that fits on one frontmatter line.
  if (change.answer) fields.push_back({"answer", utils::escape_double_quoted(*change.answer)});
  if (!text::find_frontmatter(*text, decisions::kQuestionCardFrontmatter))
    return internal_error(fmt::format("question file {} has no frontmatter", card.string()));
  // Read back before it is written: a card YAML readers would read otherwise is left as it is.
  auto rewritten = decisions::card_rewrite_fields_read_back(*text, fields);
  if (!rewritten)
    return error_result(fmt::format("Refused: question file {} is left as it is: {}", card.string(),
                                    rewritten.error().outermost()));
  if (change.section) {
    // The section takes the card's own line end: its first one.
    const auto lf = rewritten->find('\n');
    // For a card starting `---\r\n` the first line feed is at index 4 and index 3 holds the
    // carriage return, so the card counts as CR LF. The `lf > 0` test keeps the index from going
    // below zero when the text begins with a line feed.
    const bool crlf = lf != std::string::npos && lf > 0 && (*rewritten)[lf - 1] == '\r';
    const std::string eol = crlf ? "\r\n" : "\n";
    // Drops every line end at the tail, so a body gets exactly one empty line before the section
    // however many it ended with: `Body\n\n\n\n` and a bare `Body` give the same result.
    while (rewritten->ends_with('\n')) {
      rewritten->pop_back();
      if (rewritten->ends_with('\r')) rewritten->pop_back();
    }
    std::string section;
    for (std::size_t i = 0; i < change.section->size(); ++i) {
      const char c = (*change.section)[i];
      // Adds a carriage return only where one is lacking. A reason that already holds `\r\n` keeps
      // it and does not become `\r\r\n`. The section of an LF card is copied unchanged.
      if (c == '\n' && crlf && (i == 0 || (*change.section)[i - 1] != '\r')) section += '\r';
      section += c;
    }
    // A card without a body gets its section right under the closing fence.
    rewritten->append(rewritten->ends_with("---") ? eol : eol + eol).append(section);
  }
  // The third argument is the text as read, not the rewritten one; a writer that compares versions
  // depends on that.
  if (auto written = write(card, *rewritten, *text); !written)
    return internal_error(
        fmt::format("Failed to write question {}: {}", card.string(), written.error().to_string()));
  return std::nullopt;
}

// Judges the `kind` line in the card itself and not anything from the index. A kind that does not
// parse as payment, or a card without the line, gives no refusal.
std::optional<std::string> payment_card_refusal(std::string_view slug, std::string_view card) {
  const auto kind = decisions::question_card_value(card, "kind");
  // The view handed to the parser points into `kind`, which therefore has to stay a named local.
  if (decisions::parse_question_kind(kind ? std::optional<std::string_view>(*kind) : std::nullopt) !=
      decisions::QuestionKind::payment)
    return std::nullopt;
  return fmt::format(
      "Refused: `{}` is a payment card. Consent to pay comes from the person, so they answer it in the app; "
      "leave it open for them.",
      slug);
}

}  // namespace

// The index is asked first, so a card filed under another folder of the Registry is found as well.
// The questions folder is tried only when the index yields no usable row.
ConfigOr<fs::path> find_question_card_path(const McpToolServer& server, const std::string& slug) {
  // An index that cannot be opened ends the search with an error, even if the card is in the
  // questions folder. Only a missing or unusable row leads to the fallback.
  auto db = open_registry_for_tool(server.index_path);
  if (!db) return internal_error(db.error().to_string());
  auto statement = db->prepare_query(kQuestionPathSql);
  if (!statement) return internal_error(fmt::format("SQL prepare: {}", statement.error().outermost()));
  if (auto indexed = indexed_card_path(*statement, slug, server.registry_dir)) return std::move(*indexed);

  // The slug becomes a file name: "../x" must not reach a note outside the questions folder.
  if (!is_plain_path_name(slug)) return question_not_found(slug);
  auto folder = tool_questions_folder(server);
  if (auto* error = std::get_if<ProtocolError>(&folder)) return std::move(*error);
  fs::path card = std::get<fs::path>(folder) / (slug + ".md");
  std::error_code ec;
  // `status` follows links, so a link whose target is gone counts as not found. The error code
  // overload keeps a filesystem failure from throwing, and such a failure gives the same reply.
  if (const auto st = fs::status(card, ec); ec || !fs::exists(st)) return question_not_found(slug);
  // The plain name test cannot see links: `linked.md` in the questions folder may point to a note
  // elsewhere, and rewriting the card would then reach that note.
  if (!card_stays_in_registry(card, server.registry_dir)) return question_not_found(slug);
  return card;
}

// Writes the file directly instead of through the service, and passes no refusal, so the payment
// rule of `run_answer_question` does not apply here. Callers that need that rule must check it
// themselves.
std::optional<ProtocolError> set_question_card_status(const fs::path& card,
                                                      const QuestionStatusChange& change) {
  if (auto failed = rewrite_question_card(card, change, {}, rewrite_here)) {
    // The rewrite can fail in two ways, but this function can return only a protocol error, so an
    // error result is converted below.
    if (auto* error = std::get_if<ProtocolError>(&*failed)) return std::move(*error);
    // A card the writer refuses (it would not read back as written) is left as it is, and why
    // is said.
    const nlohmann::json& content = std::get<CallToolResult>(*failed).content;
    // The order of the tests matters: the first element exists only if the array is not empty, and
    // `value` throws on JSON that is not an object. The fixed sentence stands in whenever there is
    // no text to pass on.
    return invalid_params(content.empty() || !content[0].is_object()
                              ? std::string("the card was left as it is")
                              : content[0].value("text", std::string("the card was left as it is")));
  }
  return std::nullopt;
}

// The answer and the name are checked before the card is looked for, so a blank answer gets the
// same refusal even when there is no index. The name check matters because a value like
// `user\nstatus: answered` would otherwise add a frontmatter line of its own.
ToolOutcome run_answer_question(const McpToolServer& server, const AnswerQuestionParams& params) {
  const std::string answer(text::trim(params.answer));
  if (answer.empty()) return error_result("answer text cannot be empty");
  // A round's agent answers as itself whatever it passes: only the person's answers go back to a
  // round as theirs.
  const std::string by =
      services::agent_session_scope().in_round ? std::string("agent") : params.answered_by.value_or("user");
  // Written raw on its own frontmatter line, which a line break or control would break.
  if (utils::holds_escaped_char(by))
    return error_result("Refused: `answered_by` must be one line without control characters. Got: " +
                        codec::debug_quoted(by));

  auto found = find_question_card_path(server, params.slug);
  if (auto* error = std::get_if<ProtocolError>(&found)) return std::move(*error);
  const fs::path& card = std::get<fs::path>(found);

  // One reading of the clock serves both `answered_at` and the section heading, so they match.
  const std::string at = timefmt::format_rfc3339(timefmt::now());
  // The answer is stored twice: escaped on its frontmatter line, where a second answer replaces
  // it, and as plain text in a section, where earlier answers stay above the new one.
  QuestionStatusChange change{"answered", by, at, answer, fmt::format("## Answer ({})\n\n{}\n", at, answer)};
  // Refers to `params` by reference, which is fine because the rewrite calls it before this
  // function returns.
  const CardRefusal payment = [&](std::string_view text) { return payment_card_refusal(params.slug, text); };
  if (auto failed = rewrite_question_card(card, change, payment, tool_card_writer(server)))
    return std::move(*failed);
  return text_result(
      fmt::format("Answered question {}.\n  file: {}\n  answered_by: {}", params.slug, card.string(), by));
}

// No payment refusal is passed on this path: dismissing a bill approves nothing, so it is allowed
// where answering is not.
ToolOutcome run_dismiss_question(const McpToolServer& server, const DismissQuestionParams& params) {
  auto found = find_question_card_path(server, params.slug);
  if (auto* error = std::get_if<ProtocolError>(&found)) return std::move(*error);
  const fs::path& card = std::get<fs::path>(found);

  // With every optional member empty, only the status line changes and the body stays as it was. A
  // reason adds a section but no further frontmatter fields.
  QuestionStatusChange change{"dismissed", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  // An empty reason still counts as given.
  if (params.reason)
    change.section =
        fmt::format("## Dismissed ({})\n\n{}\n", timefmt::format_rfc3339(timefmt::now()), *params.reason);
  if (auto failed = rewrite_question_card(card, change, {}, tool_card_writer(server)))
    return std::move(*failed);
  return text_result(fmt::format("Dismissed question {}.\n  file: {}", params.slug, card.string()));
}

}  // namespace tavrin::mcp
