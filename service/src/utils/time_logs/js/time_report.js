// The time report: reads a time-marked text back into report items (the future entries of the
// parse result) and the hours per category on each booking date; and the summary of the rows.

// The client, project and category a category tag names: "client/project: category",
// "client/project" (the frontmatter's default category) or a bare category. Absent values are
// undefined.
function parseCategoryTag(tag, frontmatter) {
  var slash = tag.indexOf("/");
  var colon = tag.indexOf(":");
  if (slash < 0) return { client: frontmatter.client, project: frontmatter.project, category: tag };
  var head = colon >= 0 && slash < colon ? tag.slice(0, colon) : tag;
  var parts = head.split("/");
  var project = parts[1].trim();
  var category = head === tag ? "" : tag.slice(colon + 1).trim();
  return {
    client: parts[0].trim(),
    project: project === "" ? undefined : project,
    category: category === "" ? frontmatter.default_category : category,
  };
}

TimeLogProcessor.prototype.generateTimeReport = function (contentsWithTimeMarkers) {
  var parser = this.parser;
  parser.lastKnownTimeZone = this.tzFirst;
  var category = "Unspecified";
  var client = this.frontmatter.client;
  var project = this.frontmatter.project;
  var oldest = TimeLogClock.nowSeconds() - OLDEST_MARKER_AGE_SECONDS;
  var lines = contentsWithTimeMarkers.split("\n");
  for (var k = 0; k < lines.length; k++) {
    var line = lines[k];
    var trimmed = line.trim();
    if (trimmed === "") continue;
    if (trimmed.startsWith(".::")) {
      var tag = parseCategoryTag(trimmed.split(".::").join("").trim(), this.frontmatter);
      if (tag.category) category = tag.category;
      if (tag.client !== undefined) client = tag.client;
      if (tag.project !== undefined) project = tag.project;
      continue;
    }
    if (category === "Ignored") continue;
    var comma = line.indexOf(",");
    var dateRaw = comma < 0 ? line : line.slice(0, comma);
    var lineWithoutDate = comma < 0 ? "" : line.slice(comma + 1);
    var zoneInForce = parser.lastKnownTimeZone;
    parser.lastKnownTimeZone = "UTC";
    var detected = parser.detectTimeStamp(dateRaw);
    var read = parser.interpretTsAndDate(dateRaw, detected.dateRawFormat);
    parser.lastKnownTimeZone = zoneInForce;
    var bar = line.indexOf(" | ");
    if (parser.isProbableStartStopLine(bar < 0 ? line : line.slice(0, bar))) continue;
    var minAt = lineWithoutDate.indexOf("min");
    var minutes = NaN;
    if (read.date && minAt >= 0 && read.ts >= oldest) {
      var duration = removeWords(lineWithoutDate.slice(0, minAt), parser.tokens().approx);
      minutes = parser.durationToMinutes(duration.trim() + "min");
    }
    if (Number.isNaN(minutes)) {
      this.notParsedTimeReport.push(line);
      continue;
    }
    var hours = minutes / 60;
    var text = lineWithoutDate.slice(minAt + 3);
    var day = this.timeReportData[read.date] || (this.timeReportData[read.date] = Object.create(null));
    day[category] = (day[category] || 0) + hours;
    this.timeReportSourceComments.push({
      category: category,
      client: client,
      project: project,
      date: read.date,
      dateRaw: dateRaw,
      hours: hours,
      hoursRounded: roundHours(hours),
      lineWithoutDate: lineWithoutDate,
      text: text === "" ? "<empty log item>" : text,
      ts: read.ts,
      tz: this.tzFirst,
    });
  }
  return this.timeReportData;
};

// The sum of the hours of every category on every booking date.
TimeLogProcessor.prototype.totalReportedHours = function () {
  var total = 0;
  for (var date in this.timeReportData) {
    for (var category in this.timeReportData[date]) total += this.timeReportData[date][category];
  }
  return total;
};

// The summary of the rows: {} without a time-marked text, an `error` with fewer than two rows,
// else the first and last instant, the first row's marker and the hours between them.
TimeLogProcessor.prototype.getTimeLogMetadata = function () {
  if (this.contentsWithTimeMarkers === "") return {};
  var rows = this.rowsWithTimeMarkers;
  if (rows.length === 0) return { error: "No time markers in log" };
  if (rows.length === 1) return { error: "Not enough time markers in log" };
  var startTs = rows[0].ts;
  var lastTs = rows[rows.length - 1].ts;
  var hoursLeadTime = roundHours((lastTs - startTs) / 3600);
  return { startTs: startTs, name: rows[0].dateRaw, lastTs: lastTs, hoursLeadTime: hoursLeadTime };
};
