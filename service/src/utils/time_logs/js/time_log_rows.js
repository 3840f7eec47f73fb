// The record kept for each time-marked line of a log, and the failure that ends a whole log.

// A failure of the whole log: a message and optional diagnostic data (null when none).
class TimeLogParsingException extends Error {
  constructor(message, data) {
    super(message);
    this.name = "TimeLogParsingException";
    this.data = data === undefined ? null : data;
  }
}

// The fields of a row record in the order they are written out; absent ones are left out. Every
// record leaves the processor through copyRowRecord, so a working record may set them in any order.
var ROW_RECORD_FIELDS = [
  "date", "dateRaw", "formattedUtcDate",
  "lastInterpretTsAndDateErrorMessage", "lastKnownTimeZone", "lastParseLogCommentErrorMessage",
  "lastSetTsAndDateErrorClass", "lastSetTsAndDateErrorMessage", "lastUsedTimeZone",
  "line", "lineWithComment", "log", "parseLogCommentDetectTimeStampMetadata",
  "preprocessedContentsSourceLineIndex", "rowsWithTimeMarkersHandled", "sourceLine", "ts",
  "durationSinceLast", "tsIsFaked", "highlightWithNewlines", "pauseDuration",
  "tsClampedToSessionStart", "tsBeforeClamp", "clampedToLine",
];

// The parser's diagnostics that every row record carries.
var ROW_PARSER_STATE_FIELDS = [
  "lastInterpretTsAndDateErrorMessage", "lastKnownTimeZone", "lastParseLogCommentErrorMessage",
  "lastSetTsAndDateErrorClass", "lastSetTsAndDateErrorMessage", "lastUsedTimeZone",
];

// Sets those diagnostics on `record` as they stand now.
function takeParserState(parser, record) {
  for (var k = 0; k < ROW_PARSER_STATE_FIELDS.length; k++) {
    record[ROW_PARSER_STATE_FIELDS[k]] = parser[ROW_PARSER_STATE_FIELDS[k]];
  }
  return record;
}

// A copy of a row record with its fields in the order above and a log list of its own, so that
// later changes to either side do not reach the other.
function copyRowRecord(record) {
  var copy = {};
  for (var k = 0; k < ROW_RECORD_FIELDS.length; k++) {
    var key = ROW_RECORD_FIELDS[k];
    var value = record[key];
    if (value === undefined) continue;
    copy[key] = key === "log" ? value.slice() : value;
  }
  return copy;
}

// "YYYY-MM-DD HH:MM" of an instant in UTC; with `withSeconds`, ":SS" after it.
function formatUtcInstant(ts, withSeconds) {
  var f = civilFieldsFromSeconds(ts);
  var text = civilDateText(ts) + " " + padNumber(f.hour, 2) + ":" + padNumber(f.minute, 2);
  return withSeconds ? text + ":" + padNumber(f.second, 2) : text;
}

// Hours rounded to two decimals, halves toward positive infinity.
function roundHours(hours) {
  return Math.round(hours * 100) / 100;
}
