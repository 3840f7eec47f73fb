// The parser script and its test support, evaluated in a fresh node context. The script text is
// the one the build embeds when TIME_LOG_SCRIPT names it, else the pieces joined here in the
// order of pieces.txt.
import fs from "node:fs";
import path from "node:path";
import vm from "node:vm";
import { fileURLToPath } from "node:url";

export const here = path.dirname(fileURLToPath(import.meta.url));

function scriptText() {
  if (process.env.TIME_LOG_SCRIPT) return fs.readFileSync(process.env.TIME_LOG_SCRIPT, "utf8");
  return fs.readFileSync(path.join(here, "pieces.txt"), "utf8")
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "" && !line.startsWith("#"))
    .map((piece) => fs.readFileSync(path.join(here, piece), "utf8"))
    .join("");
}

// Local dates follow `localTimeZone`, as they do for the QuickJS runs.
export function loadTimeLogScript(localTimeZone) {
  process.env.TZ = localTimeZone;
  const context = vm.createContext({});
  vm.runInContext('"use strict";' + scriptText(), context, { filename: "time_log_parser.js" });
  for (const support of ["time_log_script_cases.js", "time_log_generator.js"]) {
    vm.runInContext(fs.readFileSync(path.join(here, support), "utf8"), context, { filename: support });
  }
  return context;
}

export function readTable(name) {
  return JSON.parse(fs.readFileSync(path.join(here, name), "utf8"));
}
