// The parse result of one log: its entries, totals, errors and status.

// {success, entries, metadata, errors, errorCount, status} of `content`, read in the zone that
// `options.timezone` names ("UTC" without the key). Problems of the log come back as errors;
// only a fault of the script itself becomes the one error "unexpected-error".
function parseTimeLog(content, options) {
  var result = {
    success: false,
    entries: [],
    metadata: { totalHours: 0, sessionCount: 0, processedLines: 0 },
    errors: [],
    errorCount: 0,
    status: "Failed",
  };
  var hasZone = options !== null && typeof options === "object" &&
      Object.prototype.hasOwnProperty.call(options, "timezone");
  var processed;
  try {
    processed = new ProcessedTimeSpendingLog(new TimeSpendingLog(content, hasZone ? options.timezone : "UTC"));
  } catch (e) {
    if (!(e instanceof TimeSpendingLogProcessingErrorsEncounteredException)) return failedUnexpectedly(result, e);
    processed = e.processedTimeSpendingLog;
    result.errors = processed.getProcessingErrors().map(function (error) {
      return { ref: error.ref || "unknown", message: error.message || "Unknown error", data: error.data };
    });
    result.errorCount = result.errors.length;
  }
  try {
    result.entries = processed.getTimeLogEntriesWithMetadata();
    result.metadata = parseMetadataOf(processed);
    result.success = result.errorCount === 0 || result.entries.length > 0;
    result.status = result.errorCount === 0 ? "OK" : result.entries.length > 0 ? "Warnings" : "Failed";
  } catch (e) {
    return failedUnexpectedly(result, e);
  }
  return result;
}

function failedUnexpectedly(result, e) {
  var message = e !== null && typeof e === "object" && e.message ? e.message : String(e);
  result.errors = [{ ref: "unexpected-error", message: message }];
  result.errorCount = 1;
  result.success = false;
  result.status = "Failed";
  return result;
}

// "2024-01-15T09:00:00.000Z" of an instant.
function isoUtcMilliseconds(ts) {
  return formatUtcInstant(ts, true).replace(" ", "T") + ".000Z";
}

// Totals of the whole log, with its first and last instant, lead time and name when it has at
// least two rows.
function parseMetadataOf(processed) {
  var processor = processed.processor;
  var summary = processor === null ? {} : processor.getTimeLogMetadata();
  var metadata = {
    totalHours: processed.calculateTotalReportedTime(),
    sessionCount: processed.getTimeLogSessions().length,
    processedLines: processor === null ? 0 : processor.rowsWithTimeMarkers.length,
  };
  if (summary.startTs) metadata.oldestTimestamp = isoUtcMilliseconds(summary.startTs);
  if (summary.lastTs) metadata.mostRecentTimestamp = isoUtcMilliseconds(summary.lastTs);
  if (summary.hoursLeadTime !== undefined) metadata.leadTimeHours = summary.hoursLeadTime;
  if (summary.name !== undefined) metadata.name = summary.name;
  return metadata;
}
