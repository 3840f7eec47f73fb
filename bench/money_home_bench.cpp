// The money home on ten years of books: 120 month files of 300 rows, 5% of them not yet named
// (each shown with its neighbours), 1,200 receipts and 360 split rows. Timed through the page
// command against the same books with every row named (the floor: reading and parsing alike),
// the two alternated in one run, the host's CPU steal printed beside them. Then four money home
// calls are sent at once with an inbox call behind them, as a page that redraws while the person
// opens the inbox does. Exits 1 when a call takes over 0.6 s, the unnamed payments cost over 5
// times the floor (each is shown with up to four neighbours, so the reply is several times
// larger; a search over every row for each would cost thirty times), or the inbox waits over
// 0.2 s behind the four.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cpu_steal.h"
#include "desktop/app_paths.h"
#include "desktop/command_table.h"
#include "desktop/dispatcher.h"
#include "desktop/shell.h"
#include "platform/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace tavrin::desktop;

constexpr double kCallBound = 0.6;
constexpr double kRatioBound = 5.0;
constexpr double kInboxBound = 0.2;

// A shell with no window: the money and inbox commands ask nothing of it.
class NoWindow : public Shell {
 public:
  void hide_window() override {}
  bool window_visible() const override { return false; }
  void raise_window() override {}
  void emit(std::string_view, std::string_view, std::function<void(bool)> done) override { done(false); }
  void post_to_main(std::function<void()> work) override { work(); }
  void exit_loop(int) override {}
  std::optional<fs::path> resource_dir() const override { return std::nullopt; }
};

void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Ten years of month files; every twentieth row is unnamed when `unnamed` is set.
void write_books(const fs::path& vault, bool unnamed) {
  const fs::path books = vault / "Notes" / "money";
  static constexpr const char* kCategories[] = {"Food", "Rent", "Transport", "Fun", "Health", "Home"};
  static constexpr const char* kAccounts[] = {"card", "bank", "cash"};
  for (int month = 0; month < 120; ++month) {
    const std::string m = fmt::format("{}-{:02}", 2016 + month / 12, 1 + month % 12);
    std::string rows =
        "| id | date | account | bank text | amount | name | certainty | category | verbs | evidence |\n"
        "|---|---|---|---|---|---|---|---|---|---|\n";
    for (int i = 0; i < 300; ++i) {
      const std::string id = fmt::format("{}-{}", m, i);
      const std::string day = fmt::format("{}-{:02}", m, 1 + i % 28);
      const bool open = unnamed && i % 20 == 7;
      // A receipt backs every thirtieth row and every hundredth was split into lines.
      std::string evidence = "bank text";
      if (i % 30 == 0) {
        evidence = "evidence/" + id + ".md";
        write(books / evidence, "---\nkind: receipt\n---\n# Receipt\n\nMilk, bread and coffee.\n");
      }
      if (i % 100 == 1)
        write(books / "lines" / (id + ".md"),
              "| line | amount | source |\n|---|---|---|\n| Milk | 1.20 | receipt |\n");
      rows +=
          fmt::format("| {} | {} | {} | SHOP*{} | -{}.{:02} | {} | {} | {} | | {} |\n", id, day,
                      kAccounts[i % 3], i, 1 + i % 90, i % 100, open ? "" : fmt::format("Shop {}", i % 40),
                      open ? "unnamed" : "named", open ? "" : kCategories[i % 6], evidence);
    }
    write(books / "rows" / (m + ".md"), rows);
    write(books / "reports" / (m + ".md"), "# " + m + "\n\n## Spent\n\nWe spent 1 200 this month.\n");
  }
  write(books / "round.md", "---\nstatus: running\n---\n\n## Named this round\n\nThe bakery.\n");
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sends `name` through the app's table and waits for its answer; false on an error answer.
std::future<bool> send(NoWindow& shell, std::string name, std::string payload) {
  auto answer = std::make_shared<std::promise<bool>>();
  auto got = answer->get_future();
  dispatch_command(app_command_table(), shell,
                   {std::move(name), std::move(payload), false, Reply([answer](bool ok, std::string text) {
                      if (!ok) std::fprintf(stderr, "answer: %s\n", text.c_str());
                      answer->set_value(ok);
                    })});
  return got;
}

constexpr std::string_view kHomeArgs = R"({"locale":"en","today":"2025-12-15"})";

double time_home(NoWindow& shell, const fs::path& vault) {
  ::setenv("QUOBEL_VAULT", vault.c_str(), 1);
  const auto start = Clock::now();
  if (!send(shell, "money_home", std::string(kHomeArgs)).get()) std::exit(2);
  return seconds_since(start);
}

using bench::cpu_times;
using bench::CpuTimes;
using bench::steal_share;

double median(std::vector<double> v) {
  std::ranges::sort(v);
  return v[v.size() / 2];
}

}  // namespace

int main() {
  // A folder of this run's own, removed however the run ends.
  static const auto scratch_dir = tavrin::platform::ScratchDir::create("quobel-money-home-bench");
  if (!scratch_dir) return 2;
  const fs::path& scratch = scratch_dir->path();
  ::setenv("HOME", (scratch / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
  const fs::path years = scratch / "ten-years", floor = scratch / "all-named";
  write_books(years, true);
  write_books(floor, false);

  NoWindow shell;
  time_home(shell, years);  // warm the file cache and the catalogs
  time_home(shell, floor);
  std::vector<double> ten, named;
  const CpuTimes before = cpu_times();
  for (int round = 0; round < 7; ++round) {
    ten.push_back(time_home(shell, years));
    named.push_back(time_home(shell, floor));
  }
  const double steal = steal_share(before, cpu_times());
  const double worst = *std::ranges::max_element(ten);
  const double ratio = median(ten) / median(named);
  std::printf("money_home, ten years, 5%% unnamed: median %.3f s, worst %.3f s (bound %.1f s)\n", median(ten),
              worst, kCallBound);
  std::printf("money_home, ten years, all named:  median %.3f s\n", median(named));
  std::printf("unnamed / all named: %.2f (bound %.2f); CPU steal %.1f%%\n", ratio, kRatioBound, steal);

  // Four redraws of the money home in flight, then the inbox.
  ::setenv("QUOBEL_VAULT", years.c_str(), 1);
  std::vector<std::future<bool>> homes;
  for (int i = 0; i < 4; ++i) homes.push_back(send(shell, "money_home", std::string(kHomeArgs)));
  const auto asked = Clock::now();
  const bool inbox_ok = send(shell, "inbox", R"({"books":"","period":"2025-12"})").get();
  const double inbox = seconds_since(asked);
  for (auto& h : homes) h.get();
  std::printf("inbox behind four money_home calls: %.3f s (bound %.1f s)\n", inbox, kInboxBound);

  const bool within = inbox_ok && worst <= kCallBound && ratio <= kRatioBound && inbox <= kInboxBound;
  return within ? 0 : 1;
}
