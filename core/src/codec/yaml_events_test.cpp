// The event stream's own reading of flat frontmatter against libyaml's events for the same text:
// the same events wherever the flat form is taken, and libyaml's answer everywhere else.
#include <gtest/gtest.h>
#include <yaml.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "codec/yaml_events.h"

namespace tavrin::codec {
namespace {

// Reads each text twice, through YamlEventStream and through a bare libyaml loop, and compares the
// two event lists. Both sides are copied into Ev, which owns its text, because the stream's views
// and libyaml's buffers do not outlast the step that gave them. A list counts only when it reaches
// the stream's end; a stop on either side gives no list, and then the other side must stop too.
// The fixed texts also pin down which reader takes them, while the random ones ask is_flat and
// compare whatever it accepts.
struct Ev {
  YamlEventKind kind;
  YamlStyle style;
  bool tagged;
  std::string text;
  bool operator==(const Ev&) const = default;
};

// Kinds print as their position in YamlEventKind, so a scalar starts with 4 and a mapping start
// with 7; "!" marks a tagged event.
std::string show(const std::vector<Ev>& evs) {
  std::string out;
  for (const auto& e : evs)
    out += std::to_string(static_cast<int>(e.kind)) + "/" + std::to_string(static_cast<int>(e.style)) +
           (e.tagged ? "!" : "") + "[" + e.text + "] ";
  return out;
}

// libyaml's own events, read here without the stream; none where libyaml stops (an error, an
// alias, a second document).
std::optional<std::vector<Ev>> libyaml_events(std::string_view text) {
  yaml_parser_t parser;
  if (!yaml_parser_initialize(&parser)) return std::nullopt;
  // The parser keeps a pointer to the text and copies nothing here, so `text` must outlive the
  // loop. The length is passed along, so a NUL is input like any other byte.
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  std::vector<Ev> out;
  bool ok = true;
  int documents = 0;
  for (bool done = false; !done && ok;) {
    yaml_event_t e;
    // A failed parse hands over no event, so the break may skip yaml_event_delete.
    if (!yaml_parser_parse(&parser, &e)) {
      ok = false;
      break;
    }
    // The defaults equal those of YamlEvent, so kinds without a style or tag compare equal on both
    // sides; a stream start needs nothing more.
    Ev ev{YamlEventKind::stream_start, YamlStyle::plain, false, {}};
    switch (e.type) {
      case YAML_STREAM_START_EVENT:
        break;
      case YAML_STREAM_END_EVENT:
        ev.kind = YamlEventKind::stream_end;
        done = true;
        break;
      case YAML_DOCUMENT_START_EVENT:
        ev.kind = YamlEventKind::document_start;
        // A second document only clears `ok`: the loop body still runs on to free the event, and
        // the push is skipped.
        ok = ++documents == 1;
        break;
      case YAML_DOCUMENT_END_EVENT:
        ev.kind = YamlEventKind::document_end;
        break;
      case YAML_SCALAR_EVENT:
        ev.kind = YamlEventKind::scalar;
        ev.style = libyaml_scalar_style(e.data.scalar.style);
        ev.tagged = e.data.scalar.tag != nullptr;
        // The bytes are copied because yaml_event_delete below frees them.
        ev.text.assign(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
        break;
      case YAML_SEQUENCE_START_EVENT:
        ev.kind = YamlEventKind::sequence_start;
        ev.style =
            e.data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE ? YamlStyle::flow : YamlStyle::block;
        ev.tagged = e.data.sequence_start.tag != nullptr;
        break;
      // No nesting limit is kept here, while the stream stops beyond kYamlRecursionLimit levels,
      // so texts given to both must not nest deeper than that.
      case YAML_MAPPING_START_EVENT:
        ev.kind = YamlEventKind::mapping_start;
        ev.style = e.data.mapping_start.style == YAML_FLOW_MAPPING_STYLE ? YamlStyle::flow : YamlStyle::block;
        ev.tagged = e.data.mapping_start.tag != nullptr;
        break;
      case YAML_SEQUENCE_END_EVENT:
        ev.kind = YamlEventKind::sequence_end;
        break;
      case YAML_MAPPING_END_EVENT:
        ev.kind = YamlEventKind::mapping_end;
        break;
      default:
        ok = false;
    }
    yaml_event_delete(&e);
    if (ok) out.push_back(std::move(ev));
  }
  yaml_parser_delete(&parser);
  // Events gathered before a stop are dropped, so the tests compare whether both readers stop, not
  // where.
  if (!ok) return std::nullopt;
  return out;
}

// What the stream gives, in full; none where it stops before the stream's end.
std::optional<std::vector<Ev>> stream_events(std::string_view text) {
  YamlEventStream s(text);
  std::vector<Ev> out;
  for (YamlEvent e; s.next(e);) {
    // The text is copied now because the view may die at the next call of next().
    out.push_back({e.kind, e.style, e.tagged, std::string(e.text)});
    if (e.kind == YamlEventKind::stream_end) return out;
  }
  return std::nullopt;
}

bool is_flat(std::string_view text) {
  std::vector<YamlEvent> evs;
  return read_flat_yaml_events(text, evs);
}

void expect_same_as_libyaml(std::string_view text) {
  const auto want = libyaml_events(text);
  const auto got = stream_events(text);
  // ASSERT_EQ leaves this function on a mismatch, so `*got` below is read only when both lists
  // exist. It does not stop the caller.
  ASSERT_EQ(got.has_value(), want.has_value()) << '"' << text << '"';
  if (want) {
    EXPECT_EQ(*got, *want) << '"' << text << "\"\n got: " << show(*got) << "\nwant: " << show(*want);
  }
}

// `text` read in the flat form or left to libyaml as `flat` says, to libyaml's events either way.
void expect_read(std::string_view text, bool flat) {
  // The verdict is checked by itself because a flat text wrongly left to libyaml would still give
  // equal events.
  EXPECT_EQ(is_flat(text), flat) << '"' << text << '"';
  expect_same_as_libyaml(text);
}

TEST(YamlEventStream, ReadsFlatFrontmatterToLibyamlsEvents) {
  const char* flat[] = {
      "status: done\n",
      "status: done",
      "status: done\nvisual_status: not_applicable\nsource_file: /home/me/Voice Memos/73540.m4a\n"
      "captured_at: 2024-05-13T04:40:00Z\nduration_secs: 40.5\ntitle: Memo 73540\n",
      "life_domains:\n- family\n- travel\npeople:\n- Kim\n- Alex\nlatitude: 59.3\n",
      "people:\n  - Kim\n  - Alex\nstatus: done\n",
      "people:\n    -   Kim\n    - Alex",
      "caption:\nstatus: done\npeople:\n",
      "longitude: -18.5\nurl: http://example.com/a?b=c#frag\nodd: a:b a#b 50% [x] {y}, z\n",
      "caption: Göteborg — ett café ☕ 😀\nt: \u00a0nbsp\n",
      "a: -x\nb: ---\nc: ...\nd: ~\ne: not 'first' \"x\"\nf: two  spaces\n",
      "k: v\nk: again\n",
  };
  for (const char* text : flat) expect_read(text, true);
  // Everything else is libyaml's, with its answer unchanged.
  const char* other[] = {
      "",
      "\n",
      "# comment\nstatus: done\n",
      "status: done # comment\n",
      "status: done\n\ntitle: x\n",
      "status: done \n",
      "status:done\n",
      "status: 'done'\n",
      "status: \"done\"\n",
      "status: |\n  text\n",
      "status: >\n  text\n",
      "status: &a done\nother: *a\n",
      "status: !!str done\n",
      "status: [a, b]\n",
      "status: {a: b}\n",
      "status: a: b\n",
      "status: a:\n",
      "status: done\n  continued\n",
      "status: done\r\n",
      "\xEF\xBB\xBFstatus: done\n",
      "status: a\xEF\xBB\xBF"
      "b\n",
      "status: a\xC2\x85"
      "b\n",
      "status: a\xE2\x80\xA8"
      "b\n",
      "status: a\tb\n",
      "status:\tb\n",
      "status: a\x7F"
      "b\n",
      "status: \xC0\x80\n",
      "status: \xED\xA0\x80\n",
      "status: \xFF\n",
      "status: caf\xC3\n",
      "---\nstatus: done\n",
      "status: done\n---\nstatus: again\n",
      "status: done\n...\n",
      "people:\n- Kim\n  - Alex\n",
      "people:\n- \n",
      "people:\n-\n",
      "people:\n- - nested\n",
      "people:\n- a: b\n",
      "people:\n  name: x\n",
      "status: done\n- stray\n",
      "- a\n- b\n",
      "just text\n",
      "? key\n: value\n",
      "%YAML 1.1\n---\na: b\n",
      "k-y: v\n",
      "ké: v\n",
  };
  // Some of these stop both readers, such as the alias and the second document; they pass when
  // neither side gives a list.
  for (const char* text : other) expect_read(text, false);
  // A huge value is read whole; a key longer than libyaml takes on its line is libyaml's to refuse.
  const std::string huge = "caption: " + std::string(1 << 20, 'x') + "\n";
  expect_read(huge, true);
  // 2,000 characters exceed the flat reader's own bound of 1,000, so it gives the text up before
  // libyaml sees it.
  const std::string long_key = std::string(2000, 'k') + ": v\n";
  expect_read(long_key, false);
  // A NUL inside the text is refused, not taken as its end.
  const std::string with_nul("status: a\0b\n", 12);
  expect_read(with_nul, false);
}

// Texts put together from the pieces where the two readers could part: every one the flat form
// takes must read to libyaml's events.
TEST(YamlEventStream, FlatFormMatchesLibyamlOnMixedTexts) {
  // Some keys can never be flat, and "- k" turns its line into a list item. A piece listed twice,
  // here or below, is drawn twice as often.
  const std::vector<std::string> keys = {"status", "a", "_x", "key1", "k-y", "ké", "", "1", "- k", " k"};
  const std::vector<std::string> seps = {": ", ":", ":  ", " : ", ":\t", ": "};
  const std::vector<std::string> chars = {"a",
                                          "b",
                                          "0",
                                          " ",
                                          " ",
                                          "-",
                                          "?",
                                          ":",
                                          ",",
                                          "[",
                                          "]",
                                          "{",
                                          "}",
                                          "#",
                                          "&",
                                          "*",
                                          "!",
                                          "|",
                                          ">",
                                          "'",
                                          "\"",
                                          "%",
                                          "@",
                                          "`",
                                          "~",
                                          ".",
                                          "\\",
                                          "\t",
                                          "é",
                                          "\xC2\xA0",
                                          "\xC2\x85",
                                          "\xE2\x80\xA8",
                                          "\xEF\xBB\xBF",
                                          "\xF0\x9F\x98\x80",
                                          "\xC0\x80",
                                          "\xED\xA0\x80",
                                          "\x7F",
                                          std::string(1, '\0'),
                                          "\xFF",
                                          "\xC3",
                                          "\r"};
  // Where plain scalars end or turn into something else.
  const std::vector<std::string> tricky = {" ", " ", ":", "#", "-", "?", "'", "[", "\t"};
  // The fixed seed repeats the same texts on each run of one build. Another compiler may order the
  // draws within one `+` expression differently, so take a failing text from the message, not from
  // its round number.
  std::mt19937 rng(20261229);
  auto pick = [&](const auto& v) -> const std::string& { return v[rng() % v.size()]; };
  auto value = [&] {
    std::string v;
    // `n` starts at 0 to 5 and the loop includes 0, so a value has one to six pieces.
    for (int n = rng() % 6; n >= 0; --n) {
      const auto r = rng() % 20;
      // Of 20 draws, 12 give "w", 5 a tricky piece and 3 one from `chars`; more odd pieces would
      // leave fewer flat texts.
      v += r < 12 ? std::string("w") : r < 17 ? pick(tricky) : pick(chars);
    }
    return v;
  };
  int flat = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (int lines = 1 + rng() % 5; lines > 0; --lines) {
      switch (rng() % 4) {
        case 0:
        case 1:
          text += pick(keys) + pick(seps) + value();
          break;
        case 2:
          text += pick(keys) + ":";
          break;
        default:
          // With no space after the dash the line is no list item: "-w" fails the flat form, while
          // "- w" can pass after a bare key.
          text += std::string(rng() % 3, ' ') + "-" + std::string(rng() % 3, ' ') + value();
      }
      // 14 in 16 lines end in "\n", one in "\r\n" and one in nothing, which joins it to the next
      // line or leaves the text without a final break.
      text += rng() % 8 ? "\n" : rng() % 2 ? "\r\n" : "";
    }
    const bool flat_text = is_flat(text);
    if (flat_text) ++flat;
    // Each flat text is compared, but only about a quarter of the rest, since there libyaml does
    // the parsing on both sides. The extra draw happens only for texts that are not flat, so
    // changing what the flat form takes also changes the texts that follow.
    if (flat_text || rng() % 4 == 0) expect_same_as_libyaml(text);
    // Stops at the first failing text, since the assertion inside the helper ends only the helper.
    if (HasFailure()) break;
  }
  // The pieces make flat texts often enough to try the flat form hard.
  EXPECT_GT(flat, 500);
}

}  // namespace
}  // namespace tavrin::codec
