// The passes over one log body: pre-processing (every session opens with a start line), the
// marking pass that reads lines into time-marked rows, the time-marked text and the time report
// (the last two in files of their own). One processor serves one body once; its parser carries
// the zone in force and the last date from pre-processing into the marking pass.

// Rows allowed in one log; the next one fails it.
var MAX_TIME_MARKED_ROWS = 99999;

var OPEN_PAUSE_LINES = ["pause->", "paus->"];

class TimeLogProcessor {
  // `frontmatter` holds the optional `client`, `project` and `default_category`; `contents` is
  // the body after the frontmatter.
  constructor(tzFirst, frontmatter, contents) {
    this.tzFirst = tzFirst;
    this.frontmatter = frontmatter || {};
    this.contents = contents;
    this.parser = new TimeLogParser(tzFirst);
    this.preProcessedContents = "";
    // Pre-processed line number (1-based) to the body line number it came from.
    this.preProcessedLineMap = [0];
    this.rowsWithTimeMarkers = [];
    this.sessionStarts = [];
    this.notParsedAddTimeMarkersParsePreProcessedContents = [];
    this.notParsedAddTimeMarkersGenerateStructuredTimeMarkedOutput = [];
    this.notParsedTimeReport = [];
    this.entriesClampedToSessionStart = [];
    this.contentsWithTimeMarkers = "";
    // Booking date to category to hours; no prototype, so any tag is a plain key.
    this.timeReportData = Object.create(null);
    this.timeReportSourceComments = [];
    this.timeLogSessions = [];
  }

  // Pre-processing, the marking pass and the time-marked text. Throws TimeLogParsingException
  // when the log fails.
  addTimeMarkers() {
    this.parser.lastKnownTimeZone = this.tzFirst;
    this.preProcessedContents = this.getPreProcessedContents(this.tzFirst, this.contents);
    this.parsePreProcessedContents(this.preProcessedContents);
    this.contentsWithTimeMarkers = this.generateStructuredTimeMarkedOutput(this.rowsWithTimeMarkers);
  }

  // The normalised body: lines from "#endts" on dropped, times written in front of a pause split
  // off, and a start line before every session that lacks one.
  getPreProcessedContents(tzFirst, contents) {
    this.parser.lastKnownTimeZone = tzFirst;
    var lines = splitLogLines(contents);
    // Phase 1 as two parallel lists: each line's text and the body line it came from.
    var phase1 = [];
    var phase1Sources = [];
    for (var k = 0; k < lines.length; k++) {
      var trimmedLine = lines[k].trim();
      if (trimmedLine === "#endts") break;
      var parts = this.splitTimeBeforePause(trimmedLine);
      for (var p = 0; p < parts.length; p++) {
        phase1.push(parts[p]);
        phase1Sources.push(k + 1);
      }
    }
    var written = [];
    var lineMap = [0];
    var write = function (text, sourceLine) {
      written.push(text);
      lineMap.push(sourceLine);
    };
    var startExpected = true;
    for (var j = 0; j < phase1.length; j++) {
      var line = phase1[j].trim();
      var source = phase1Sources[j];
      if (line === "") {
        write(line, source);
        continue;
      }
      if (line.startsWith("start")) startExpected = false;
      if (startExpected) {
        var comment = this.parser.parseLogComment(line);
        var lead = comment.notTheFirstRowOfALogComment ? null :
            this.leadingWrittenDuration(comment.lineWithoutDate);
        if (lead !== null) {
          var startAt = new DateTime(comment.ts - lead.seconds, comment.datetime.zone).format("Y-m-d H:i");
          write("start " + startAt + lead.approx, source);
          write("", source);
          write(line, source);
          startExpected = false;
          continue;
        }
        if (line.startsWith("#")) continue;
        if (line.startsWith("|tz:") || line.startsWith(".::")) {
          write(line, source);
          continue;
        }
        write("start MISSING?", source);
        startExpected = false;
      }
      if (OPEN_PAUSE_LINES.indexOf(line) >= 0) startExpected = true;
      write(line, source);
    }
    this.preProcessedLineMap = lineMap;
    return written.join("\n");
  }

  // 'pause 10:45->11:00' becomes '10:45, <just before pause>' and 'pause->11:00'; other lines
  // stay (with "pause ->" closed up to "pause->").
  splitTimeBeforePause(line) {
    if (line === "") return [line];
    var spaced = this.parser.startsWithOptionallySuffixedToken(line, "pause", " ->");
    if (spaced !== false) line = line.split(spaced + " ->").join(spaced + "->");
    var word = this.parser.startsWithOptionallySuffixedToken(line, "pause", "");
    var arrow = line.indexOf("->");
    if (word === false || arrow < 0) return [line];
    var tokens = this.parser.tokens();
    var before = removeWords(removeWords(line.slice(0, arrow).trim(), tokens.pause), tokens.approx).trim();
    if (before.length <= 1 || before.indexOf("min") >= 0) return [line];
    if (this.parser.detectTimeStamp(before).dateRawFormat === false) return [line];
    var next = line.indexOf("->", arrow + 2);
    var after = next < 0 ? line.slice(arrow + 2) : line.slice(arrow + 2, next);
    return [before + ", <just before " + word + ">", word + "->" + after];
  }

  // A written duration that opens the text after a marker, optionally after "ca" or "appr" and
  // one space: {seconds, approx}, or null.
  leadingWrittenDuration(text) {
    var m = /^(ca|appr)? ?/.exec(text);
    var duration = this.parser.readWrittenDuration(text.slice(m[0].length));
    return duration === null ? null : { seconds: duration.seconds, approx: m[1] || "" };
  }

  // The marking pass: reads the pre-processed text into time-marked rows.
  parsePreProcessedContents(preProcessedContents) {
    var lines = preProcessedContents.split("\n");
    var parser = this.parser;
    for (var index = 0; index < lines.length; index++) {
      var trimmed = lines[index].trim();
      if (trimmed === "") continue;
      if (trimmed.startsWith("|tz:")) {
        parser.lastKnownTimeZone = trimmed.split("|tz:").join("");
        continue;
      }
      if (trimmed.startsWith(".::")) continue;
      var hash = trimmed.indexOf("#");
      var line = hash < 0 ? trimmed : trimmed.slice(0, hash).trim();
      var record = takeParserState(parser, {});
      var comment = parser.parseLogComment(line);
      this.fillRowRecord(record, comment, line, trimmed, index);
      var isRow = this.markLine(record, comment);
      if (parser.lastSetTsAndDateErrorClass === "InvalidDateTimeZoneException") {
        record.log.push(
            "Invalid timezone ('" + parser.lastKnownTimeZone + "') encountered when parsing a row (source line: " +
                record.sourceLine + "). Not treating this row as valid time-marked row",
            "lastSetTsAndDateErrorMessage: " + parser.lastSetTsAndDateErrorMessage,
            "Sent to notParsed in parsePreProcessedContents");
        this.notParsedAddTimeMarkersParsePreProcessedContents.push(record);
      }
      takeParserState(parser, record);
      if (!isRow) continue;
      this.rowsWithTimeMarkers.push(copyRowRecord(record));
      if (this.rowsWithTimeMarkers.length > MAX_TIME_MARKED_ROWS) {
        throw new TimeLogParsingException("Time log exceeds maximum allowed size");
      }
    }
    // An open pause that nothing closed ends its session; it is no error.
    this.notParsedAddTimeMarkersParsePreProcessedContents =
        this.notParsedAddTimeMarkersParsePreProcessedContents.filter(function (r) {
          return OPEN_PAUSE_LINES.indexOf(r.line) < 0;
        });
  }

  // Completes the record of one line, which holds the parser state taken before the line was read.
  fillRowRecord(record, comment, line, lineWithComment, index) {
    if (comment.date) record.date = comment.date;
    record.dateRaw = comment.dateRaw;
    record.formattedUtcDate = formatUtcInstant(comment.ts, false);
    record.line = line;
    record.lineWithComment = lineWithComment;
    record.log = [];
    record.parseLogCommentDetectTimeStampMetadata = comment.parseLogCommentDetectTimeStampMetadata;
    record.preprocessedContentsSourceLineIndex = index;
    record.rowsWithTimeMarkersHandled = this.rowsWithTimeMarkers.length;
    record.sourceLine = this.preProcessedLineMap[index + 1];
    record.ts = comment.ts;
  }

  lastRow() {
    var rows = this.rowsWithTimeMarkers;
    return rows.length === 0 ? null : rows[rows.length - 1];
  }

  // Decides what a line is; true when it becomes a row.
  markLine(record, comment) {
    if (comment.notTheFirstRowOfALogComment) {
      if (this.parser.isProbableStartStopLine(record.line)) {
        return this.processNotTheFirstRowOfALogCommentAndProbableStartStopLine(record);
      }
      this.processAdditionalLogCommentRowUntilNextLogComment(record);
      return false;
    }
    var last = this.lastRow();
    if (last !== null && last.formattedUtcDate === record.formattedUtcDate) {
      this.processAdditionalLogCommentRowUntilNextLogComment(record);
      return false;
    }
    return this.processTheFirstRowOfALogComment(record);
  }

  // A line that continues the row before it.
  processAdditionalLogCommentRowUntilNextLogComment(record) {
    var last = this.lastRow();
    if (last === null) {
      throw new TimeLogParsingException(firstLineFailureMessage(record.lineWithComment || record.line), {
        metadata: copyRowRecord(record),
        previousRowWithTimeMarkerIndex: -1,
        rowsWithTimeMarkers: this.rowsWithTimeMarkers.map(copyRowRecord),
      });
    }
    last.line += " | " + record.line;
  }

  // A log comment: books the time since the row before it. True when it becomes a row.
  processTheFirstRowOfALogComment(record) {
    var rows = this.rowsWithTimeMarkers;
    var d = this.parser.durationFromLast(record.ts, rows.length, rows);
    if (d < 0) {
      var last = this.lastRow();
      record.log.push("negative duration since last",
          "Timestamp found: " + formatUtcInstant(record.ts, true) +
              " vs last found (based on duration since last which is " + d + "): " +
              formatUtcInstant(record.ts + Math.abs(d), true),
          "$previousRowWithTimeMarker line: " + last.line);
      if (last.line.startsWith("start ")) {
        record.log.push("entry precedes the start line of its own session - " +
            "clamping to the start timestamp instead of discarding the row");
        record.tsClampedToSessionStart = true;
        record.tsBeforeClamp = record.ts;
        record.clampedToLine = last.line;
        record.ts = last.ts;
        record.date = last.date;
        record.formattedUtcDate = formatUtcInstant(last.ts, false);
        record.durationSinceLast = 0;
        this.entriesClampedToSessionStart.push(record);
        return true;
      }
      record.log.push("sent to notParsed in processTheFirstRowOfALogComment");
      this.notParsedAddTimeMarkersParsePreProcessedContents.push(record);
      return false;
    }
    if (d > 86400) {
      record.log.push("excessive duration since last: " + this.parser.secondsToDuration(d));
      this.notParsedAddTimeMarkersParsePreProcessedContents.push(record);
      return true;
    }
    record.durationSinceLast = d;
    return true;
  }

  // A start, stop or pause line. True when it becomes a row.
  processNotTheFirstRowOfALogCommentAndProbableStartStopLine(record) {
    var parser = this.parser;
    var line = record.line;
    var isPause = parser.startsWithOptionallySuffixedToken(line, "pause", "") !== false;
    if (isPause && line.indexOf("min") >= 0) return this.processPauseWithWrittenDuration(record);
    var text = isPause ? removeWords(line, ["pause->", "paus->", "pause ", "paus ", "pause", "paus"]) : line;
    var detected = parser.detectTimeStamp(text);
    var read = parser.interpretTsAndDate(detected.dateRaw, detected.dateRawFormat);
    var notWrittenPause = "processNotTheFirstRowOfALogCommentAndProbableStartStopLine_notPauseWithWrittenDuration";
    if (!read.date) {
      record.log.push("Did NOT find a valid timestamp in a probable start/pause-row. " +
          "Not treating this row as a time-marked row", "Line: " + line);
      if (!isPause) {
        record.log.push("Sent to processAdditionalLogCommentRowUntilNextLogComment in " + notWrittenPause);
        this.processAdditionalLogCommentRowUntilNextLogComment(record);
        return false;
      }
      record.log.push("Sent to notParsed in " + notWrittenPause);
      this.notParsedAddTimeMarkersParsePreProcessedContents.push(record);
      this.takeFakedInstant(record);
      return true;
    }
    var d = parser.durationFromLast(read.ts, this.rowsWithTimeMarkers.length, this.rowsWithTimeMarkers);
    if (d < 0) {
      record.log.push("Timestamp found in probable start/pause-row, but was earlier than last found", "Line: " + line,
          "Timestamp found: " + read.datetime.format("Y-m-d H:i:s") +
              " vs last found (based on duration since last which is " + d + "): " +
              new DateTime(read.ts + Math.abs(d), read.datetime.zone).format("Y-m-d H:i:s"),
          "Sent to notParsed in " + notWrittenPause);
      this.notParsedAddTimeMarkersParsePreProcessedContents.push(record);
      this.takeFakedInstant(record);
      return true;
    }
    record.log.push("Found a valid timestamp in probable start/pause-row... interpreted as start/pause-row...");
    record.ts = read.ts;
    record.date = read.date;
    record.formattedUtcDate = formatUtcInstant(read.ts, true);
    record.tsIsFaked = false;
    record.highlightWithNewlines = true;
    if (line.startsWith("start ")) this.sessionStarts.push(record);
    return true;
  }

  // 'pause 15min': a row at the instant of the row before it that carries the pause's length.
  processPauseWithWrittenDuration(record) {
    record.log.push("found a pause with written duration");
    this.takeFakedInstant(record);
    var line = record.line;
    var arrow = line.indexOf("->");
    var m = /(?:(\d*)h)?(\d*)min/.exec(arrow < 0 ? line : line.slice(0, arrow));
    if (m === null) {
      record.log.push("sent to notParsed in " +
          "processNotTheFirstRowOfALogCommentAndProbableStartStopLine_pauseWithWrittenDuration");
      this.notParsedAddTimeMarkersParsePreProcessedContents.push(record);
      return true;
    }
    record.log.push("found pause duration, adding to accumulated pause duration (if any)");
    var accumulated = this.lastRow().pauseDuration || 0;
    record.pauseDuration = accumulated + 60 * (Number(m[1] || 0) * 60 + Number(m[2] || 0));
    record.tsIsFaked = false;
    return true;
  }

  // The instant of the row before; the log fails when there is none.
  takeFakedInstant(record) {
    var last = this.lastRow();
    if (last === null) throw new TimeLogParsingException("No valid start of log file");
    record.ts = last.ts;
    record.tsIsFaked = true;
    record.formattedUtcDate = formatUtcInstant(last.ts, true);
    record.highlightWithNewlines = true;
  }
}

// The failure of a log whose first line is neither a marker nor a start line.
function firstLineFailureMessage(problemLine) {
  return [
    "This line cannot be parsed as a time log entry.",
    "",
    "The parser expected either:",
    "  \u2022 A line starting with a valid timestamp (e.g., '10:30' or '2024-01-15 10:30')",
    "  \u2022 OR a continuation of a previous log entry",
    "",
    "However, this appears to be the first line in your log, so it must start with a timestamp.",
    "",
    "Problem line: \"" + problemLine + "\"",
    "",
    "\ud83d\udca1 Tip: Time log entries should start with a time or date-time stamp.",
  ].join("\n");
}
