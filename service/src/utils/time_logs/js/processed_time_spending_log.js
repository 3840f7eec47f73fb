// One log processed whole: input checks, the processor's passes, its problems as processing
// errors, and its sessions, each parsed once more on its own.

// A log text, the zone named for it and, for a session parsed on its own, the main log's
// frontmatter values.
class TimeSpendingLog {
  constructor(rawLogContents, tzFirst, inheritedFrontmatter) {
    this.rawLogContents = rawLogContents;
    this.tzFirst = tzFirst;
    this.inheritedFrontmatter = inheritedFrontmatter;
  }
}

// Thrown by a log that met any problem; the processed log it carries stays usable.
class TimeSpendingLogProcessingErrorsEncounteredException extends Error {
  constructor(message, processedTimeSpendingLog) {
    super(message);
    this.name = "TimeSpendingLogProcessingErrorsEncounteredException";
    this.processedTimeSpendingLog = processedTimeSpendingLog;
  }
}

var ISSUES_ENCOUNTERED_MESSAGE =
    "Issues encountered (see e->processedTimeSpendingLog->processingErrors for details)";

class ProcessedTimeSpendingLog {
  // Processes the log at once; throws TimeSpendingLogProcessingErrorsEncounteredException when
  // any problem arose. Any other exception is a fault of the script or the engine.
  constructor(timeSpendingLog) {
    this.timeSpendingLog = timeSpendingLog;
    this.processor = null;
    this.processingErrors = [];
    this.process();
  }

  addError(ref, message, data) {
    this.processingErrors.push({ ref: ref, message: message, data: data === undefined ? null : data });
  }

  process() {
    var log = this.timeSpendingLog;
    if (log.tzFirst === undefined || log.tzFirst === null || log.tzFirst === "") {
      this.addError("issues-during-initial-parsing", "Empty timezone",
          { rawLogContents: log.rawLogContents, tzFirst: log.tzFirst });
      throw new TimeSpendingLogProcessingErrorsEncounteredException("Empty timezone", this);
    }
    if (log.rawLogContents === undefined || log.rawLogContents === null || log.rawLogContents === "") {
      this.addError("issues-during-initial-parsing", "Empty raw log contents", null);
      throw new TimeSpendingLogProcessingErrorsEncounteredException("Empty raw log contents", this);
    }
    var frontmatter = log.inheritedFrontmatter !== undefined ? log.inheritedFrontmatter :
        parseTimeLogFrontmatter(log.rawLogContents);
    var processor = new TimeLogProcessor(log.tzFirst, frontmatter, stripFrontmatter(log.rawLogContents));
    this.processor = processor;
    var marked = true;
    try {
      processor.addTimeMarkers();
    } catch (e) {
      if (!(e instanceof TimeLogParsingException)) throw e;
      this.addError("addTimeMarkers TimeLogParsingException", e.message, e.data);
      marked = false;
    }
    if (marked) this.reportMarkingProblems();
    processor.timeLogSessions = this.parseDetectSessionsOneByOne();
    if (this.processingErrors.length > 0) {
      throw new TimeSpendingLogProcessingErrorsEncounteredException(ISSUES_ENCOUNTERED_MESSAGE, this);
    }
  }

  // The not-understood and clamped lists as errors, then the time report and its checks.
  reportMarkingProblems() {
    var processor = this.processor;
    var notUnderstood = processor.notParsedAddTimeMarkersParsePreProcessedContents
        .concat(processor.notParsedAddTimeMarkersGenerateStructuredTimeMarkedOutput);
    if (notUnderstood.length > 0) {
      this.addError("issues-during-initial-parsing", "The following content was not understood by the parser",
          notUnderstood.map(copyRowRecord));
    }
    var clamped = processor.entriesClampedToSessionStart;
    if (clamped.length > 0) {
      var message = [
        "Entries timestamped before the `start` line of their own session.",
        "They were clamped to that start so that no time is lost, but the log should be corrected:",
      ].concat(clamped.map(function (r) {
        return "line " + r.sourceLine + ": entry timestamped \"" + String(r.dateRaw).trim() + "\" precedes \"" +
            r.clampedToLine.trim() + "\" - clamped to the latter";
      })).join("\n");
      this.addError("entry-before-session-start", message, clamped.map(copyRowRecord));
    }
    processor.generateTimeReport(processor.contentsWithTimeMarkers);
    if (notUnderstood.length > 0) {
      this.addError("timeReportData-notParsedAddTimeMarkers",
          "Time Report was generated upon log contents which had non-understood parts", null);
    }
    if (processor.notParsedTimeReport.length > 0) {
      this.addError("timeReportData-notParsedTimeReport",
          "The following content was not understood by the parser and was thus not regarded " +
              "while generating the report above",
          processor.notParsedTimeReport.slice());
    }
    if (processor.contentsWithTimeMarkers.indexOf("{!}") >= 0) {
      this.addError("timeReportData-contentsWithTimeMarkers",
          "{!} was found somewhere in the log file. Note: Estimated (marked with {!}) and needs to be " +
              "manually adjusted before time report gives an accurate summary. If you already adjusted the " +
              "durations, don't forget to also remove the \"{!}\"", null);
    }
    var again = new TimeLogProcessor(processor.tzFirst, processor.frontmatter, "");
    var reprocessed = again.getPreProcessedContents(processor.tzFirst, processor.preProcessedContents);
    if (reprocessed !== processor.preProcessedContents) {
      this.addError("preProcessedContents", "Pre-processing is looping", null);
    }
  }

  // The sessions of the log in the order of their start lines. With two or more, each is the
  // pre-processed text from its start line to the line before the next one (after the nearest
  // category line above it), processed as a log of its own in the zone in force after its
  // start line.
  parseDetectSessionsOneByOne() {
    var processor = this.processor;
    var starts = processor.sessionStarts;
    if (starts.length === 0) return [];
    if (starts.length === 1) {
      return [newTimeLogSession(0, processor.getTimeLogMetadata(), starts[0], processor.timeReportSourceComments,
          processor.tzFirst)];
    }
    var lines = processor.preProcessedContents.split("\n");
    var categoryAbove = [];
    var lastCategory = -1;
    for (var k = 0; k < lines.length; k++) {
      categoryAbove.push(lastCategory);
      if (isCategoryLine(lines[k])) lastCategory = k;
    }
    var sessions = [];
    for (var s = 0; s < starts.length; s++) {
      var start = starts[s];
      var from = start.preprocessedContentsSourceLineIndex;
      var to = s + 1 < starts.length ? starts[s + 1].preprocessedContentsSourceLineIndex : lines.length;
      var text = lines.slice(from, to);
      if (categoryAbove[from] >= 0) text.unshift(lines[categoryAbove[from]]);
      var session = this.parseSession(text.join("\n"), start);
      var sessionProcessor = session.processor;
      sessions.push(newTimeLogSession(s, sessionProcessor ? sessionProcessor.getTimeLogMetadata() : {}, start,
          sessionProcessor ? sessionProcessor.timeReportSourceComments : [], start.lastKnownTimeZone));
    }
    return sessions;
  }

  // One session processed on its own; its problems become one "session-parsing" error here.
  parseSession(text, start) {
    var frontmatter = this.processor.frontmatter;
    try {
      return new ProcessedTimeSpendingLog(new TimeSpendingLog(text, start.lastKnownTimeZone, frontmatter));
    } catch (e) {
      if (!(e instanceof TimeSpendingLogProcessingErrorsEncounteredException)) throw e;
      var lead = this.processingErrors.length === 0 ?
          "Encountered a processing error which was only evident when detecting/parsing sessions individually: " :
          "Encountered a processing error when detecting/parsing sessions individually: ";
      this.addError("session-parsing", lead + e.message, {
        processingErrors: e.processedTimeSpendingLog.getProcessingErrors(),
        sessionStartMetadata: copyRowRecord(start),
      });
      return e.processedTimeSpendingLog;
    }
  }

  getProcessingErrors() {
    return this.processingErrors;
  }

  getTimeLogSessions() {
    return this.processor === null ? [] : this.processor.timeLogSessions;
  }

  // The report items of every session in order, each with its session's marker and zone.
  getTimeLogEntriesWithMetadata() {
    var entries = [];
    this.getTimeLogSessions().forEach(function (session) {
      var sessionMeta = { session_ref: session.start.dateRaw, tzFirst: session.tzFirst };
      session.timeReportSourceComments.forEach(function (item) {
        entries.push({
          gmtTimestamp: item.dateRaw.trim(),
          sessionMeta: sessionMeta,
          category: item.category,
          client: item.client,
          project: item.project,
          date: item.date,
          dateRaw: item.dateRaw,
          hours: item.hours,
          hoursRounded: item.hoursRounded,
          lineWithoutDate: item.lineWithoutDate,
          text: item.text,
          ts: item.ts,
          tz: item.tz,
        });
      });
    });
    return entries;
  }

  // Hours of the whole log's time report.
  calculateTotalReportedTime() {
    return this.processor === null ? 0 : this.processor.totalReportedHours();
  }
}

function newTimeLogSession(k, metadata, start, timeReportSourceComments, tzFirst) {
  return {
    k: k, metadata: metadata, start: start, timeReportSourceComments: timeReportSourceComments, tzFirst: tzFirst,
  };
}
