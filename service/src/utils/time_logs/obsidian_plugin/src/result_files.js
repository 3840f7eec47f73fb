// The texts of a log's result files: data.json, index.md (the summary note) and data.csv.

// The source hash the service computes too: djb2 over the UTF-16 units, wrapping at 32 bits,
// its absolute value in base 36.
function sourceHash(text) {
  var h = 5381;
  for (var i = 0; i < text.length; i++) h = (Math.imul(h, 33) + text.charCodeAt(i)) | 0;
  return Math.abs(h).toString(36);
}

// The reporting factor of a log: its frontmatter's `reporting_factor` when that is a finite
// number, else the setting, else 1 (also for a setting of 0).
function reportingFactorOf(frontmatter, settings) {
  var own = frontmatter ? frontmatter.reporting_factor : undefined;
  if (typeof own === "number" && isFinite(own)) return own;
  return settings.timeTracking.reportingFactor || 1;
}

// The entry as the plug-in stores it: the script's member order, no empty client or project.
function storedEntry(entry) {
  var out = {};
  Object.keys(entry).forEach(function (key) {
    if ((key === "client" || key === "project") && (entry[key] === null || entry[key] === undefined)) return;
    out[key] = entry[key];
  });
  return out;
}

function dataJsonText(result, hash, sourcePath, factor, now) {
  return JSON.stringify({
    metadata: {
      sourceHash: hash,
      parseStatus: result.status,
      timestamp: now.toISOString(),
      sourcePath: sourcePath,
      reportingFactor: factor,
    },
    entries: result.entries.map(storedEntry),
  }, null, 2);
}

function roundTo(value, decimals) {
  var scale = Math.pow(10, decimals);
  return Math.round(value * scale) / scale;
}

// Distinct values of `key` in order of first appearance, without missing ones and `leaveOut`.
function distinctValues(entries, key, leaveOut) {
  var seen = [];
  entries.forEach(function (entry) {
    var value = entry[key];
    if (value === null || value === undefined || value === "" || value === leaveOut) return;
    if (seen.indexOf(value) < 0) seen.push(value);
  });
  return seen;
}

function baseName(path) {
  var name = path.slice(path.lastIndexOf("/") + 1);
  var dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}

function summaryNoteText(logPath, result, factor) {
  var entries = result.entries;
  var tracked = entries.reduce(function (sum, e) { return sum + (typeof e.hours === "number" ? e.hours : 0) * 60; }, 0);
  var reported = tracked * factor;
  var clients = distinctValues(entries, "client", "unknown");
  var projects = distinctValues(entries, "project", "unknown");
  var categories = distinctValues(entries, "category", "uncategorized");
  var dates = entries.map(function (e) { return e.date; }).filter(function (d) { return typeof d === "string" && d !== ""; });
  dates.sort();
  var from = dates.length ? dates[0] : "";
  var to = dates.length ? dates[dates.length - 1] : "";
  var name = baseName(logPath);
  var lines = [
    "---",
    "type: time-log-summary",
    "original: \"[[" + logPath + "]]\"",
    "tracked_minutes: " + roundTo(tracked, 1),
    "tracked_hours: " + roundTo(tracked / 60, 4),
    "reported_minutes: " + roundTo(reported, 1),
    "reported_hours: " + roundTo(reported / 60, 4),
    "reporting_factor: " + factor,
    "entry_count: " + entries.length,
    "date_range: \"" + from + " to " + to + "\"",
    "parse_status: \"" + result.status + "\"",
  ];
  [["clients", clients], ["projects", projects], ["categories", categories]].forEach(function (list) {
    if (list[1].length === 0) return;
    lines.push(list[0] + ":");
    list[1].forEach(function (value) { lines.push("  - \"" + value + "\""); });
  });
  lines.push("---", "", "# Time Log Summary: " + name, "");
  lines.push("**Source:** [[" + logPath + "|" + name + "]]  ");
  lines.push("**Tracked Time:** " + tracked.toFixed(1) + " minutes (" + (tracked / 60).toFixed(2) + " hours)  ");
  lines.push("**Reported Time:** " + reported.toFixed(1) + " minutes (" + (reported / 60).toFixed(2) + " hours)" +
             (factor !== 1 ? " (" + factor + "× factor)" : "") + "  ");
  lines.push("**Entries:** " + entries.length + "  ");
  lines.push("**Date Range:** " + from + " to " + to + "  ", "");
  if (clients.length) lines.push("**Clients:** " + clients.join(", ") + "  ");
  if (projects.length) lines.push("**Projects:** " + projects.join(", ") + "  ");
  lines.push("", "## Files", "", "- [[parsed.md|Full Parsed Log with Time Markers]]", "- [[data.json|JSON Data]]");
  return lines.join("\n") + "\n";
}

function csvField(value) {
  var text;
  if (value === null || value === undefined) text = "";
  else if (typeof value === "object") text = JSON.stringify(value);
  else text = String(value);
  if (/[",\n]/.test(text)) text = "\"" + text.replace(/"/g, "\"\"") + "\"";
  return text;
}

function csvText(entries) {
  var columns = [];
  entries.forEach(function (entry) {
    Object.keys(entry).forEach(function (key) { if (columns.indexOf(key) < 0) columns.push(key); });
  });
  var rows = entries.map(function (entry) {
    return columns.map(function (key) { return csvField(entry[key]); }).join(",");
  });
  return columns.map(csvField).join(",") + "\n" + rows.join("\n");
}
