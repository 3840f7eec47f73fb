// Runs the parser script's case tables in node: the parser's steps and the golden parse results.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadTimeLogScript, readTable } from "./time_log_script_context.mjs";

const table = readTable("time_log_script_cases.json");
const parseTable = readTable("time_log_parse_cases.json");
const context = loadTimeLogScript(table.localTimeZone);

for (const testCase of table.cases) {
  test(testCase.name, () => {
    const got = JSON.parse(context.__runTimeLogCase(JSON.stringify(testCase), table.now));
    assert.deepStrictEqual(got, testCase.steps.map((step) => step.expect));
  });
}

for (const testCase of parseTable.cases) {
  test("parse: " + testCase.name, () => {
    const { got, want } = JSON.parse(context.__runTimeLogParseCase(JSON.stringify(testCase), parseTable.now));
    assert.deepStrictEqual(got, want);
  });
}

// The day-month-year marker is found as its pattern would find it: the same match on short texts
// built from the characters the pattern cares about, and in linear time on a line of many dashes
// (the pattern's own search went through every pair of them).
test("day-month-year marker: as the pattern finds it, in linear time", () => {
  const pattern = new RegExp(context.MARKER_DMY + "\\s" + context.MARKER_HI_APPROX);
  const pieces = ["-", "1", "0", " ", ":", ">", "\n", "a", "\u00a0", ",", "\t", "2024", "-2024 9:", "12-05-2024 10:30"];
  let seed = 7;
  const next = (k) => (seed = (seed * 1103515245 + 12345) & 0x7fffffff) % k;
  const shown = (m) => (m === null ? null : [m[0], m.index, m.groups.time]);
  for (let i = 0; i < 50000; i++) {
    let text = "";
    for (let n = next(14); n > 0; n--) text += pieces[next(pieces.length)];
    assert.deepStrictEqual(shown(context.dayMonthYearMarker.exec(text)), shown(pattern.exec(text)), JSON.stringify(text));
  }
  const started = Date.now();
  const line = "start:" + "4-14-1start:".repeat(4000);
  const result = JSON.parse(context.__parseTimeLog(line, JSON.stringify({ timezone: "UTC" })));
  assert.equal(result.status, "Failed");
  assert.ok(Date.now() - started < 20000, "took " + (Date.now() - started) + " ms");
});
