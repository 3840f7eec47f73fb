// The period-close view of one set of books and one period: the run row and the period's lines
// from the service's index, the books file's words, the files staged for the accountant and the
// receipts still missing, the letter, how it goes out, the cards around it and the thread once it
// has gone. `load_period_view` never fails: a missing index shows in `awaiting_index`, one that
// will not open in `error`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/i18n/locale.h"
#include "decisions/period_close/material_line.h"
#include "vault/send_panel.h"

namespace tavrin::desktop::vault {

struct PeriodLine {
  std::string line_key;
  std::string kind;  // "" when NULL
  std::int64_t sort_order = 0;
  std::optional<std::string> date, vendor, label;
  std::optional<double> amount;  // written as null when not finite
  std::optional<std::string> currency, status, why, source, detail, staged_as, receipt_path, photo_uuid;
  // The vendor's first word is in the lower-cased name of some staged file.
  bool staged = false;
};

// A staged file (filename set) or a missing receipt (waiting_for set, phrase "still looking").
struct AttachmentEntry {
  std::uint64_t number = 0;  // position in the list, from 1
  std::optional<std::string> filename, waiting_for, phrase;
};

// The fields in their JSON order. The free-form cards are JSON texts ("null" when absent).
struct PeriodView {
  std::string period, period_label, window_title, books, books_name;
  std::string recipient, recipient_word, status, phase, activity, updated_at;
  std::vector<PeriodLine> rows;
  std::uint64_t staged_count = 0;
  std::vector<AttachmentEntry> attachments;
  std::string attached_line;
  std::uint64_t candidate_count = 0, excluded_count = 0;
  std::string subject, greeting, sign_off;
  std::string prose_json = "null";
  std::optional<std::string> notes;
  std::string notes_heading;
  std::optional<std::string> recipient_line;
  std::string letter_markdown, letter_plain;
  std::string stage = "working";
  std::optional<std::string> eyebrow;
  std::string steer_placeholder;
  std::optional<std::string> ready_line, ready_note;
  std::optional<SendPanel> send;
  std::string after_json = "null", next_up_json = "null", empty_books_json = "null";
  std::string door_json = "null", delivery_json = "null";
  std::string index_path;
  std::optional<std::string> error;
  bool awaiting_index = false;
};

// The line as the shared period rules take it.
decisions::MaterialLine material_line_of(const PeriodLine& line);

// The refusal of page arguments that would leave the books' folders: `books` must be empty or
// one plain name, `period` one non-empty plain name (no "/", "\", NUL, "." or ".."). None when
// both are fine.
std::optional<std::string> period_arguments_error(std::string_view books, std::string_view period);

// What a view is built against besides the files: the clock and the screens' locale.
struct PeriodViewContext {
  std::int64_t now = 0;  // seconds since 1970
  decisions::UiLocale locale;
};

// The view for `vault` (the vault folder as text), `books` and `period`. Arguments that
// period_arguments_error refuses give a view with only that `error`, read from nothing.
PeriodView load_period_view(std::string_view vault, std::string_view books, std::string_view period,
                            const PeriodViewContext& context);
// The same now, in the locale the vault's configuration gives.
PeriodView load_period_view(std::string_view vault, std::string_view books, std::string_view period);

// Notes/bookkeeping/<books>/<period> (the unnamed books: Notes/bookkeeping/<period>), relative
// to the vault; the arguments must have passed period_arguments_error.
std::filesystem::path period_relative_folder(std::string_view books, std::string_view period);

// The text of the period folder's file `name`, read beneath the vault (no link followed, regular
// files only, never blocking on a FIFO); "" when it is missing, unreadable or larger than any
// such file would be. Bytes that are not UTF-8 read as U+FFFD.
std::string read_period_file(const std::filesystem::path& vault, std::string_view books,
                             std::string_view period, std::string_view name);

// The view as JSON, keys in field order.
std::string period_view_json(const PeriodView& view);

// The books name shortened for a title: 29 or more user-perceived characters keep the first 14,
// "…" and the last 13.
std::string shorten_books_name(std::string_view name);
// "<short name> — <period label>", or whichever of the two exists; the name alone for a blank period.
std::string period_window_title(std::string_view books_name, std::string_view period);

// The sentence of a missing receipt: "A receipt for <vendor>, <day> <Month>" and its shorter forms.
std::string missing_receipt_sentence(const std::optional<std::string>& vendor,
                                     const std::optional<std::string>& date);

// "Attached — <n> so far", or "Attached — nothing yet" for 0.
std::string attached_line(std::uint64_t staged_files);

// The names in <vault>/Notes/bookkeeping/<books>/<period>/attachments-to-send, in listing order,
// every entry (file or folder), names not UTF-8 made so lossily; none for a missing folder or
// one reached through a link.
std::vector<std::string> list_staged_names(const std::filesystem::path& vault, std::string_view books,
                                           std::string_view period);

}  // namespace tavrin::desktop::vault
