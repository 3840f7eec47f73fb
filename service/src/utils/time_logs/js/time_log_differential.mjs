// Prints the parse results of the seeded generated logs as node computes them, for the QuickJS
// side of the differential test to compare with. Arguments: seed, count, now (seconds), local
// time zone.
import { loadTimeLogScript } from "./time_log_script_context.mjs";

const [seed, count, now, localTimeZone] = process.argv.slice(2);
const context = loadTimeLogScript(localTimeZone);
process.stdout.write(context.__generatedTimeLogResults(seed, count, now));
