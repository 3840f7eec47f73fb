// `query_assets` over the index of a vault made by make_synthetic_vault.py (100,000 notes),
// against the same statements run by the sqlite3 program: a round asks each of a few typical
// statements ten times, through the tool body (as the MCP server calls it, one call after
// another) and through one sqlite3 process reading them all (its own one connection, JSON rows).
// The two take turns (A, B, A, B), five rounds, and the median of the per-round ratios should be
// at most 1.3x. Prints the host's load and CPU steal beside the figures; exits 1 over the bound.
//   query_assets_bench <vault root> [--runs N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include "base/log.h"
#include "host_load.h"

#include "mcp/tools/query_assets.h"
#include "platform/scratch_dir.h"
#include "services/registry_index/rebuild/full_rebuild.h"
#include "services/registry_index/rebuild/rebuild_passes.h"
#include "services/registry_index/store/registry_open.h"
#include "utils/files/beneath.h"
#include "utils/files/file_io.h"

namespace fs = std::filesystem;
using namespace tavrin;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kCallsPerStatement = 10;

// Statements an agent asks: each holds its own LIMIT, so the tool runs the text as given.
const char* const kStatements[] = {
    "SELECT file_path, item_type, datetime(captured_at, 'unixepoch') AS captured_date, caption, people "
    "FROM registry_items WHERE item_type = 'photo' ORDER BY captured_at DESC LIMIT 100",
    "SELECT locality, COUNT(*) AS n FROM registry_items GROUP BY locality ORDER BY n DESC LIMIT 20",
    "SELECT file_path, caption FROM registry_items WHERE caption LIKE '%beach%' LIMIT 50",
    "SELECT item_type, COUNT(*) AS n, MIN(captured_at) AS first, MAX(captured_at) AS last "
    "FROM registry_items GROUP BY item_type LIMIT 10",
};

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(2);
}

services::RegistryOpenOptions open_options() {
  services::RegistryOpenOptions options;
  options.identities = [] { return Result<std::vector<models::Identity>>(fail("bench")); };
  return options;
}

void build_index(const fs::path& root, const fs::path& db_path) {
  const auto registry = root / "Registry";
  utils::set_guarded_folders({root, root / "Notes", registry});
  auto index = services::open_registry_database(registry, db_path, open_options());
  if (!index) die("open: " + index.error().to_string());
  services::FullRebuildInputs in{index->conn, index->registry_dir,       index->notes_dir,
                                 {},          open_options().identities, services::default_rebuild_passes()};
  if (auto count = services::registry_full_rebuild(in); !count) die("rebuild: " + count.error().to_string());
}

// One round through the tool body; the bytes of the answers, so nothing is left out.
double tool_round(const mcp::McpToolServer& server, std::size_t& bytes) {
  const auto t0 = Clock::now();
  for (const char* sql : kStatements)
    for (int i = 0; i < kCallsPerStatement; ++i) {
      mcp::QueryAssetsParams params;
      params.query = sql;
      const auto outcome = mcp::run_query_assets(server, params);
      const auto* result = std::get_if<mcp::CallToolResult>(&outcome);
      if (!result || result->is_error.value_or(false) || result->content.empty())
        die(std::string("the tool failed on: ") + sql);
      bytes += result->content.front().value("text", std::string()).size();
    }
  return seconds_since(t0);
}

// One round through one sqlite3 process reading the same statements, rows as JSON.
double sqlite3_round(const fs::path& db, const fs::path& script) {
  const std::string command =
      "sqlite3 -readonly -json '" + db.string() + "' < '" + script.string() + "' > /dev/null";
  const auto t0 = Clock::now();
  if (std::system(command.c_str()) != 0) die("sqlite3 failed: " + command);
  return seconds_since(t0);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <vault root> [--runs N]\n", argv[0]);
    return 2;
  }
  tavrin::log::init_logging("warn");
  int runs = 5;
  for (int i = 2; i < argc; ++i)
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
  if (std::system("command -v sqlite3 >/dev/null") != 0) die("the sqlite3 program is not on PATH");

  static const auto scratch = platform::ScratchDir::create("quobel-query-bench", fs::temp_directory_path());
  if (!scratch) die("mkdtemp: " + scratch.error().to_string());
  const fs::path db = scratch->path() / "registry_index.sqlite";
  build_index(argv[1], db);

  std::string script;
  for (const char* sql : kStatements)
    for (int i = 0; i < kCallsPerStatement; ++i) script += std::string(sql) + ";\n";
  const fs::path script_path = scratch->path() / "statements.sql";
  if (!utils::file_io::write_text(script_path, script)) die("cannot write the statements");

  mcp::McpToolServer server;
  server.index_path = db;
  std::size_t bytes = 0;
  (void)tool_round(server, bytes);  // untimed: both sides find the file in the page cache
  (void)sqlite3_round(db, script_path);

  bench::HostLoad host;
  std::vector<double> ratios, tool, program;
  for (int run = 0; run < runs; ++run) {
    tool.push_back(tool_round(server, bytes));
    program.push_back(sqlite3_round(db, script_path));
    ratios.push_back(tool.back() / program.back());
    std::printf("round %d: query_assets %.1f ms, sqlite3 %.1f ms (%zu calls each): %.2fx\n", run + 1,
                tool.back() * 1e3, program.back() * 1e3, std::size(kStatements) * kCallsPerStatement,
                ratios.back());
  }
  const double m = median(ratios);
  const bool met = m <= 1.3;
  std::printf("query_assets / sqlite3: median %.2fx (min %.2f, max %.2f), goal at most 1.3x: %s (%s)\n", m,
              *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()), met ? "met" : "MISSED", host.text().c_str());
  return met ? 0 : 1;
}
