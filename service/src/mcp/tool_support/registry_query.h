// The registry index as tool bodies read it: one read-only connection per call, and SQL from
// an agent run on it with its rows as JSON. A call's connection is kept when the call is done
// and given to a later call of the same index file, so its page cache stays warm; a kept
// connection answers as a new one would (each statement reads the index as it is then), and
// the file replaced (another file at the path) or gone drops the connections to the old one.
//
// Agent SQL is outside input, so the connection does more than refuse writes: no database can
// be attached (limit and authorizer), only reading statements are authorised (no writing
// PRAGMA, no function that loads code), a text must hold one statement, and a statement that
// runs longer than its time limit is interrupted.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "mcp/answer_bound.h"
#include "utils/sqlite/connection.h"

namespace tavrin::mcp {

// A failure whose text (to_string) is the whole answer: the bodies show it as it stands.
template <class T>
using ToolMessageOr = Result<T>;

// How long one statement may run before SQLite interrupts it ("interrupted").
inline constexpr std::chrono::seconds kRegistryQueryTimeLimit{10};
// How long a statement waits for a lock another connection holds.
inline constexpr std::chrono::seconds kRegistryBusyWait{5};
// The wire bytes the rows of one answer may take: the answer's content less a more-rows note.
inline constexpr std::size_t kRegistryRowsBudget = kToolContentBudget - 1024;

// One read-only, guarded connection to the registry index for one tool call; kept for a later
// call when it goes, unless a statement or transaction of it is still open.
class RegistryConnection {
 public:
  RegistryConnection(RegistryConnection&&) noexcept;
  RegistryConnection& operator=(RegistryConnection&&) noexcept;
  ~RegistryConnection();

  utils::sqlite::Connection& db() { return db_; }

  // Prepares `sql` for running now: it must be one statement that only reads (else "only one
  // statement may be given" or "attempt to write a readonly database"), and its time limit
  // starts now.
  Result<utils::sqlite::Statement> prepare_query(std::string_view sql);

  // The time limit of each statement prepared after this call (for tests).
  void set_time_limit(std::chrono::milliseconds limit);

 private:
  friend ToolMessageOr<RegistryConnection> open_registry_for_tool(const std::filesystem::path& index_path);
  friend class KeptRegistryConnections;
  struct Clock;
  // The file a connection opened: a number the file system may give again once the file is
  // gone, so with the file's birth (or, where the file system keeps none, its last change).
  struct FileId {
    std::uint64_t device = 0, inode = 0;
    std::int64_t born_sec = 0;
    std::uint32_t born_nsec = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
  };
  RegistryConnection(utils::sqlite::Connection db, std::unique_ptr<Clock> clock);

  utils::sqlite::Connection db_;
  std::unique_ptr<Clock> clock_;
  // Where it is kept when it goes: the index path and the file it opened; none for a moved-from
  // or not kept connection.
  std::optional<std::pair<std::string, FileId>> keep_as_;
};

// "SQLite index not found at {path}. Run the app first to build the index." when nothing is
// there; "Failed to open SQLite: {message}" when it does not open.
ToolMessageOr<RegistryConnection> open_registry_for_tool(const std::filesystem::path& index_path);

struct RegistryQueryOutput {
  std::string json;        // a pretty JSON array of row objects, two-space indent, no final line feed
  bool truncated = false;  // rows past the cap or past the byte budget were left out
  bool over_size = false;  // the byte budget left them out
  std::size_t rows = 0;    // the rows in `json`
};

// Runs `sql` with no bound values and gives at most `cap` rows, and no more whole rows than fit
// in `byte_budget` bytes of the answer on the wire (mcp/answer_bound.h), so a huge result is
// never held in memory. A text without the letters LIMIT (any case, anywhere) runs with
// " LIMIT <cap+1>" appended (trailing ";" removed); either way stepping stops after cap+1 rows,
// or at the first row that does not fit, and a row left out sets `truncated`. Failures:
// "SQL error: …", "Query execution error: …", "Row read error: …", "JSON serialization error: …".
ToolMessageOr<RegistryQueryOutput> run_registry_query(RegistryConnection& registry, std::string_view sql,
                                                      std::uint32_t cap,
                                                      std::size_t byte_budget = kRegistryRowsBudget);

// "More rows match: only the first {shown} are shown. …", the note after rows that were cut.
std::string more_rows_note(std::size_t shown);

// A text as it goes between single quotes in a statement: every single quote doubled and
// nothing else escaped, so `%` and `_` keep their LIKE meaning and FTS5 syntax passes through.
std::string quote_doubled(std::string_view value);

// The current row as a JSON object: keys in byte order, a later column of a repeated name wins;
// integers and reals as numbers (a non-finite real as null), text as strings, NULL and blobs as
// null.
nlohmann::json registry_row_json(const utils::sqlite::Statement& row);

// "Wrong number of parameters passed to query. Got 0, needed {n}" when the statement has
// placeholders; nothing is ever bound to agent SQL.
std::optional<std::string> unbound_parameters_error(const utils::sqlite::Statement& statement);

// Rows rendered as RegistryQueryOutput::json; the exception's text when it cannot be (text
// that is not UTF-8).
ToolMessageOr<std::string> render_registry_rows(const std::vector<nlohmann::json>& rows);

// One row as it stands inside that array (indented one level), and the bytes it takes there on
// the wire with the separator before it; the exception's text when it cannot be rendered.
struct RenderedRow {
  std::string text;
  std::size_t wire_size = 0;
};
ToolMessageOr<RenderedRow> render_registry_row(const nlohmann::json& row);

// Rendered rows put together as render_registry_rows renders them.
std::string join_registry_rows(const std::vector<std::string>& rows);

// The wire bytes of the array around its rows ("[", "]" and their line feeds).
inline constexpr std::size_t kRegistryRowsFrame = 6;

}  // namespace tavrin::mcp
