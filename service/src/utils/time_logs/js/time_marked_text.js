// The time-marked text of a processor's rows: one line per row with its UTC time and the
// duration booked to it, under the category lines that stand close above the rows.

// Lines a category line may stand above the first row, and above any later row, to be written.
var FIRST_ROW_CATEGORY_REACH = 10;
var ROW_CATEGORY_REACH = 3;

// Index of the nearest line 1 to `reach` lines above `index` for which `accept` holds; -1 if none.
function nearestLineAbove(lines, index, reach, accept) {
  for (var up = 1; up <= reach && index - up >= 0; up++) {
    if (accept(index - up, lines[index - up])) return index - up;
  }
  return -1;
}

function isCategoryLine(line) {
  return line.trim().startsWith(".::");
}

TimeLogProcessor.prototype.generateStructuredTimeMarkedOutput = function (rows) {
  var lines = this.preProcessedContents.split("\n");
  var written = Object.create(null);
  var notYetWritten = function (index, line) { return !written[index] && isCategoryLine(line); };
  // One text per row, so that the list grows with the rows and no faster.
  var out = [];
  var header = rows.length === 0 ? -1 :
      nearestLineAbove(lines, rows[0].preprocessedContentsSourceLineIndex, FIRST_ROW_CATEGORY_REACH, notYetWritten);
  if (header < 0) {
    out.push(".:: Uncategorized\n");
  } else {
    out.push(lines[header].trim() + "\n");
    written[header] = true;
  }
  for (var k = 0; k < rows.length; k++) {
    var row = rows[k];
    var previous = k > 0 ? rows[k - 1] : null;
    var text = "";
    var category =
        nearestLineAbove(lines, row.preprocessedContentsSourceLineIndex, ROW_CATEGORY_REACH, notYetWritten);
    if (category >= 0) {
      text += "\n" + lines[category].trim() + "\n\n";
      written[category] = true;
    }
    text += row.highlightWithNewlines ? "\n\t" : "\t";
    if (row.durationSinceLast !== undefined) {
      if (previous !== null && previous.pauseDuration) row.durationSinceLast -= previous.pauseDuration;
      if (row.durationSinceLast < 0) {
        row.log.push("negative duration since last", "sent to notParsed in generateStructuredTimeMarkedOutput");
        this.notParsedAddTimeMarkersGenerateStructuredTimeMarkedOutput.push(row);
      }
      text += row.formattedUtcDate + ", " + this.parser.secondsToDuration(row.durationSinceLast);
      if (previous !== null && previous.tsIsFaked) {
        text += " {!} ";
        row.log.push("duration since last is based on fake/interpolated timestamp",
            "previousRowWithTimeMarker.line: " + previous.line,
            "sent to notParsed in generateStructuredTimeMarkedOutput");
        this.notParsedAddTimeMarkersGenerateStructuredTimeMarkedOutput.push(row);
      }
      var comma = row.line.indexOf(",");
      if (comma >= 0) text += row.line.slice(comma + 1);
    } else {
      text += row.line + " {" + row.formattedUtcDate + "}";
    }
    out.push(text + (row.highlightWithNewlines ? "\n\n" : "\n"));
  }
  return out.join("");
};
