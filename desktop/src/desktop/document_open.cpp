#include "desktop/document_open.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/json_text_sink.h"
#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "platform/default_app.h"
#include "utils/utf8.h"
#include "vault/line_document.h"
#include "vault/period_view.h"

namespace tavrin::desktop {

namespace {

namespace fs = std::filesystem;

CommandResult open_document(const CommandArgs& args, Shell&) {
  const std::string books = args.text("books");
  const std::string period = args.text("period");
  const std::string key = args.text("key");
  auto path = locate_period_document(books, period, key);
  if (!path) return page_error(path.error());
  if (auto opened = platform::open_with_default_app(*path); !opened)
    return page_error(std::move(opened.error()).context("could not open it"));
  return codec::dump_json(nlohmann::json(utils::utf8_lossy(*path)));
}

CommandResult daemon_banner_reveal_log(const CommandArgs&, Shell&) {
  const fs::path logs = gui_logs_dir();
  // The file manager cannot show a folder that is not there yet; the app log lives in it anyway.
  std::error_code ec;
  fs::create_directories(logs, ec);
  if (auto opened = platform::open_with_default_app(logs.string()); !opened)
    return page_error(std::move(opened.error()).context("could not open the file manager"));
  return std::string("null");
}

}  // namespace

Result<std::string> locate_period_document(std::string_view books, std::string_view period,
                                           std::string_view key) {
  const vault::PeriodView view = vault::load_period_view(current_vault_display(), books, period);
  const auto line = std::ranges::find(view.rows, key, &vault::PeriodLine::line_key);
  if (line == view.rows.end())
    return fail(ErrorKind::not_found, fmt::format("no line {} in {}", key, period));

  const std::string vault = current_vault_dir().string();
  const std::string notes = vault + "/Notes";
  // The unnamed set of books keeps its periods straight under Notes/bookkeeping.
  const std::string period_folder = notes + "/bookkeeping/" +
                                    (books.empty() ? std::string() : std::string(books) + "/") +
                                    std::string(period);
  const auto located = vault::resolve_line_document(line->receipt_path.value_or(std::string()), vault, notes,
                                                    period_folder, gui_home_dir().string());
  // The path goes to xdg-open as one argument, never through a shell, so no character needs
  // refusing for a shell's sake; the handler's own refusals (a control character) still apply.
  if (!located || platform::default_app_refusal(*located))
    return fail(ErrorKind::not_found, std::string(kDocumentNotLocated));
  return *located;
}

const CommandTable& document_open_command_table() {
  static const CommandTable table = {
      {"open_document", {Runs::task, open_document}},
      {"daemon_banner_reveal_log", {Runs::task, daemon_banner_reveal_log}},
  };
  return table;
}

}  // namespace tavrin::desktop
