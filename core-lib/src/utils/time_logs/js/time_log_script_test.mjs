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
