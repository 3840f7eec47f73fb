#include "vault/period_view.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/json_members.h"
#include "codec/json_read.h"
#include "codec/json_text_sink.h"
#include "decisions/money_round/log_throttle.h"
#include "decisions/other_editions/naf_records/record_words.h"
#include "decisions/period_close/ledger_scope.h"
#include "decisions/period_close/period_label.h"
#include "decisions/period_close/period_rail.h"
#include "desktop/app_log.h"
#include "desktop/screen_locale.h"
#include "text/case.h"
#include "text/trim.h"
#include "text/truncate.h"
#include "text/utf8.h"
#include "time/civil.h"
#include "time/strftime.h"
#include "utils/files/beneath.h"
#include "utils/files/file_io.h"
#include "vault/books.h"
#include "vault/index_access.h"
#include "vault/letter_after.h"
#include "vault/letter_text.h"
#include "vault/period_cards.h"
#include "vault/send_panel.h"

namespace tavrin::desktop::vault {

namespace fs = std::filesystem;
using decisions::trimmed_field;
using Json = nlohmann::ordered_json;

namespace {

// A draft, plan or correspondence log of one period is a few pages; a file near this is none.
constexpr std::size_t kPeriodFileLimit = std::size_t{8} << 20;

constexpr std::string_view kRunRow =
    "SELECT status, phase, current_activity, accountant, updated_at\n"
    "           FROM period_close_runs WHERE books = ?1 AND period = ?2";
constexpr std::string_view kLines =
    "SELECT line_key, kind, sort_order, date, vendor, label, amount, currency,\n"
    "                status, why, source, staged_as, receipt_path, photo_uuid, detail\n"
    "           FROM period_close_materials WHERE books = ?1 AND period = ?2\n"
    "          ORDER BY sort_order";

bool plain_component(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// An unsigned decimal number, a leading "+" allowed; none for anything else.
std::optional<unsigned> unsigned_part(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || s.size() > 9) return std::nullopt;
  unsigned n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n;
}

// "<day> <Month>" of a year-month-day date; none for any other text.
std::optional<std::string> day_month_label(const std::optional<std::string>& date) {
  if (!date) return std::nullopt;
  std::array<std::string_view, 3> parts;
  std::string_view rest = *date;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto dash = rest.find('-');
    if ((dash == std::string_view::npos) != (i == 2)) return std::nullopt;
    parts[i] = rest.substr(0, dash);
    if (dash != std::string_view::npos) rest.remove_prefix(dash + 1);
  }
  const auto month = unsigned_part(parts[1]);
  const auto day = unsigned_part(parts[2]);
  if (!month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  return fmt::format("{} {}", *day, timefmt::month_name(static_cast<int>(*month)));
}

void read_run_row(Connection& db, const std::array<SqlParam, 2>& params, PeriodView& view) {
  bool first = true;
  (void)query_each_row(db, kRunRow, params, [&](const Statement& row) -> Result<void> {
    if (!first) return {};
    first = false;
    std::string* fields[] = {&view.status, &view.phase, &view.activity, &view.recipient, &view.updated_at};
    for (int i = 0; i < 5; ++i) {
      auto value = column_opt_text(row, i);
      if (!value) break;
      *fields[i] = value->value_or(std::string());
    }
    return {};
  });
}

Result<PeriodLine> read_period_line(const Statement& row) {
  PeriodLine line;
  auto key = column_text(row, 0);
  if (!key) return fail(std::move(key.error()));
  line.line_key = std::move(*key);
  auto kind = column_opt_text(row, 1);
  if (!kind) return fail(std::move(kind.error()));
  line.kind = kind->value_or(std::string());
  auto order = column_opt_i64(row, 2);
  if (!order) return fail(std::move(order.error()));
  line.sort_order = order->value_or(0);
  auto amount = column_opt_f64(row, 6);
  if (!amount) return fail(std::move(amount.error()));
  line.amount = *amount;
  const std::pair<int, std::optional<std::string>*> texts[] = {
      {3, &line.date},          {4, &line.vendor},      {5, &line.label},   {7, &line.currency},
      {8, &line.status},        {9, &line.why},         {10, &line.source}, {11, &line.staged_as},
      {12, &line.receipt_path}, {13, &line.photo_uuid}, {14, &line.detail}};
  for (const auto& [column, field] : texts) {
    auto value = column_opt_text(row, column);
    if (!value) return fail(std::move(value.error()));
    *field = std::move(*value);
  }
  return line;
}

std::vector<PeriodLine> read_lines(Connection& db, const std::array<SqlParam, 2>& params) {
  std::vector<PeriodLine> out;
  // An unreadable row is skipped; a failed step ends the list.
  (void)query_each_row(db, kLines, params, [&](const Statement& row) -> Result<void> {
    if (auto line = read_period_line(row)) out.push_back(std::move(*line));
    return {};
  });
  return out;
}

decisions::RailLineState rail_state(const PeriodLine& l, bool has_file) {
  return decisions::period_rail_line_state(l.kind, l.source, l.status, has_file);
}

bool names_a_staged_file(const std::optional<std::string>& staged_as, const std::vector<std::string>& names) {
  const std::string_view wanted = trimmed_field(staged_as);
  if (wanted.empty()) return false;
  for (const std::string& name : names)
    if (decisions::equals_ascii_ignoring_case(name, wanted)) return true;
  return false;
}

// How a line came to its file, for the diagnostic log.
std::string_view tie_word(const PeriodLine& l, std::string_view file) {
  if (decisions::equals_ascii_ignoring_case(trimmed_field(l.staged_as), file)) return "staged_as";
  const std::string_view path = trimmed_field(l.receipt_path);
  const auto slash = path.find_last_of("/\\");
  const std::string_view last = text::trim(slash == std::string_view::npos ? path : path.substr(slash + 1));
  if (!last.empty() && decisions::equals_ascii_ignoring_case(last, file)) return "receipt_path";
  return "vendor_stem";
}

// Staged files, then missing receipts, numbered from 1; the attached line; the log line.
void fill_attachments(PeriodView& view, const std::vector<std::string>& names) {
  std::vector<decisions::MaterialLine> materials;
  materials.reserve(view.rows.size());
  for (const PeriodLine& l : view.rows) materials.push_back(material_line_of(l));
  const auto tied = decisions::match_staged_files(materials, names);

  std::vector<AttachmentEntry> files, missing;
  for (const std::string& name : names) {
    AttachmentEntry e;
    e.filename = std::string(text::trim(name));
    for (std::size_t i = 0; i < view.rows.size(); ++i) {
      if (tied[i] != name) continue;
      if (auto state = rail_state(view.rows[i], true)) e.phrase = decisions::evidence_source_phrase(*state);
      break;
    }
    files.push_back(std::move(e));
  }
  for (std::size_t i = 0; i < view.rows.size(); ++i) {
    const PeriodLine& l = view.rows[i];
    if (tied[i] || !rail_state(l, false)) continue;
    if (!trimmed_field(l.receipt_path).empty() || !trimmed_field(l.photo_uuid).empty()) continue;
    if (names_a_staged_file(l.staged_as, names)) continue;
    AttachmentEntry e;
    e.waiting_for = missing_receipt_sentence(l.vendor, l.date);
    e.phrase = "still looking";
    missing.push_back(std::move(e));
  }
  view.attached_line = attached_line(files.size());
  view.attachments = std::move(files);
  view.attachments.insert(view.attachments.end(), missing.begin(), missing.end());
  for (std::size_t i = 0; i < view.attachments.size(); ++i) view.attachments[i].number = i + 1;

  std::string resolved;
  for (std::size_t i = 0; i < view.rows.size(); ++i) {
    if (!tied[i]) continue;
    if (!resolved.empty()) resolved += ' ';
    resolved += fmt::format("{}={}", view.rows[i].line_key, tie_word(view.rows[i], *tied[i]));
  }
  const std::string line =
      fmt::format("{} staged, resolved: {}", names.size(), resolved.empty() ? "none" : resolved);
  if (decisions::log_throttle_allows("attachments", line)) append_app_log("attachments", line);
}

Json free_form(const std::string& json_text) {
  return codec::parse_ordered_json(json_text).value_or(Json(nullptr));
}

// The letter, the sending panel and the cards, in the order in which each reads what the ones
// before it set.
void fill_cards(PeriodView& view, const fs::path& vault, const PeriodViewContext& context) {
  fill_letter_fields(view, read_period_file(vault, view.books, view.period, "accountant-email-draft.md"));
  if (auto delivery =
          delivery_json(view.status, read_period_file(vault, view.books, view.period, "delivery.md")))
    view.delivery_json = std::move(*delivery);
  const std::string log = read_period_file(vault, view.books, view.period, "accountant-correspondence.md");
  fill_send_fields(view, log, context.locale);

  const std::int64_t days = context.now >= 0 ? context.now / 86400 : -((-context.now + 86399) / 86400);
  if (auto next = next_up_json(timefmt::civil_from_days(days), all_run_periods(vault)))
    view.next_up_json = std::move(*next);

  if (view.status.empty() && view.rows.empty() && period_close_runs_for_books(vault, view.books).empty()) {
    EmptyBooksFacts facts;
    for (const std::string& books : list_period_close_books(vault))
      facts.runs_anywhere += period_close_runs_for_books(vault, books).size();
    facts.books_files = list_bookkeeping_books(vault).size();
    view.empty_books_json = empty_books_json(facts);
    const std::string line = empty_books_log_line(view.books, view.period, facts);
    if (decisions::log_throttle_allows("empty-books", line)) append_app_log("empty-books", line);
  }

  if (view.stage == "sent" || view.stage == "filed")
    view.after_json = after_json(view, log, context.now, context.locale);
  view.door_json = door_json(view.candidate_count, view.excluded_count);
}

}  // namespace

decisions::MaterialLine material_line_of(const PeriodLine& l) {
  decisions::MaterialLine m;
  m.line_key = l.line_key;
  m.kind = l.kind;
  m.sort_order = l.sort_order;
  m.amount = l.amount;
  m.date = l.date;
  m.vendor = l.vendor;
  m.label = l.label;
  m.currency = l.currency;
  m.status = l.status;
  m.why = l.why;
  m.source = l.source;
  m.staged_as = l.staged_as;
  m.receipt_path = l.receipt_path;
  m.photo_uuid = l.photo_uuid;
  m.detail = l.detail;
  return m;
}

std::optional<std::string> period_arguments_error(std::string_view books, std::string_view period) {
  if (!books.empty() && !plain_component(books))
    return fmt::format("books {:?} is not the name of a set of books", text::utf8_lossy(books));
  if (!plain_component(period)) return fmt::format("period {:?} is not a period", text::utf8_lossy(period));
  return std::nullopt;
}

std::string shorten_books_name(std::string_view name) {
  const auto clusters = text::grapheme_clusters(name);
  if (clusters.size() < 29) return std::string(name);
  std::string out;
  for (std::size_t i = 0; i < 14; ++i) out += clusters[i];
  out += "…";
  for (std::size_t i = clusters.size() - 13; i < clusters.size(); ++i) out += clusters[i];
  return out;
}

std::string period_window_title(std::string_view books_name, std::string_view period) {
  const std::string name = shorten_books_name(books_name);
  const std::string_view trimmed = text::trim(period);
  if (trimmed.empty()) return name;
  const std::string label = decisions::period_display_label(trimmed, false);
  if (!name.empty() && !label.empty()) return name + " — " + label;
  return name.empty() ? label : name;
}

std::string missing_receipt_sentence(const std::optional<std::string>& vendor,
                                     const std::optional<std::string>& date) {
  const std::string_view who = trimmed_field(vendor);
  const auto label = day_month_label(date);
  if (!who.empty() && label) return fmt::format("A receipt for {}, {}", who, *label);
  if (!who.empty()) return fmt::format("A receipt for {}", who);
  if (label) return fmt::format("A receipt for the {} line", *label);
  return "A receipt for this line";
}

std::string attached_line(std::uint64_t staged_files) {
  if (staged_files == 0) return "Attached — nothing yet";
  return fmt::format("Attached — {} so far", staged_files);
}

fs::path period_relative_folder(std::string_view books, std::string_view period) {
  fs::path relative = fs::path("Notes") / "bookkeeping";
  if (!books.empty()) relative /= books;
  return relative / period;
}

std::string read_period_file(const fs::path& vault, std::string_view books, std::string_view period,
                             std::string_view name) {
  auto text = utils::file_io::read_text_beneath(vault, period_relative_folder(books, period) / name,
                                                kPeriodFileLimit);
  // Text a page can be sent: a file cut off inside a character shows U+FFFD there.
  return text ? text::utf8_lossy(*text) : std::string();
}

std::vector<std::string> list_staged_names(const fs::path& vault, std::string_view books,
                                           std::string_view period) {
  std::vector<std::string> out;
  const fs::path relative = period_relative_folder(books, period) / "attachments-to-send";
  // Opened beneath the vault without following a link: a linked folder would show the names of
  // files elsewhere on this computer as the accountant's attachments.
  auto fd = utils::open_beneath(vault, relative, O_RDONLY | O_DIRECTORY);
  if (!fd) return out;
  DIR* dir = ::fdopendir(fd->get());
  if (!dir) return out;
  fd->release();
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") out.push_back(text::utf8_lossy(name));
  }
  ::closedir(dir);
  return out;
}

PeriodView load_period_view(std::string_view vault_text, std::string_view books, std::string_view period) {
  return load_period_view(vault_text, books, period,
                          {static_cast<std::int64_t>(unix_now_secs()), resolve_ui_locale(std::nullopt)});
}

PeriodView load_period_view(std::string_view vault_text, std::string_view books, std::string_view period,
                            const PeriodViewContext& context) {
  PeriodView view;
  if (auto refused = period_arguments_error(books, period)) {
    view.error = std::move(*refused);
    return view;
  }
  const fs::path vault(vault_text);
  const auto index = gui_registry_index_path(vault);
  if (index) view.index_path = text::utf8_lossy(index->string());

  const BooksFile books_file = read_books_file(vault, books);
  view.books_name = std::string(text::trim(books_file.name.value_or(std::string())));
  view.period = std::string(period);
  view.books = std::string(books);
  view.recipient_word = books_file.recipient;
  view.period_label = decisions::period_display_label(period, false);
  view.window_title = period_window_title(view.books_name, period);

  const std::vector<std::string> names = list_staged_names(vault, books, period);
  view.staged_count = names.size();

  if (!index) {
    view.error = "no local data folder";
    return view;
  }
  struct stat st {};
  if (::stat(index->c_str(), &st) != 0) {
    view.awaiting_index = true;
    return view;
  }
  auto db = open_index_file_read_only(*index);
  if (!db) {
    view.error = fmt::format("cannot open {}: {}", view.index_path, db.error().to_string());
    return view;
  }
  const std::array<SqlParam, 2> params{std::string(books), std::string(period)};
  read_run_row(*db, params, view);
  view.rows = read_lines(*db, params);
  for (PeriodLine& l : view.rows) {
    if (l.status == "excluded") ++view.excluded_count;
    if (l.status == "candidate") ++view.candidate_count;
    const std::string word = decisions::vendor_first_word(l.vendor);
    if (word.empty()) continue;
    for (const std::string& name : names)
      if (text::to_lower(name).find(word) != std::string::npos) l.staged = true;
  }
  fill_attachments(view, names);
  fill_cards(view, vault, context);
  return view;
}

std::string period_view_json(const PeriodView& v) {
  Json rows = Json::array();
  for (const PeriodLine& l : v.rows) {
    Json j;
    j["line_key"] = l.line_key;
    j["kind"] = l.kind;
    j["sort_order"] = l.sort_order;
    j["date"] = codec::text_or_null<Json>(l.date);
    j["vendor"] = codec::text_or_null<Json>(l.vendor);
    j["label"] = codec::text_or_null<Json>(l.label);
    j["amount"] = l.amount && std::isfinite(*l.amount) ? Json(*l.amount) : Json(nullptr);
    j["currency"] = codec::text_or_null<Json>(l.currency);
    j["status"] = codec::text_or_null<Json>(l.status);
    j["why"] = codec::text_or_null<Json>(l.why);
    j["source"] = codec::text_or_null<Json>(l.source);
    j["detail"] = codec::text_or_null<Json>(l.detail);
    j["staged_as"] = codec::text_or_null<Json>(l.staged_as);
    j["receipt_path"] = codec::text_or_null<Json>(l.receipt_path);
    j["photo_uuid"] = codec::text_or_null<Json>(l.photo_uuid);
    j["staged"] = l.staged;
    rows.push_back(std::move(j));
  }
  Json attachments = Json::array();
  for (const AttachmentEntry& a : v.attachments) {
    Json j;
    j["number"] = a.number;
    j["filename"] = codec::text_or_null<Json>(a.filename);
    j["waiting_for"] = codec::text_or_null<Json>(a.waiting_for);
    j["phrase"] = codec::text_or_null<Json>(a.phrase);
    attachments.push_back(std::move(j));
  }
  Json j;
  j["period"] = v.period;
  j["period_label"] = v.period_label;
  j["window_title"] = v.window_title;
  j["books"] = v.books;
  j["books_name"] = v.books_name;
  j["recipient"] = v.recipient;
  j["recipient_word"] = v.recipient_word;
  j["status"] = v.status;
  j["phase"] = v.phase;
  j["activity"] = v.activity;
  j["updated_at"] = v.updated_at;
  j["rows"] = std::move(rows);
  j["staged_count"] = v.staged_count;
  j["attachments"] = std::move(attachments);
  j["attached_line"] = v.attached_line;
  j["candidate_count"] = v.candidate_count;
  j["excluded_count"] = v.excluded_count;
  j["subject"] = v.subject;
  j["greeting"] = v.greeting;
  j["sign_off"] = v.sign_off;
  j["prose"] = free_form(v.prose_json);
  j["notes"] = codec::text_or_null<Json>(v.notes);
  j["notes_heading"] = v.notes_heading;
  j["recipient_line"] = codec::text_or_null<Json>(v.recipient_line);
  j["letter_markdown"] = v.letter_markdown;
  j["letter_plain"] = v.letter_plain;
  j["stage"] = v.stage;
  j["eyebrow"] = codec::text_or_null<Json>(v.eyebrow);
  j["steer_placeholder"] = v.steer_placeholder;
  j["ready_line"] = codec::text_or_null<Json>(v.ready_line);
  j["ready_note"] = codec::text_or_null<Json>(v.ready_note);
  j["send"] = v.send ? free_form(send_panel_json(*v.send)) : Json(nullptr);
  j["after"] = free_form(v.after_json);
  j["next_up"] = free_form(v.next_up_json);
  j["empty_books"] = free_form(v.empty_books_json);
  j["door"] = free_form(v.door_json);
  j["delivery"] = free_form(v.delivery_json);
  j["index_path"] = v.index_path;
  j["error"] = codec::text_or_null<Json>(v.error);
  j["awaiting_index"] = v.awaiting_index;
  return codec::dump_json(j);
}

}  // namespace tavrin::desktop::vault
