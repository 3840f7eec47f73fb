// Runs the parser script's case table in node. The script text is the one the build embeds when
// TIME_LOG_SCRIPT names it, else the pieces joined here in the order of pieces.txt.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import vm from "node:vm";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const table = JSON.parse(fs.readFileSync(path.join(here, "time_log_script_cases.json"), "utf8"));
process.env.TZ = table.localTimeZone;

function scriptText() {
  if (process.env.TIME_LOG_SCRIPT) return fs.readFileSync(process.env.TIME_LOG_SCRIPT, "utf8");
  return fs.readFileSync(path.join(here, "pieces.txt"), "utf8")
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "" && !line.startsWith("#"))
    .map((piece) => fs.readFileSync(path.join(here, piece), "utf8"))
    .join("");
}

const context = vm.createContext({});
vm.runInContext('"use strict";' + scriptText(), context, { filename: "time_log_parser.js" });
vm.runInContext(fs.readFileSync(path.join(here, "time_log_script_cases.js"), "utf8"), context,
  { filename: "time_log_script_cases.js" });

for (const testCase of table.cases) {
  test(testCase.name, () => {
    const got = JSON.parse(context.__runTimeLogCase(JSON.stringify(testCase), table.now));
    assert.deepStrictEqual(got, testCase.steps.map((step) => step.expect));
  });
}
