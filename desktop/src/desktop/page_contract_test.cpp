// Every command the pages send, with every key they send it, is one the dispatcher reads: the
// names written at the call and the names that reach the call through a variable, a helper's
// parameter, a constant or a table.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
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

// The cast matters: a byte above 127 can be a negative char, and passing that to `isalnum` is
// undefined.
bool is_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// The keys of an object literal: its top-level members, "key: value" or the shorthand "key".
std::vector<std::string> literal_keys(std::string_view body) {
  std::vector<std::string> keys;
  int depth = 0;
  std::size_t start = 0;
  // The key ends at the member's first colon, so `cols: term ? term.cols : 80` gives `cols`;
  // without a colon the whole member is the key. An empty member, as after a trailing comma, adds
  // nothing.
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
    // A comma inside brackets belongs to a value: `args: ['a', 'b']` stays one member.
    if (c == ',' && depth == 0) {
      take(i);
      start = i + 1;
    }
  }
  take(body.size());
  return keys;
}

// The script with what is not code blanked: comments, and the insides of strings, templates
// (their ${} parts stay code) and regular expressions become spaces. Brackets and names are then
// found in code only, and a literal's text is read from the script at the same place.
std::string code_only(std::string_view text) {
  std::string code(text);
  const std::size_t n = text.size();
  // Overwrites instead of cutting, so an offset means the same place in the script and in the
  // copy. Line ends survive because `constant` may end a value at one. `to` can pass the end when
  // a backslash is the last character, hence the `min`.
  auto blank = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < std::min(to, n); ++k)
      if (code[k] != '\n') code[k] = ' ';
  };
  std::vector<int> templates;  // the brace depth at which each open ${ began
  int braces = 0;
  char last = 0;  // the last code character, and the word it ends, tell a regex from a division
  std::string last_word;
  // Reads template text from `i` up to its end or its next ${; answers where code goes on.
  auto template_text = [&](std::size_t i) {
    std::size_t j = i;
    while (j < n && text[j] != '`' && !(text[j] == '$' && j + 1 < n && text[j + 1] == '{'))
      j += text[j] == '\\' ? 2 : 1;
    blank(i, j);
    if (j < n && text[j] == '$') {
      // The brace of `${` itself is not counted in `braces`; the depth outside it is kept here, to
      // recognise the `}` that closes it.
      templates.push_back(braces);
      last = '{';
      return j + 2;
    }
    // A closed literal counts as a value, as a name would, so a slash after it is read as a
    // division.
    last = 'a';
    return j + 1;
  };
  std::size_t i = 0;
  while (i < n) {
    char c = text[i];
    char next = i + 1 < n ? text[i + 1] : 0;
    if (c == '/' && next == '/') {
      std::size_t end = text.find('\n', i);
      end = end == std::string_view::npos ? n : end;
      blank(i, end);
      i = end;
      continue;
    }
    if (c == '/' && next == '*') {
      std::size_t end = text.find("*/", i + 2);
      end = end == std::string_view::npos ? n : end + 2;
      blank(i, end);
      i = end;
      continue;
    }
    if (c == '\'' || c == '"') {
      // A backslash takes the next character with it, so an escaped quote does not close the
      // string. A quote left open stops at the line end and cannot swallow the rest of the script.
      std::size_t j = i + 1;
      while (j < n && text[j] != c && text[j] != '\n') j += text[j] == '\\' ? 2 : 1;
      blank(i + 1, j);
      i = j + 1;
      last = 'a';
      last_word.clear();
      continue;
    }
    if (c == '`') {
      i = template_text(i + 1);
      last_word.clear();
      continue;
    }
    static const std::set<std::string> before_regex = {"return", "typeof", "case", "do",    "else",  "in",
                                                       "of",     "new",    "void", "throw", "delete"};
    // A slash opens a regular expression where no value stands before it: at the start, after an
    // operator or an opening bracket, or after a word such as `return`. In `a / b` the last
    // character is a name's, so it divides.
    if (c == '/' &&
        (last == 0 || std::string_view("(,=:[!&|?{};+-*%<>~^").find(last) != std::string_view::npos ||
         before_regex.contains(last_word))) {
      std::size_t j = i + 1;
      bool in_class = false;
      // Inside square brackets a slash does not close the expression. The test script's /['"(]/g
      // is blanked whole this way; otherwise its quotes and parenthesis would upset all the
      // matching after it.
      while (j < n && text[j] != '\n' && (in_class || text[j] != '/')) {
        if (text[j] == '\\')
          ++j;
        else if (text[j] == '[')
          in_class = true;
        else if (text[j] == ']')
          in_class = false;
        ++j;
      }
      blank(i + 1, j);
      i = j + 1;
      last = 'a';
      last_word.clear();
      continue;
    }
    if (c == '{') ++braces;
    if (c == '}') {
      // An object inside `${}` raises the depth and lowers it again before this can match. For b:
      // `x${'y'}` in an object at depth 1, 1 was pushed, and the `}` met at depth 1 returns to
      // template text.
      if (!templates.empty() && templates.back() == braces) {
        templates.pop_back();
        i = template_text(i + 1);
        continue;
      }
      --braces;
    }
    if (!std::isspace(static_cast<unsigned char>(c))) {
      if (is_name_char(c))
        last_word = last == 0 || !is_name_char(last) ? std::string(1, c) : last_word + c;
      else
        last_word.clear();
      last = c;
    }
    ++i;
  }
  return code;
}

// Half-open: `to` is one past the last character. The offsets fit both `text_` and `code_`.
struct Range {
  std::size_t from = 0, to = 0;
};

// One name found for a call, with the keys sent along. A call whose name can be either of two
// literals gives two of these.
struct Sent {
  std::string file, name;
  std::vector<std::string> keys;
};

// One page script read for the commands it sends.
class PageScript {
 public:
  PageScript(std::string file, std::string text)
      : file_(std::move(file)), text_(std::move(text)), code_(code_only(text_)) {}

  // Every command sent through `invoke` or `quiet`, and what stops the check from following one.
  void scan(std::vector<Sent>& sent, std::vector<std::string>& unfollowed) {
    sent_ = &sent;
    unfollowed_ = &unfollowed;
    // The first argument is the name and the second, if there is one, the object of keys; later
    // arguments are not looked at. A call without arguments has no name to follow.
    for (std::string_view callee : {"invoke", "quiet"})
      for (std::size_t open : calls_of(callee)) {
        std::vector<Range> args = arguments(open);
        if (args.empty()) continue;
        follow(args[0], args.size() > 1 ? std::optional<Range>(args[1]) : std::nullopt, 0);
      }
  }

 private:
  std::string_view code(Range r) const { return std::string_view(code_).substr(r.from, r.to - r.from); }
  std::string_view text(Range r) const { return std::string_view(text_).substr(r.from, r.to - r.from); }

  // Goes by the blanked code, so a comment at either edge falls away with the spaces. A string is
  // kept whole because its quotes are not blanked.
  Range trim(Range r) const {
    while (r.from < r.to && std::isspace(static_cast<unsigned char>(code_[r.from]))) ++r.from;
    while (r.to > r.from && std::isspace(static_cast<unsigned char>(code_[r.to - 1]))) --r.to;
    return r;
  }

  // The closing bracket that matches the opening one at `open`.
  std::size_t matching(std::size_t open) const {
    // The three kinds of bracket share one count. A bracket that is never closed answers the size
    // of the code, not `npos`.
    int depth = 0;
    for (std::size_t k = open; k < code_.size(); ++k) {
      char c = code_[k];
      if (c == '(' || c == '[' || c == '{') ++depth;
      if (c == ')' || c == ']' || c == '}')
        if (--depth == 0) return k;
    }
    return code_.size();
  }

  // The top-level pieces of `r` between `separator`s.
  std::vector<Range> split(Range r, char separator) const {
    // An empty piece in the middle is kept, so the later arguments hold their positions; an empty
    // last one is dropped, so `f()` has no arguments and `f(a, )` has one.
    std::vector<Range> parts;
    int depth = 0;
    std::size_t start = r.from;
    for (std::size_t k = r.from; k < r.to; ++k) {
      char c = code_[k];
      if (c == '(' || c == '[' || c == '{') ++depth;
      if (c == ')' || c == ']' || c == '}') --depth;
      if (c == separator && depth == 0) {
        parts.push_back(trim({start, k}));
        start = k + 1;
      }
    }
    Range last = trim({start, r.to});
    if (last.from < last.to) parts.push_back(last);
    return parts;
  }

  std::vector<Range> arguments(std::size_t open) const { return split({open + 1, matching(open)}, ','); }

  // The opening brackets of the calls of `callee` (a method call on something included), not
  // of its definitions.
  std::vector<std::size_t> calls_of(std::string_view callee) const {
    std::vector<std::size_t> out;
    std::string call = std::string(callee) + "(";
    for (std::size_t at = code_.find(call); at != std::string::npos; at = code_.find(call, at + 1)) {
      // A name character in front means a longer name, such as `reinvoke(`. A dot is not one, so
      // `window.quobel.invoke(` counts as a call.
      if (at > 0 && is_name_char(code_[at - 1])) continue;
      std::string_view before = text::trim_ascii(std::string_view(code_).substr(0, at));
      if (before.ends_with("function") || before.ends_with("function*")) continue;
      std::size_t open = at + callee.size();
      if (is_method_definition(open)) continue;
      out.push_back(open);
    }
    return out;
  }

  // `name(params) {` at the start of a statement or member: a method written in shorthand.
  bool is_method_definition(std::size_t open) const {
    // A call is not followed by a brace, but `if (…) {` is, so the statement words are ruled out
    // and what stands before the name must be able to end the previous member or statement.
    // `ask(name) {` right after the object's `{` passes.
    std::size_t close = matching(open);
    std::size_t after = code_.find_first_not_of(" \n", close + 1);
    if (after == std::string::npos || code_[after] != '{') return false;
    std::size_t start = open;
    while (start > 0 && is_name_char(code_[start - 1])) --start;
    static const std::set<std::string, std::less<>> statements = {"if",     "for",   "while",
                                                                  "switch", "catch", "with"};
    if (start == open || statements.contains(std::string_view(code_).substr(start, open - start)))
      return false;
    std::string_view before = text::trim_ascii(std::string_view(code_).substr(0, start));
    return before.empty() || before.back() == '{' || before.back() == ',' || before.back() == '}' ||
           before.back() == ';' || before.ends_with("async");
  }

  // A literal's text when `r` is a single string literal (a template without ${} included).
  std::optional<std::string> literal(Range r) const {
    std::string_view t = text(r);
    if (t.size() < 2 || (t.front() != '\'' && t.front() != '"' && t.front() != '`') || t.back() != t.front())
      return std::nullopt;
    // One plain string is all blank between its quotes in the code copy. `'a' + 'b'` also begins
    // and ends with a quote, but its inner quotes and plus still show, and so does the `${kind}`
    // of a template.
    std::string_view inner = code(r).substr(1, t.size() - 2);
    if (!text::trim_ascii(inner).empty()) return std::nullopt;
    return std::string(t.substr(1, t.size() - 2));
  }

  static bool is_identifier(std::string_view s) {
    return !s.empty() && !std::isdigit(static_cast<unsigned char>(s.front())) &&
           std::all_of(s.begin(), s.end(), is_name_char);
  }

  std::vector<std::string> keys_of(std::optional<Range> args) const {
    // Keys are read only when the argument is one whole object literal, its first brace closing at
    // its last character. For a variable, a call such as `here()` or no argument the list is
    // empty, and then only the command name is checked.
    if (!args || code(*args).empty() || code(*args).front() != '{' || matching(args->from) != args->to - 1)
      return {};
    return literal_keys(code({args->from + 1, args->to - 1}));
  }

  // `name` stays empty for an arrow function that is not the direct value of a declaration: there
  // is no name by which to look up its callers.
  struct Function {
    std::string name;
    std::vector<std::string> params;
    std::size_t open = 0;  // the bracket of its parameters
    Range body;
  };

  // The innermost function around `at` that takes `param`.
  std::optional<Function> function_taking(std::string_view param, std::size_t at) const {
    std::optional<Function> best;
    for (std::size_t open = code_.find('('); open != std::string::npos; open = code_.find('(', open + 1)) {
      // Parameters that open after `at` cannot belong to a function around it.
      if (open > at) break;
      std::size_t close = matching(open);
      std::size_t after = code_.find_first_not_of(" \n", close + 1);
      if (after == std::string::npos) continue;
      Function f;
      f.open = open;
      std::size_t start = open;
      while (start > 0 && is_name_char(code_[start - 1])) --start;
      std::string_view word = std::string_view(code_).substr(start, open - start);
      std::string_view before = text::trim_ascii(std::string_view(code_).substr(0, start));
      if (code_.compare(after, 2, "=>") == 0) {
        if (!word.empty()) continue;  // a call, not an arrow's parameters
        // The pattern must end where the parameters begin, so the arrow function has to be the
        // declared value itself, not an argument somewhere inside it. Only the last 80 characters
        // are searched.
        static const std::regex declared(R"((?:const|let|var)\s+([A-Za-z_$][\w$]*)\s*=\s*(?:async\s*)?$)");
        std::smatch m;
        std::string head(before.substr(before.size() > 80 ? before.size() - 80 : 0));
        if (std::regex_search(head, m, declared)) f.name = m[1];
        std::size_t body = code_.find_first_not_of(" \n", after + 2);
        if (body == std::string::npos) continue;
        if (code_[body] == '{') {
          f.body = {body, matching(body) + 1};
        } else {
          // An expression body ends at the statement's end or its enclosing bracket.
          int depth = 0;
          // For `part` in the test script the body is `invoke(name, args).catch(() => null)`: the
          // comma between the arguments lies at depth 1 and does not end it, the semicolon does.
          std::size_t k = body;
          for (; k < code_.size(); ++k) {
            char c = code_[k];
            if (c == '(' || c == '[' || c == '{') ++depth;
            if (c == ')' || c == ']' || c == '}')
              if (--depth < 0) break;
            if (depth == 0 && (c == ';' || c == ',')) break;
          }
          f.body = {body, k};
        }
      } else if (code_[after] == '{' && !word.empty() &&
                 (before.ends_with("function") || is_method_definition(open))) {
        f.name = std::string(word);
        f.body = {after, matching(after) + 1};
      } else {
        continue;
      }
      if (at < f.body.from || at >= f.body.to) continue;
      for (Range p : split({open + 1, close}, ',')) {
        std::string_view name = code(p);
        // A default value is cut off, so `name = 'x'` is the parameter `name`. A destructured
        // parameter stays one piece and matches no single name, but still holds its position in
        // the list.
        name = text::trim_ascii(name.substr(0, name.find('=')));
        f.params.emplace_back(name);
      }
      if (std::find(f.params.begin(), f.params.end(), param) == f.params.end()) continue;
      // All candidates contain `at` and functions nest, so the body that starts later is the inner
      // one.
      if (!best || f.body.from > best->body.from) best = f;
    }
    return best;
  }

  // The value of `const name = …` in this script.
  std::optional<Range> constant(std::string_view name) const {
    // The character before `const` may not be part of a name or a dot. The first such declaration
    // in the script answers, whatever function it stands in.
    std::regex declared("(?:^|[^\\w$.])const\\s+" + std::string(name) + "\\s*=\\s*");
    std::smatch m;
    if (!std::regex_search(code_, m, declared)) return std::nullopt;
    std::size_t from = m.position(0) + m.length(0);
    int depth = 0;
    std::size_t k = from;
    for (; k < code_.size(); ++k) {
      char c = code_[k];
      if (c == '(' || c == '[' || c == '{') ++depth;
      if (c == ')' || c == ']' || c == '}') --depth;
      // A line end counts only outside brackets, so a table may run over several lines and a
      // declaration may go without its semicolon.
      if (depth == 0 && (c == ';' || c == '\n')) break;
    }
    return trim({from, k});
  }

  // Quotes the script, not the blanked copy, so that a template is reported with its words, as
  // `step_${kind}`.
  void unfollowed(Range r) { unfollowed_->push_back(file_ + ": " + std::string(text(r))); }

  // The names `name` can hold at this call, each sent with the keys of `args`.
  void follow(Range name, std::optional<Range> args, int depth) {
    name = trim(name);
    // Ends a chain that leads back to itself, such as two helpers passing a name to each other. It
    // is reported, not dropped, so the test fails rather than skipping the call.
    if (depth > 8) return unfollowed(name);
    if (auto lit = literal(name)) {
      sent_->push_back({file_, *lit, keys_of(args)});
      return;
    }
    std::string_view c = code(name);
    // cond ? a : b
    std::vector<Range> question = split(name, '?');
    if (question.size() == 2 && c.find("?.") == std::string_view::npos &&
        c.find("??") == std::string_view::npos) {
      std::vector<Range> branches = split(question[1], ':');
      if (branches.size() == 2) {
        follow(branches[0], args, depth + 1);
        follow(branches[1], args, depth + 1);
        return;
      }
    }
    // A table's entry: every value the table holds.
    if (std::size_t cut = c.find_first_of(".[");
        cut != std::string_view::npos && is_identifier(c.substr(0, cut))) {
      // The index is ignored, since its value is not known here: `TABLE[kind]` sends `from_table`
      // and `from_table_too`, both with the key `k`. The table must be a constant of this script
      // written as an object or array.
      auto table = constant(c.substr(0, cut));
      if (!table || (code(*table).front() != '{' && code(*table).front() != '[')) return unfollowed(name);
      for (Range entry : split({table->from + 1, table->to - 1}, ',')) {
        // The last piece is the value of `key: value`, and the entry itself in an array.
        std::vector<Range> pair = split(entry, ':');
        follow(pair.back(), args, depth + 1);
      }
      return;
    }
    // A call such as `pick(kind)`, a sum of strings or a template with `${}` ends here as a name
    // that cannot be followed.
    if (!is_identifier(c)) return unfollowed(name);
    // Parameters are tried before constants, because a parameter hides a constant of the same
    // name.
    if (auto f = function_taking(c, name.from)) {
      // The shared call helpers themselves: their callers are scanned as calls of them.
      if (f->name == "invoke" || f->name == "quiet") return;
      // In `[1].forEach((name) => invoke(name, {}))` the function has no name, so its calls cannot
      // be found.
      if (f->name.empty()) return unfollowed(name);
      auto index = std::find(f->params.begin(), f->params.end(), c) - f->params.begin();
      std::optional<std::size_t> args_index;
      // When the helper passes on a parameter of its own as the keys, they are read at each of its
      // callers. Otherwise the argument written inside the helper holds for all of them, like the
      // `{}` in `ask`.
      if (args) {
        auto a = std::find(f->params.begin(), f->params.end(), code(trim(*args)));
        if (a != f->params.end()) args_index = a - f->params.begin();
      }
      for (std::size_t open : calls_of(f->name)) {
        if (open == f->open) continue;
        std::vector<Range> call = arguments(open);
        // For `openPage('item', 'through_function', { slug: s })` the name is at index 1 and the
        // keys at index 2, which gives `through_function` with `slug`. A caller with too few
        // arguments to reach the name is passed over; one that leaves out just the keys sends
        // none.
        if (static_cast<std::size_t>(index) >= call.size()) continue;
        std::optional<Range> call_args = args;
        if (args_index)
          call_args = *args_index < call.size() ? std::optional<Range>(call[*args_index]) : std::nullopt;
        follow(call[index], call_args, depth + 1);
      }
      return;
    }
    if (auto value = constant(c)) return follow(*value, args, depth + 1);
    unfollowed(name);
  }

  // Members are initialised in the order they are declared, and `code_` is made from `text_`, so
  // `text_` must come first.
  std::string file_, text_, code_;
  // The caller's lists, borrowed by `scan` and filled by `follow`; they are null until `scan` has
  // set them.
  std::vector<Sent>* sent_ = nullptr;
  std::vector<std::string>* unfollowed_ = nullptr;
};

// A fresh reader for each script, so helpers, constants and tables are looked up only in the
// script that makes the call.
void scan(const std::string& file, const std::string& text, std::vector<Sent>& sent,
          std::vector<std::string>& unfollowed) {
  PageScript(file, text).scan(sent, unfollowed);
}

TEST(PageContract, EveryCommandAndKeyThePagesSendIsInTheTable) {
  std::map<std::string_view, std::set<std::string_view>> table;
  for (const CommandRow& row : command_rows())
    for (const CommandArg& a : row.args) table[row.name].insert(a.key);
  // Adds the commands that take no arguments, with an empty set of keys; the loop above enters a
  // command only through an argument.
  for (const CommandRow& row : command_rows()) table[row.name];
  std::set<std::string> seen;
  for (const auto& entry : fs::directory_iterator(QUOBEL_WEB_SRC)) {
    if (entry.path().extension() != ".js") continue;
    std::vector<Sent> sent;
    std::vector<std::string> unfollowed;
    scan(entry.path().filename().string(), testing::read_all(entry.path()), sent, unfollowed);
    // A name the check cannot follow to its literals is a name it cannot check.
    EXPECT_EQ(unfollowed, std::vector<std::string>{});
    // An unknown command stops the test, since the key check dereferences `row`; an unknown key is
    // noted and the check goes on.
    for (const Sent& s : sent) {
      seen.insert(s.name);
      auto row = table.find(s.name);
      ASSERT_NE(row, table.end()) << s.file << " sends " << s.name;
      for (const auto& key : s.keys)
        EXPECT_TRUE(row->second.contains(key)) << s.file << ": " << s.name << " " << key;
    }
  }
  // The spine's own calls are among them (the scan found the pages), and so are names that
  // reach the call through a helper's parameter or a choice.
  for (const char* name :
       {"stage", "close_notice", "window_close_keep_running", "session_open", "locale_step", "sessions_page",
        "money_item", "letter_mark_received", "step_end", "session_end"})
    EXPECT_TRUE(seen.contains(name)) << name;
}

TEST(PageContract, NamesThroughHelpersConstantsAndTables) {
  const std::string script = R"JS(
// A comment's invoke('not_sent') and a quote's "invoke('nor_this')" are not calls.
const re = /['"(]/g;
const ONE = 'from_constant';
const TABLE = { item: 'from_table', view: "from_table_too" };
const part = (name, args) => invoke(name, args).catch(() => null);
async function openPage(screen, command, args) {
  return invoke(command, args);
}
const send = (b, name) => async () => {
  await invoke(name, here());
};
const api = {
  ask(name) {
    return quiet(name, {});
  },
};
async function quiet(name, args) {
  return await invoke(name, args);
}
part('through_arrow', { a: 1, b: `x${'y'}` });
openPage('item', 'through_function', { slug: s });
send(b, 'through_nested');
api.ask('through_method');
invoke(r.kind === 'step' ? 'first_choice' : "second_choice", { name: r.name });
invoke(ONE);
quiet(TABLE[kind], { k });
window.quobel.invoke(`plain_template`, {});
)JS";
  std::vector<Sent> sent;
  std::vector<std::string> unfollowed;
  scan("fixture.js", script, sent, unfollowed);
  EXPECT_EQ(unfollowed, std::vector<std::string>{});
  // Filed by name, so the order in which the calls are found does not matter.
  std::map<std::string, std::vector<std::string>> by_name;
  for (const Sent& s : sent) by_name[s.name] = s.keys;
  const std::map<std::string, std::vector<std::string>> expected = {
      {"through_arrow", {"a", "b"}}, {"through_function", {"slug"}}, {"through_nested", {}},
      {"through_method", {}},        {"first_choice", {"name"}},     {"second_choice", {"name"}},
      {"from_constant", {}},         {"from_table", {"k"}},          {"from_table_too", {"k"}},
      {"plain_template", {}},
  };
  // Comparing the whole map also shows that the names in the comment and in the quoted text were
  // not taken for calls.
  EXPECT_EQ(by_name, expected);
}

TEST(PageContract, ANameTheCheckCannotFollowIsReported) {
  // Each script comes with the expression to be reported: a computed name, a template with a
  // variable part, the parameter of an unnamed function and a name declared nowhere.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"invoke(pick(kind), {});", "pick(kind)"},
      {"invoke(`step_${kind}`, {});", "`step_${kind}`"},
      {"[1].forEach((name) => invoke(name, {}));", "name"},
      {"invoke(nowhere, {});", "nowhere"},
  };
  for (const auto& [script, expression] : cases) {
    std::vector<Sent> sent;
    std::vector<std::string> unfollowed;
    scan("fixture.js", script, sent, unfollowed);
    EXPECT_EQ(unfollowed, std::vector<std::string>{"fixture.js: " + expression}) << script;
  }
}

TEST(PageContract, LiteralKeysOfNestedValues) {
  // The text is the inside of a literal without its braces. Commas in the array and in `f(1, 2)`
  // must not split a member, nor the colon of the choice be taken for the key's.
  EXPECT_EQ(literal_keys(" program, args: ['a', 'b'], cols: term ? term.cols : 80, rows: f(1, 2) "),
            (std::vector<std::string>{"program", "args", "cols", "rows"}));
  EXPECT_EQ(literal_keys(""), std::vector<std::string>{});
}

}  // namespace
}  // namespace tavrin::desktop
