/*
 * Checks to_yaml and from_yaml with small records defined here: values are written, compared with
 * an exact text and read back, and faulty texts must give an exact error. The record types have
 * their describe functions beside them in the same namespace, and one description serves both
 * writing and reading. Later tests use YamlValue for texts that have no record type, and one
 * drives YamlReader by hand to show how a path gets into an error. Because texts are compared byte
 * for byte, a change in quoting, field order or error wording shows up here.
 */
#include "codec/yaml_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace demo_yaml {

using tavrin::codec::field;

enum class Phase { pending, processing, done, failed };
// The argument only selects the overload by its type; its value is not used. The words are matched
// with their case, so `Done` is not `done`, and the unknown variant error lists them in the order
// of this array.
constexpr auto describe_enum(Phase) {
  using tavrin::codec::EnumWord;
  return std::array{EnumWord<Phase>{Phase::pending, "pending"},
                    EnumWord<Phase>{Phase::processing, "processing"}, EnumWord<Phase>{Phase::done, "done"},
                    EnumWord<Phase>{Phase::failed, "failed"}};
}
// Gives the name in messages such as "expected enum Phase".
constexpr std::string_view enum_name(Phase) {
  return "Phase";
}

// Both fields are required, as neither is optional nor described with a default. `- label: a`
// alone therefore fails with a missing `date`.
struct Item {
  std::string label;
  std::string date;
  friend bool operator==(const Item&, const Item&) = default;
};
// The order of the calls is the order of the keys in the written text. Reading takes the keys in
// any order, but an entry with no keys at all is reported for `label`, the first one described.
template <class V>
void describe(V& v, Item& r) {
  v.record("Item");
  v(field("label", r.label));
  v(field("date", r.date));
}

// Only status must be present in a text. The defaulted comparison lets the tests compare whole
// records, but a NaN in duration makes a record unequal to itself, which is why NaN has its own
// test.
struct Note {
  Phase status = Phase::pending;
  std::optional<Phase> audio;
  std::optional<std::string> caption;
  std::optional<std::string> transcription;
  std::optional<bool> favorite;
  std::optional<double> duration;
  std::optional<std::int32_t> source_type;
  std::optional<std::int64_t> utc_offset;
  std::optional<std::vector<std::string>> people;
  std::optional<std::vector<Item>> items;
  friend bool operator==(const Note&, const Note&) = default;
};
// skip_if_none leaves the key out when the optional holds nothing, so a Note with only a status is
// one line. An optional that holds an empty value is still written: `caption: ''` or `people: []`.
template <class V>
void describe(V& v, Note& r) {
  v.record("Note");
  v(field("status", r.status));
  v(field("audio", r.audio).skip_if_none());
  v(field("caption", r.caption).skip_if_none());
  v(field("transcription", r.transcription).skip_if_none());
  v(field("favorite", r.favorite).skip_if_none());
  v(field("duration", r.duration).skip_if_none());
  v(field("source_type", r.source_type).skip_if_none());
  v(field("utc_offset", r.utc_offset).skip_if_none());
  v(field("people", r.people).skip_if_none());
  v(field("items", r.items).skip_if_none());
}

struct Folder {
  std::string path;
  friend bool operator==(const Folder&, const Folder&) = default;
};
template <class V>
void describe(V& v, Folder& r) {
  v.record("Folder");
  v(field("path", r.path));
}
struct Feed {
  std::string url;
  std::optional<std::int64_t> every;
  friend bool operator==(const Feed&, const Feed&) = default;
};
template <class V>
void describe(V& v, Feed& r) {
  v.record("Feed");
  v(field("url", r.url));
  v(field("every", r.every).skip_if_none());
}
// Holds one of two records; the alternative in use decides the word under `type`.
struct Source {
  std::variant<Folder, Feed> kind;
  friend bool operator==(const Source&, const Source&) = default;
};
// The tag and the fields of the chosen record share one mapping: a Feed is written as `type: Feed`
// followed by `url` and `every`, with no nested level.
template <class V>
void describe(V& v, Source& r) {
  v.tagged("Source", "type", r.kind);
}

}  // namespace demo_yaml

namespace tavrin::codec {
namespace {

using demo_yaml::Item;
using demo_yaml::Note;
using demo_yaml::Phase;

// Gives the smallest Note that can be written and read, as a base for the cases.
Note status_only(Phase p = Phase::pending) {
  Note n;
  n.status = p;
  return n;
}

// Records and the exact text they are written as; every text also reads back to the record.
TEST(YamlCodecTest, GoldenRecordsRoundTripByteForByte) {
  // A null text means that the exact form is not compared and the loop checks the number of line
  // feeds instead.
  struct Case {
    const char* name;
    Note note;
    const char* text;
  };
  std::vector<Case> cases;
  cases.push_back({"status only", status_only(), "status: pending\n"});
  // Builds a Note with status done, lets the given function change it and returns it, so a case
  // names only the field it is about.
  auto with = [](auto set) {
    Note n = status_only(Phase::done);
    set(n);
    return n;
  };
  cases.push_back(
      {"empty text quoted", with([](Note& n) { n.caption = ""; }), "status: done\ncaption: ''\n"});
  cases.push_back(
      {"digits quoted", with([](Note& n) { n.caption = "12345"; }), "status: done\ncaption: '12345'\n"});
  cases.push_back(
      {"null word quoted", with([](Note& n) { n.caption = "null"; }), "status: done\ncaption: 'null'\n"});
  cases.push_back({"tilde quoted", with([](Note& n) { n.caption = "~"; }), "status: done\ncaption: '~'\n"});
  cases.push_back(
      {"bool word quoted", with([](Note& n) { n.caption = "true"; }), "status: done\ncaption: 'true'\n"});
  // Our own reader takes plain `yes` as a text, so the quotes matter only to readers that would
  // make it a boolean.
  cases.push_back({"yes quoted for YAML 1.1 readers", with([](Note& n) { n.caption = "yes"; }),
                   "status: done\ncaption: 'yes'\n"});
  cases.push_back(
      {"leading zero run", with([](Note& n) { n.caption = "-0123"; }), "status: done\ncaption: '-0123'\n"});
  cases.push_back(
      {"hex quoted", with([](Note& n) { n.caption = "0x1F"; }), "status: done\ncaption: '0x1F'\n"});
  cases.push_back(
      {"float forms quoted", with([](Note& n) { n.caption = ".inf"; }), "status: done\ncaption: '.inf'\n"});
  cases.push_back({"date stays plain", with([](Note& n) { n.caption = "2024-05-01"; }),
                   "status: done\ncaption: 2024-05-01\n"});
  // Only a date that exists stays plain: 2024-05-01 above has no quotes, 2024-02-30 gets them.
  cases.push_back({"a date the calendar does not have quoted",
                   with([](Note& n) { n.caption = "2024-02-30"; }), "status: done\ncaption: '2024-02-30'\n"});
  cases.push_back({"indicator needs quotes", with([](Note& n) { n.caption = "a: b"; }),
                   "status: done\ncaption: 'a: b'\n"});
  cases.push_back({"unicode unescaped", with([](Note& n) { n.caption = "Zoë in 東京"; }),
                   "status: done\ncaption: Zoë in 東京\n"});
  // The header `|-` says that the text has no final line feed; without the minus sign, reading
  // would add one. The next case has that line feed and so gets a bare `|`.
  cases.push_back({"two lines literal", with([](Note& n) { n.transcription = "line one\nline two"; }),
                   "status: done\ntranscription: |-\n  line one\n  line two\n"});
  cases.push_back({"final line feed kept", with([](Note& n) { n.transcription = "one\n"; }),
                   "status: done\ntranscription: |\n  one\n"});
  // A blank at the end of a line would be invisible in a literal block, so this text is written in
  // double quotes with the line feed as an escape.
  cases.push_back({"blank before line feed", with([](Note& n) { n.transcription = "trail \nspace"; }),
                   "status: done\ntranscription: \"trail \\nspace\"\n"});
  // The caption has 60 + 1 + 60 = 121 characters, and its one blank is the only place where a
  // writer could fold it.
  cases.push_back({"long line not folded",
                   with([](Note& n) { n.caption = std::string(60, 'w') + " " + std::string(60, 'x'); }),
                   nullptr});
  cases.push_back({"booleans", with([](Note& n) { n.favorite = false; }), "status: done\nfavorite: false\n"});
  // The `.0` keeps the number a float for readers that go by its form, where a bare 12 would be an
  // integer.
  cases.push_back({"whole float", with([](Note& n) { n.duration = 12; }), "status: done\nduration: 12.0\n"});
  cases.push_back(
      {"small float", with([](Note& n) { n.duration = 0.00125; }), "status: done\nduration: 0.00125\n"});
  // At this size the exponent form is used, and it has neither a point nor a plus sign.
  cases.push_back(
      {"large float", with([](Note& n) { n.duration = 1e16; }), "status: done\nduration: 1e16\n"});
  cases.push_back(
      {"tiny float", with([](Note& n) { n.duration = 1.5e-7; }), "status: done\nduration: 1.5e-7\n"});
  cases.push_back({"infinity", with([](Note& n) { n.duration = -std::numeric_limits<double>::infinity(); }),
                   "status: done\nduration: -.inf\n"});
  cases.push_back({"integers", with([](Note& n) { n.source_type = -7, n.utc_offset = -3600; }),
                   "status: done\nsource_type: -7\nutc_offset: -3600\n"});
  cases.push_back({"empty list", with([](Note& n) { n.people = std::vector<std::string>{}; }),
                   "status: done\npeople: []\n"});
  // The dashes stand in the same column as the key, not indented below it.
  cases.push_back({"list at key column",
                   with([](Note& n) { n.audio = Phase::done, n.people = std::vector<std::string>{"Kim"}; }),
                   "status: done\naudio: done\npeople:\n- Kim\n"});
  // The first field follows the dash and the others line up with it two columns in. The empty
  // label is quoted, since nothing after the colon would read as null elsewhere.
  cases.push_back({"list of records", with([](Note& n) {
                     n.items = std::vector<Item>{{"a", "2024-05-01"}, {"", "x"}};
                   }),
                   "status: done\nitems:\n- label: a\n  date: 2024-05-01\n- label: ''\n  date: x\n"});
  for (const auto& c : cases) {
    auto text = to_yaml(c.note);
    ASSERT_TRUE(text) << c.name << ": " << text.error().to_string();
    if (c.text) {
      EXPECT_EQ(*text, c.text) << c.name;
    } else {
      // One line feed ends the status line and one the caption line; a folded caption would add a
      // third.
      EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 2) << c.name;
    }
    auto back = from_yaml<Note>(*text);
    ASSERT_TRUE(back) << c.name << ": " << back.error().to_string();
    // Reading the written text must give the same record, so quoting that changed a text or a
    // number type would fail here even where the text itself is not compared.
    EXPECT_EQ(*back, c.note) << c.name;
  }
}

TEST(YamlCodecTest, InvalidUtf8IsRefusedBothWays) {
  Note n = status_only();
  // The byte FF never occurs in valid UTF-8. The writer must give an error, not a damaged text,
  // and the reader must refuse the same byte.
  n.caption = "bad \xFF byte";
  auto text = to_yaml(n);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().to_string(), "YAML text is not valid UTF-8");
  EXPECT_FALSE(from_yaml<Note>("status: done\ncaption: bad \xFF byte\n"));
}

TEST(YamlCodecTest, NanIsWrittenAndReadBack) {
  Note n = status_only();
  n.duration = std::numeric_limits<double>::quiet_NaN();
  auto text = to_yaml(n);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "status: pending\nduration: .nan\n");
  auto back = from_yaml<Note>(*text);
  ASSERT_TRUE(back);
  // NaN is not equal to itself, so the value is tested with isnan and the records are not
  // compared.
  EXPECT_TRUE(std::isnan(back->duration.value()));
}

// Texts that read into records without error, and what they give.
TEST(YamlCodecTest, ReadingForms) {
  struct Case {
    const char* text;
    Note expected;
  };
  auto with = [](auto set) {
    Note n = status_only(Phase::done);
    set(n);
    return n;
  };
  // For an optional text, plain `~`, `null`, `NULL` and nothing at all mean no value, while quoted
  // '~' and "" are texts. Other plain scalars keep their spelling: 0012 stays "0012" and 1.50
  // stays "1.50". Integers may have a base prefix and a sign, so 0x10 gives 16 and -0b11 gives -3;
  // -2147483648 is the lowest value of an i32. A byte order mark at the start is skipped.
  const Case cases[] = {
      {"status: done\ncaption: ~\n", with([](Note&) {})},
      {"status: done\ncaption: null\n", with([](Note&) {})},
      {"status: done\ncaption: NULL\n", with([](Note&) {})},
      {"status: done\ncaption:\n", with([](Note&) {})},
      {"status: done\ncaption: '~'\n", with([](Note& n) { n.caption = "~"; })},
      {"status: done\ncaption: \"\"\n", with([](Note& n) { n.caption = ""; })},
      {"status: done\ncaption: true\n", with([](Note& n) { n.caption = "true"; })},
      {"status: done\ncaption: 0012\n", with([](Note& n) { n.caption = "0012"; })},
      {"status: done\ncaption: 1.50\n", with([](Note& n) { n.caption = "1.50"; })},
      {"status: 'done'\naudio: \"processing\"\n", with([](Note& n) { n.audio = Phase::processing; })},
      {"status: done\naudio:\n", with([](Note&) {})},
      {"status: done\nfavorite: True\n", with([](Note& n) { n.favorite = true; })},
      {"status: done\nfavorite: FALSE\n", with([](Note& n) { n.favorite = false; })},
      {"status: done\nduration: 3\n", with([](Note& n) { n.duration = 3.0; })},
      {"status: done\nduration: +1.5e3\n", with([](Note& n) { n.duration = 1500.0; })},
      {"status: done\nduration: .Inf\n",
       with([](Note& n) { n.duration = std::numeric_limits<double>::infinity(); })},
      {"status: done\nsource_type: 0x10\nutc_offset: -0b11\n",
       with([](Note& n) { n.source_type = 16, n.utc_offset = -3; })},
      {"status: done\nsource_type: -2147483648\n", with([](Note& n) { n.source_type = -2147483648; })},
      {"status: done\npeople:\n", with([](Note&) {})},
      {"status: done\npeople: []\n", with([](Note& n) { n.people = std::vector<std::string>{}; })},
      {"status: done\npeople: [1, true, ~, 'x']\n", with([](Note& n) {
         // In a list of plain texts `~` is the text "~", unlike in the optional caption, where it
         // means no value.
         n.people = std::vector<std::string>{"1", "true", "~", "x"};
       })},
      {"status: done\nitems:\n- date: 2024-05-01\n  note: dropped\n  label: 42\n", with([](Note& n) {
         // The fields come in another order than described, the unknown `note` is dropped, and the
         // plain number 42 is taken as the text "42".
         n.items = std::vector<Item>{{"42", "2024-05-01"}};
       })},
      {"other:\n  nested: {deep: [1, 2, {x: y}]}\n  again: *nothing_needed\nstatus: done\n", Note{}},
      {"base: &b done\nstatus: *b\n", with([](Note&) {})},
      {"\xEF\xBB\xBFstatus: done\n", with([](Note&) {})},
  };
  for (const auto& c : cases) {
    auto got = from_yaml<Note>(c.text);
    // This case is picked out by its text, and the Note{} beside it is never compared.
    if (std::string_view(c.text).find("*nothing_needed") != std::string_view::npos) {
      // An alias to an anchor that does not exist is refused even under an unknown key.
      EXPECT_FALSE(got) << c.text;
      continue;
    }
    ASSERT_TRUE(got) << c.text << ": " << got.error().to_string();
    EXPECT_EQ(*got, c.expected) << c.text;
  }
}

TEST(YamlCodecTest, ErrorTextsCarryPathAndPosition) {
  struct Case {
    const char* text;
    const char* error;
  };
  // An error gives the path, the problem and the place, counted from 1: in `status: Done` the
  // value starts at column 9. A missing or duplicate field is placed at the start of the record
  // that lacks or repeats it, not at the repeated key. For the root record, path and place are
  // left out. 2147483648 is one above the largest i32 and 9223372036854775808 one above the
  // largest i64, so both are invalid values. 1e400 does not fit a double and is reported as a
  // string.
  const Case cases[] = {
      {"", "missing field `status`"},
      {"caption: x\n", "missing field `status`"},
      {"status: done\nstatus: done\n", "duplicate field `status`"},
      {"status: Done\n",
       "status: unknown variant `Done`, expected one of `pending`, `processing`, `done`, `failed` at line 1 "
       "column 9"},
      {"status:\n",
       "status: unknown variant ``, expected one of `pending`, `processing`, `done`, `failed` at line 1 "
       "column 8"},
      {"status: done\naudio: 'null'\n",
       "audio: unknown variant `null`, expected one of `pending`, `processing`, `done`, `failed` at line 2 "
       "column 8"},
      {"status: [done]\n", "status: invalid type: sequence, expected enum Phase at line 1 column 9"},
      {"status: done\nfavorite: yes\n",
       "favorite: invalid type: string \"yes\", expected a boolean at line 2 column 11"},
      {"status: done\nfavorite: 'true'\n",
       "favorite: invalid type: string \"true\", expected a boolean at line 2 column 11"},
      {"status: done\nfavorite: 1\n",
       "favorite: invalid type: integer `1`, expected a boolean at line 2 column 11"},
      {"status: done\nsource_type: 2147483648\n",
       "source_type: invalid value: integer `2147483648`, expected i32 at line 2 column 14"},
      {"status: done\nsource_type: 1.5\n",
       "source_type: invalid type: floating point `1.5`, expected i32 at line 2 column 14"},
      {"status: done\nutc_offset: 9223372036854775808\n",
       "utc_offset: invalid value: integer `9223372036854775808`, expected i64 at line 2 column 13"},
      {"status: done\nduration: '1.5'\n",
       "duration: invalid type: string \"1.5\", expected f64 at line 2 column 11"},
      {"status: done\nduration: 1e400\n",
       "duration: invalid type: string \"1e400\", expected f64 at line 2 column 11"},
      {"status: done\ncaption: [a]\n",
       "caption: invalid type: sequence, expected a string at line 2 column 10"},
      {"status: done\npeople: Kim\n",
       "people: invalid type: string \"Kim\", expected a sequence at line 2 column 9"},
      {"status: done\npeople:\n- a\n- b\n- {x: 1}\n",
       "people[2]: invalid type: map, expected a string at line 5 column 3"},
      {"status: done\nitems:\n- label: a\n", "items[0]: missing field `date` at line 3 column 3"},
      {"status: done\nitems:\n-\n", "items[0]: missing field `label` at line 3 column 2"},
      {"status: done\nitems:\n- plain\n",
       "items[0]: invalid type: string \"plain\", expected struct Item at line 3 column 3"},
      {"status: done\nitems:\n- label: a\n  date: [x]\n",
       "items[0].date: invalid type: sequence, expected a string at line 4 column 9"},
      {"status: done\nitems:\n- label: a\n  date: b\n  date: c\n",
       "items[0]: duplicate field `date` at line 3 column 3"},
      {"- status: done\n", "invalid type: sequence, expected struct Note"},
      {"just text\n", "invalid type: string \"just text\", expected struct Note"},
      {"'': x\n[k]: v\n", "invalid type: sequence, expected field identifier at line 2 column 1"},
      {"status: done\n---\nstatus: done\n",
       "deserializing from YAML containing more than one document is not supported"},
      {"status: [done\n",
       "did not find expected ',' or ']' at line 2 column 1, while parsing a flow sequence at line 1 column "
       "9"},
      {"a: &x [*x]\n", "unknown anchor at line 1 column 8"},
  };
  for (const auto& c : cases) {
    auto got = from_yaml<Note>(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().to_string(), c.error) << c.text;
  }
}

// Stands for a record whose list may be left without a value.
struct Cast {
  std::vector<std::string> cast;
};
// With or_default, a key with nothing after it gives an empty list. It does not cover a written
// `~`, which is refused as a unit value.
template <class V>
void describe(V& v, Cast& r) {
  v.record("Cast");
  v(field("cast", r.cast).or_default());
}

TEST(YamlCodecTest, ListsAtTheRootAndEmptyInput) {
  auto no_items = from_yaml<Cast>("cast:\n");
  ASSERT_TRUE(no_items);
  EXPECT_TRUE(no_items->cast.empty());
  auto tilde = from_yaml<Cast>("cast: ~\n");
  ASSERT_FALSE(tilde);
  EXPECT_EQ(tilde.error().to_string(),
            "cast: invalid type: unit value, expected a sequence at line 1 column 7");

  using Items = std::vector<Item>;
  auto empty = from_yaml<Items>("[]\n");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  // A text with only a comment holds no value, which a list refuses as EOF. The same lack of
  // content gives a missing field for a record and null for a YamlValue.
  auto eof = from_yaml<Items>("# only a comment\n");
  ASSERT_FALSE(eof);
  EXPECT_EQ(eof.error().to_string(), "EOF while parsing a value");
  auto items = from_yaml<Items>("- label: a\n  date: b\n- {label: c, date: d}\n");
  ASSERT_TRUE(items) << items.error().to_string();
  EXPECT_EQ(*items, (Items{{"a", "b"}, {"c", "d"}}));
  auto bad = from_yaml<Items>("- label: a\n  date: b\n- label: c\n");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), ".[1]: missing field `date` at line 3 column 3");
}

TEST(YamlCodecTest, HostileInputIsRefusedQuickly) {
  // The first bracket is at column 4, after `x: `, so the error at column 131 falls on the 128th.
  // The key `x` is unknown to Note, so the depth limit also holds for values that are skipped.
  std::string deep = "status: done\nx: " + std::string(200, '[') + std::string(200, ']') + "\n";
  auto d = from_yaml<Note>(deep);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().to_string(), "recursion limit exceeded at line 2 column 131");

  // Nine levels of ten aliases each would expand to a billion nodes.
  std::string bomb = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  // Each round adds a list of ten aliases to the list before, such as `a1: &a1 [*a0, *a0, ...]`.
  // The text grows by one line a round while its expanded size grows tenfold.
  for (int i = 1; i <= 9; ++i) {
    bomb += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    for (int j = 0; j < 10; ++j) bomb += (j ? ", *a" : "*a") + std::to_string(i - 1);
    bomb += "]\n";
  }
  // Reading into a YamlValue has to build what the aliases stand for, so this is where the
  // repetition limit applies.
  auto b = from_yaml<YamlValue>(bomb);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().to_string(), "repetition limit exceeded");
  // Under keys a record does not know, the same text costs nothing to skip.
  EXPECT_TRUE(from_yaml<Note>("status: done\n" + bomb));
}

TEST(YamlCodecTest, TaggedRecordsNameTheirVariant) {
  using demo_yaml::Feed;
  using demo_yaml::Source;
  // The expected text below starts with the tag, ahead of the fields of the record.
  Source feed{Feed{"https://example.org/x", 60}};
  auto text = to_yaml(feed);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "type: Feed\nurl: https://example.org/x\nevery: 60\n");
  // The tag may come after other keys, so the variant cannot be settled from the first key. `url`
  // belongs to Feed, not to Folder, and is dropped like any unknown key.
  auto back = from_yaml<Source>("url: u\ntype: Folder\npath: /p\n");
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, Source{demo_yaml::Folder{"/p"}});
  EXPECT_EQ(*from_yaml<Source>(*text), feed);

  // The words listed in the error are the record names of the alternatives, in the order of the
  // variant.
  auto unknown = from_yaml<Source>("type: Disk\n");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().to_string(), "unknown variant `Disk`, expected `Folder` or `Feed`");
  auto missing = from_yaml<Source>("path: /p\n");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "missing field `type`");
}

TEST(YamlValueTest, RewriteKeepsOrderKindsAndTags) {
  // The text is already in the form the writer gives, so it can be compared byte for byte. The key
  // 3 is an integer and stays plain, while the text key 'n' keeps its quotes because YAML 1.1 has
  // it as a boolean word.
  const std::string text = "b: 1\na: two\n3:\n- x\n- 0.5\nt: !thing\n  k: v\n'n': null\nq: '7'\n";
  auto v = from_yaml<YamlValue>(text);
  ASSERT_TRUE(v) << v.error().to_string();
  auto again = to_yaml(*v);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, text);

  // get gives a pointer into v, null if v holds another kind, so edits through it appear when v is
  // written again.
  auto* map = v->get<YamlMapping>();
  ASSERT_NE(map, nullptr);
  // set replaces the value of a known key in its place and adds a new key at the end.
  map->set("a", YamlValue("three"));
  map->set("new", YamlValue(true));
  EXPECT_TRUE(map->remove("b"));
  // The key is gone by now, and removing it again returns false and changes nothing.
  EXPECT_FALSE(map->remove("b"));
  EXPECT_EQ(*to_yaml(*v), "a: three\n3:\n- x\n- 0.5\nt: !thing\n  k: v\n'n': null\nq: '7'\nnew: true\n");
  // swap_remove puts the last entry into the gap, so `new` moves to the front; remove above kept
  // the order of the rest.
  EXPECT_TRUE(map->swap_remove("a"));
  EXPECT_EQ(*to_yaml(*v), "new: true\n3:\n- x\n- 0.5\nt: !thing\n  k: v\n'n': null\nq: '7'\n");
}

// A custom tag must not change how a text is quoted: each text reads back as the same text.
TEST(YamlValueTest, TaggedTextsRoundTripAsTexts) {
  struct Case {
    std::string text;     // the tagged text
    std::string written;  // what the writer gives for "a: !foo <text>"
  };
  const Case cases[] = {
      {"123", "a: !foo '123'\n"},
      {"-1.5e3", "a: !foo '-1.5e3'\n"},
      {"0x1F", "a: !foo '0x1F'\n"},
      {".inf", "a: !foo '.inf'\n"},
      {"0123", "a: !foo '0123'\n"},
      {"true", "a: !foo 'true'\n"},
      {"False", "a: !foo 'False'\n"},
      {"null", "a: !foo 'null'\n"},
      {"~", "a: !foo '~'\n"},
      {"", "a: !foo ''\n"},
      {"plain words", "a: !foo plain words\n"},
      {"two\nlines\n", "a: !foo |\n  two\n  lines\n"},
      {" padded ", "a: !foo ' padded '\n"},
      {"k: v", "a: !foo 'k: v'\n"},
      {"#not a comment", "a: !foo '#not a comment'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("text: [" + c.text + "]");
    YamlMapping map;
    // The inner value is a text even for "123" or "true", so the writer has to quote it, or it
    // would read back as a number or boolean under the tag.
    map.set("a", YamlValue(YamlTagged("!foo", YamlValue(c.text))));
    auto written = to_yaml(YamlValue(map));
    ASSERT_TRUE(written) << written.error().to_string();
    EXPECT_EQ(*written, c.written);
    auto back = from_yaml<YamlValue>(*written);
    ASSERT_TRUE(back) << back.error().to_string();
    // Compares the whole mapping, so the tag and the kind of the inner value must both survive.
    EXPECT_EQ(*back, YamlValue(map));
    // A tagged text read from a note comes back with the same quotes.
    auto again = to_yaml(*back);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *written);
  }
  // Values that are not texts stay plain under a tag.
  auto typed = from_yaml<YamlValue>("a: !foo 123\nb: !foo true\nc: !foo\n");
  // A tag with nothing after it holds null, which is then written out as the word.
  ASSERT_TRUE(typed);
  EXPECT_EQ(*to_yaml(*typed), "a: !foo 123\nb: !foo true\nc: !foo null\n");
}

TEST(YamlValueTest, EmptyInputIsNullAndDuplicatesFail) {
  auto empty = from_yaml<YamlValue>("");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->is_null());
  EXPECT_EQ(*to_yaml(*empty), "null\n");
  auto dup = from_yaml<YamlValue>("x:\n  a: 1\n  a: 1\n");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().to_string(), "x: duplicate entry with key \"a\" at line 2 column 3");
}

// Record hooks that refuse a scalar's content report it with the value's path and place.
TEST(YamlReaderTest, InvalidTextValueNamesPathAndPlace) {
  // The C++ literal leaves the two characters `\t` in the YAML text, which the parser turns into a
  // real tab; the error then shows it as an escape again.
  auto doc = YamlDocument::parse("name: \"a\\tb\"\n");
  ASSERT_TRUE(doc);
  YamlReader r(*doc);
  const YamlNode& map = r.node(r.root());
  // A mapping node links its children in a row: first is the first key, and the next of that key
  // is its value.
  const std::uint32_t value = r.node(map.first).next;
  // The path belongs to the reader and is put before the errors made until pop. Each push needs
  // its pop, or later errors would name the wrong place.
  r.push_key("name");
  EXPECT_EQ(r.invalid_text_value(r.node(value), "a plain name").to_string(),
            "name: invalid value: string \"a\\tb\", expected a plain name at line 1 column 7");
  r.pop();
  // The path is empty again after pop, and the root mapping adds no place. The quote within the
  // key is escaped.
  EXPECT_EQ(r.duplicate_entry(map, "k\"").to_string(), "duplicate entry with key \"k\\\"\"");
}

}  // namespace
}  // namespace tavrin::codec
