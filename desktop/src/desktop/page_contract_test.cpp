// Every command the pages send, with every key they send it, is one the dispatcher reads.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/command_table.h"
#include "desktop/test_support.h"
#include "text/trim.h"

namespace fs = std::filesystem;

namespace tavrin::desktop {
namespace {

// The keys of an object literal: its top-level members, "key: value" or the shorthand "key".
std::vector<std::string> literal_keys(std::string_view body) {
  std::vector<std::string> keys;
  int depth = 0;
  std::size_t start = 0;
  auto take = [&](std::size_t end) {
    std::string_view member = text::trim_ascii(body.substr(start, end - start));
    if (member.empty()) return;
    auto colon = member.find(':');
    keys.emplace_back(text::trim_ascii(member.substr(0, colon)));
  };
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') --depth;
    if (c == ',' && depth == 0) {
      take(i);
      start = i + 1;
    }
  }
  take(body.size());
  return keys;
}

struct Sent {
  std::string file, name;
  std::vector<std::string> keys;
};

// Calls written as invoke('name', {...}) or quiet('name', {...}).
std::vector<Sent> sent_commands(const fs::path& file) {
  std::string text = testing::read_all(file);
  std::vector<Sent> out;
  for (std::string_view call : {"invoke('", "quiet('"}) {
    for (std::size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
      if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_')) continue;
      std::size_t name_at = at + call.size();
      std::size_t name_end = text.find('\'', name_at);
      Sent s{file.filename().string(), text.substr(name_at, name_end - name_at), {}};
      std::size_t next = text.find_first_not_of(" \n", name_end + 1);
      if (next != std::string::npos && text[next] == ',') {
        std::size_t open = text.find_first_not_of(" \n", next + 1);
        if (open != std::string::npos && text[open] == '{') {
          int depth = 0;
          std::size_t close = open;
          for (; close < text.size(); ++close) {
            if (text[close] == '{' || text[close] == '(' || text[close] == '[') ++depth;
            if (text[close] == '}' || text[close] == ')' || text[close] == ']') --depth;
            if (depth == 0) break;
          }
          s.keys = literal_keys(std::string_view(text).substr(open + 1, close - open - 1));
        }
      }
      out.push_back(std::move(s));
    }
  }
  return out;
}

TEST(PageContract, EveryCommandAndKeyThePagesSendIsInTheTable) {
  std::map<std::string_view, std::set<std::string_view>> table;
  for (const CommandRow& row : command_rows())
    for (const CommandArg& a : row.args) table[row.name].insert(a.key);
  for (const CommandRow& row : command_rows()) table[row.name];
  std::set<std::string> seen;
  for (const auto& entry : fs::directory_iterator(QUOBEL_WEB_SRC)) {
    if (entry.path().extension() != ".js") continue;
    for (const Sent& s : sent_commands(entry.path())) {
      seen.insert(s.name);
      auto row = table.find(s.name);
      ASSERT_NE(row, table.end()) << s.file << " sends " << s.name;
      for (const auto& key : s.keys)
        EXPECT_TRUE(row->second.contains(key)) << s.file << ": " << s.name << " " << key;
    }
  }
  // The spine's own calls are among them (the scan found the pages).
  for (const char* name :
       {"stage", "close_notice", "window_close_keep_running", "session_open", "locale_step"})
    EXPECT_TRUE(seen.contains(name)) << name;
}

TEST(PageContract, LiteralKeysOfNestedValues) {
  EXPECT_EQ(literal_keys(" program, args: ['a', 'b'], cols: term ? term.cols : 80, rows: f(1, 2) "),
            (std::vector<std::string>{"program", "args", "cols", "rows"}));
  EXPECT_EQ(literal_keys(""), std::vector<std::string>{});
}

}  // namespace
}  // namespace tavrin::desktop
