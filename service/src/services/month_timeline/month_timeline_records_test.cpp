/*
 * Compares the three JSON forms of a timeline with exact expected text, so a renamed, added or
 * reordered field fails here. Two forms share one sample month, and the pretty form has its own
 * small one. No index or configuration is involved.
 */
#include "services/month_timeline/month_timeline_records.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tavrin::services {
namespace {

// One full day and one nearly empty day, so that filled and empty fields are both written. The
// values are set by hand and need not agree with what the timeline builder would produce.
MonthTimeline sample() {
  MonthTimeline t;
  t.month = "2024-05";
  MonthTimelineDay busy;
  busy.date = "2024-05-03";
  busy.weekday = "Fri";
  busy.photos = 2;
  busy.voice_memos = 1;
  busy.work_log = 1;
  // Given out of order on purpose of the check: the map sorts its keys, and uppercase comes before
  // lowercase, so "Breadcrumb" is written ahead of "maps".
  busy.breadcrumbs = {{"maps", 2}, {"Breadcrumb", 1}};
  busy.places = {"Harbour"};
  busy.first = "07:30";
  busy.last = "23:10";
  busy.hours = ".......pp.w.....b.....vp";
  busy.gaps = {{"10:00", "16:00", 360, {"10:30 Acme / Site", "15:00 walk"}}};
  // first, last, places and gaps stay unset here, which must give null for the two times and "[]"
  // for the lists.
  MonthTimelineDay quiet;
  quiet.date = "2024-05-04";
  quiet.weekday = "Sat";
  quiet.breadcrumbs = {{"git", 3}};
  quiet.hours = std::string(24, '.');
  t.days = {busy, quiet};
  t.empty_days = {"2024-05-01", "2024-05-02"};
  t.sources_this_month = {"Breadcrumb", "git", "maps"};
  // Lists keep their given order in every form; only the keys of objects are ever sorted.
  t.not_connected = {"apple_health", "transactions", "whatsapp", "telegram"};
  return t;
}

// The tool writes the record as text, keys in declared order; "first" and "last" are null
// when empty and every key is present.
TEST(MonthTimelineRecords, TextFormKeepsDeclaredOrder) {
  // The expected text is one string joined from adjacent raw literals, so the line breaks between
  // them are not part of it.
  EXPECT_EQ(
      month_timeline_text(sample()),
      R"({"month":"2024-05","days":[)"
      R"({"date":"2024-05-03","weekday":"Fri","photos":2,"videos":0,"voice_memos":1,"work_log":1,)"
      R"("breadcrumbs":{"Breadcrumb":1,"maps":2},"places":["Harbour"],"first":"07:30","last":"23:10",)"
      R"("hours":".......pp.w.....b.....vp","gaps":[{"from":"10:00","to":"16:00","minutes":360,)"
      R"("traces":["10:30 Acme / Site","15:00 walk"]}]},)"
      R"({"date":"2024-05-04","weekday":"Sat","photos":0,"videos":0,"voice_memos":0,"work_log":0,)"
      R"("breadcrumbs":{"git":3},"places":[],"first":null,"last":null,"hours":"........................",)"
      R"("gaps":[]}],"empty_days":["2024-05-01","2024-05-02"],"sources_this_month":["Breadcrumb","git","maps"],)"
      R"("not_connected":["apple_health","transactions","whatsapp","telegram"]})");
}

// The tool's answer: the same order with two-space indents, empty lists and maps on one line,
// a gap's minutes a bare number and an empty month with every key.
TEST(MonthTimelineRecords, PrettyTextIndentsTwoSpacesInDeclaredOrder) {
  MonthTimeline t;
  t.month = "2024-06";
  MonthTimelineDay day;
  day.date = "2024-06-01";
  day.weekday = "Sat";
  day.photos = 1;
  // The strip is written as it is, with no padding to 24 characters.
  day.hours = "p";
  // The gap has no traces, which checks an empty list at the deepest level.
  day.gaps = {{"09:00", "12:00", 180, {}}};
  t.days = {day};
  EXPECT_EQ(month_timeline_pretty_text(t),
            "{\n"
            "  \"month\": \"2024-06\",\n"
            "  \"days\": [\n"
            "    {\n"
            "      \"date\": \"2024-06-01\",\n"
            "      \"weekday\": \"Sat\",\n"
            "      \"photos\": 1,\n"
            "      \"videos\": 0,\n"
            "      \"voice_memos\": 0,\n"
            "      \"work_log\": 0,\n"
            "      \"breadcrumbs\": {},\n"
            "      \"places\": [],\n"
            "      \"first\": null,\n"
            "      \"last\": null,\n"
            "      \"hours\": \"p\",\n"
            "      \"gaps\": [\n"
            "        {\n"
            "          \"from\": \"09:00\",\n"
            "          \"to\": \"12:00\",\n"
            "          \"minutes\": 180,\n"
            "          \"traces\": []\n"
            "        }\n"
            "      ]\n"
            "    }\n"
            "  ],\n"
            "  \"empty_days\": [],\n"
            "  \"sources_this_month\": [],\n"
            "  \"not_connected\": []\n"
            "}");
  // A default timeline still writes all five keys, with an empty string for the month.
  EXPECT_EQ(month_timeline_pretty_text(MonthTimeline{}),
            "{\n  \"month\": \"\",\n  \"days\": [],\n  \"empty_days\": [],\n  \"sources_this_month\": [],\n"
            "  \"not_connected\": []\n}");
}

// The route's value form sorts every object's keys; the route adds "ok" beside them.
TEST(MonthTimelineRecords, ValueFormSortsKeys) {
  auto value = month_timeline_value(sample());
  // Added as the route does; it must land between "not_connected" and "sources_this_month" in the
  // sorted output.
  value["ok"] = true;
  // Sorting reaches nested objects as well: a gap is written as from, minutes, to, traces,
  // although it declares "to" before "minutes".
  EXPECT_EQ(
      value.dump(),
      R"({"days":[)"
      R"({"breadcrumbs":{"Breadcrumb":1,"maps":2},"date":"2024-05-03","first":"07:30","gaps":[{"from":"10:00",)"
      R"("minutes":360,"to":"16:00","traces":["10:30 Acme / Site","15:00 walk"]}],)"
      R"("hours":".......pp.w.....b.....vp","last":"23:10","photos":2,"places":["Harbour"],"videos":0,)"
      R"("voice_memos":1,"weekday":"Fri","work_log":1},)"
      R"({"breadcrumbs":{"git":3},"date":"2024-05-04","first":null,"gaps":[],"hours":"........................",)"
      R"("last":null,"photos":0,"places":[],"videos":0,"voice_memos":0,"weekday":"Sat","work_log":0}],)"
      R"("empty_days":["2024-05-01","2024-05-02"],"month":"2024-05",)"
      R"("not_connected":["apple_health","transactions","whatsapp","telegram"],"ok":true,)"
      R"("sources_this_month":["Breadcrumb","git","maps"]})");
}

}  // namespace
}  // namespace tavrin::services
