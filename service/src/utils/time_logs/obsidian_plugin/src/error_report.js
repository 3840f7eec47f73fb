// The error report of a log (errors.md) and the error marks of its faulty lines.

function fencedJson(data) {
  return ["**Additional Data:**", "```json", JSON.stringify(data, null, 2), "```", ""];
}

function sourceContext(logLines, lineNumber) {
  var out = ["```"];
  for (var n = Math.max(1, lineNumber - 2); n <= Math.min(logLines.length, lineNumber + 2); n++) {
    out.push((n === lineNumber ? "→ " : "  ") + n + ": " + logLines[n - 1]);
  }
  out.push("```");
  return out;
}

function errorReportText(logPath, logText, errors, now) {
  var logLines = logText.split("\n");
  var lines = [
    "# Parsing Errors for " + baseName(logPath), "",
    "**Source:** [[" + logPath + "]]",
    "**Date:** " + now.toISOString(),
    "**Total Errors:** " + errors.length, "",
    "## Summary", "",
    "The parser encountered " + errors.length + " issue(s) while processing this time log.", "",
    "## Error Details", "",
  ];
  errors.forEach(function (error, i) {
    lines.push("### " + (i + 1) + ". " + error.ref, "", "**Message:** " + error.message, "");
    var data = error.data;
    if (Array.isArray(data)) {
      lines.push("**Problematic Entries:** " + data.length, "");
      data.forEach(function (item, j) {
        lines.push("#### Entry " + (j + 1), "");
        if (item === null || typeof item !== "object") return;
        if (item.sourceLine !== undefined && item.sourceLine !== null) {
          lines.push("**Location:** Line " + item.sourceLine, "", "**Source Context:**");
          Array.prototype.push.apply(lines, sourceContext(logLines, Number(item.sourceLine)));
          lines.push("");
        }
        if (item.lineWithComment !== undefined && item.lineWithComment !== null) {
          lines.push("**Log Entry:** `" + item.lineWithComment + "`", "");
        }
        if (Array.isArray(item.log) && item.log.length > 0) {
          lines.push("**Why it failed:**");
          item.log.forEach(function (entry) { lines.push("- " + entry); });
          lines.push("");
        }
        if (item.dateRaw !== undefined && item.dateRaw !== null) lines.push("**Timestamp:** " + item.dateRaw, "");
      });
    } else if (data !== null && typeof data === "object" && "processingErrors" in data) {
      if (Array.isArray(data.processingErrors)) {
        lines.push("**Contains " + data.processingErrors.length + " nested processing errors:**", "");
        data.processingErrors.forEach(function (nested, k) {
          lines.push("#### Nested Error " + (k + 1) + ": " + nested.ref, "", nested.message, "");
          if (Array.isArray(nested.data)) {
            lines.push("(" + nested.data.length + " problematic entries - see Additional Data below)", "");
          }
        });
      }
      Array.prototype.push.apply(lines, fencedJson(data));
    } else if (data !== null && data !== undefined) {
      Array.prototype.push.apply(lines, fencedJson(data));
    }
  });
  return lines.join("\n");
}

function markFrom(error, item) {
  var details = [error.message];
  if (item.lineWithComment !== undefined && item.lineWithComment !== null) details.push("Entry: " + item.lineWithComment);
  if (Array.isArray(item.log)) Array.prototype.push.apply(details, item.log.map(String));
  return { line: Number(item.sourceLine), message: error.ref, details: details };
}

// The marks of a parse's errors: one per listed entry with a source line, and one for an error
// whose data names a source line in its metadata.
function errorMarksOf(errors) {
  var marks = [];
  errors.forEach(function (error) {
    var data = error.data;
    if (Array.isArray(data)) {
      data.forEach(function (item) {
        if (item !== null && typeof item === "object" && item.sourceLine !== undefined && item.sourceLine !== null) {
          marks.push(markFrom(error, item));
        }
      });
    } else if (data !== null && typeof data === "object" && data.metadata && data.metadata.sourceLine !== undefined &&
               data.metadata.sourceLine !== null) {
      marks.push(markFrom(error, data.metadata));
    }
  });
  return marks;
}

// The tooltip of a line's marks.
function marksTooltip(marks) {
  return marks.map(function (mark) { return [mark.message].concat(mark.details).join("\n"); }).join("\n\n") +
         "\n\n💡 Click to view detailed error report";
}
