// Reading one line of a time log: time markers in their eleven forms, the zone each is read in,
// the date it is booked on, and written durations. One parser serves one pass over one log and
// carries the zone in force, the last date read and the diagnostics of the last marker.

var MARKER_YMD = "\\d{4}-\\d+-\\d+";
var MARKER_DMY = "[^\\s>]*-.*-\\d{4}";
var MARKER_HIS = "(?<time>\\d+:\\d+:\\d+)";
var MARKER_HI_APPROX = "(?<time>\\d+:(?:[^\\s\\-,:]*|ca|appr))";
var MARKER_H_DOT_I_APPROX = "(?<time>\\d+\\.(?:[^\\s\\-,:]*|ca|appr))";
var MARKER_OFFSET = "(?<zone>[+\\-]?\\d\\d:?\\d\\d)";

// White space as a JavaScript pattern's \\s reads it.
function isPatternSpace(c) {
  return c === 0x20 || (c >= 0x09 && c <= 0x0d) || c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) ||
      c === 0x2028 || c === 0x2029 || c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff;
}

function isDigitCode(c) {
  return c >= 0x30 && c <= 0x39;
}

// The day-month-year marker, MARKER_DMY + "\\s" + MARKER_HI_APPROX, found as that pattern's exec
// would find it (leftmost start, greedy parts) but in time linear in the text: the pattern
// itself backtracks through every pair of dashes, which takes minutes on a few kilobytes.
var dayMonthYearMarker = {
  exec: function (text) {
    var n = text.length;
    // digitsEnd[i]: the end of the run of ASCII digits that starts at i (i when there is none).
    var digitsEnd = new Int32Array(n + 1);
    digitsEnd[n] = n;
    for (var i = n - 1; i >= 0; i--) digitsEnd[i] = isDigitCode(text.charCodeAt(i)) ? digitsEnd[i + 1] : i;
    // "-", four digits, a blank, digits and ":" at q: where the pattern's tail can start.
    function tailAt(q) {
      if (text.charCodeAt(q) !== 0x2d || q + 6 >= n || digitsEnd[q + 1] < q + 5) return false;
      if (!isPatternSpace(text.charCodeAt(q + 5))) return false;
      var end = digitsEnd[q + 6];
      return end > q + 6 && end < n && text.charCodeAt(end) === 0x3a;
    }
    // lastTail[i]: the last tail start at or after i before the next line break (-1: none);
    // ".*" runs up to it and no further.
    var lastTail = new Int32Array(n + 1);
    lastTail[n] = -1;
    for (var j = n - 1; j >= 0; j--) {
      var c = text.charCodeAt(j);
      if (c === 0x0a || c === 0x0d || c === 0x2028 || c === 0x2029) lastTail[j] = -1;
      else lastTail[j] = lastTail[j + 1] >= 0 ? lastTail[j + 1] : (tailAt(j) ? j : -1);
    }
    // The leftmost start is the beginning of the first run of characters other than blanks and
    // ">" that holds a "-" followed by a tail; the greedy head ends at the last such "-" of it.
    var runStart = 0;
    for (var k = 0; k <= n; k++) {
      var code = k < n ? text.charCodeAt(k) : -1;
      if (k < n && !isPatternSpace(code) && code !== 0x3e) continue;
      var dash = -1;
      for (var p = k - 1; p >= runStart && dash < 0; p--) {
        if (text.charCodeAt(p) === 0x2d && p + 1 <= n && lastTail[p + 1] >= 0) dash = p;
      }
      if (dash >= 0) {
        var q = lastTail[dash + 1];
        var timeStart = q + 6;
        var colon = digitsEnd[timeStart];
        var end = colon + 1;
        while (end < n) {
          var t = text.charCodeAt(end);
          if (isPatternSpace(t) || t === 0x2d || t === 0x2c || t === 0x3a) break;
          end++;
        }
        var match = [text.slice(runStart, end)];
        match.index = runStart;
        match.input = text;
        match.groups = { time: text.slice(timeStart, end) };
        return match;
      }
      runStart = k + 1;
    }
    return null;
  },
};

// What a text holds of the characters that the marker forms need: a text is tried only against
// the forms whose needs it meets, which spares most lines most patterns.
var HOLDS_DASH = 1;
var HOLDS_COLON = 2;
var HOLDS_DOT = 4;
var HOLDS_T = 8;
var HOLDS_PARENTHESIS = 16;

function markerCharacters(text) {
  return (text.indexOf("-") >= 0 ? HOLDS_DASH : 0) | (text.indexOf(":") >= 0 ? HOLDS_COLON : 0) |
      (text.indexOf(".") >= 0 ? HOLDS_DOT : 0) | (text.indexOf("T") >= 0 ? HOLDS_T : 0) |
      (text.indexOf("(") >= 0 ? HOLDS_PARENTHESIS : 0);
}

var HOLDS_DATE_T_TIME = HOLDS_DASH | HOLDS_T | HOLDS_COLON;

// In the order they are tried; the first whose pattern occurs anywhere in a text wins. Each names
// the characters that every match of it holds.
var MARKER_FORMS = [
  [MARKER_YMD + "T" + MARKER_HIS + "(?<zone>Z)", "Y-m-d\\TH:i:s\\Z", HOLDS_DATE_T_TIME],
  [MARKER_YMD + "T" + MARKER_HIS + MARKER_OFFSET, "Y-m-d\\TH:i:sP", HOLDS_DATE_T_TIME],
  [MARKER_YMD + "T" + MARKER_HIS + "(?<zone>\\+UTC)", "Y-m-d\\TH:i:s\\Z", HOLDS_DATE_T_TIME],
  [MARKER_YMD + " \\(" + MARKER_OFFSET + "\\) " + MARKER_HI_APPROX, "Y-m-d \\(O\\) H:i",
    HOLDS_DASH | HOLDS_PARENTHESIS | HOLDS_COLON],
  [MARKER_YMD + "\\s" + MARKER_HI_APPROX, "Y-m-d H:i", HOLDS_DASH | HOLDS_COLON],
  [MARKER_YMD + ",\\s" + MARKER_HI_APPROX, "Y-m-d, H:i", HOLDS_DASH | HOLDS_COLON],
  [MARKER_YMD + "\\s" + MARKER_H_DOT_I_APPROX, "Y-m-d H.i", HOLDS_DASH | HOLDS_DOT],
  [MARKER_YMD + ",\\s" + MARKER_H_DOT_I_APPROX, "Y-m-d, H.i", HOLDS_DASH | HOLDS_DOT],
  [dayMonthYearMarker, "d-m-Y H:i", HOLDS_DASH | HOLDS_COLON],
  ["(?<time>\\d+:[^\\s\\-,:]+)", "H:i", HOLDS_COLON],
  ["(?<time>\\d+\\.[^\\s\\-,:]+)", "H.i", HOLDS_DOT],
].map(function (form) {
  // The detection log is shared by every detection of the form and frozen against changes.
  var foundLog = Object.freeze(["Found a supported timestamp ('" + form[1] + "')"]);
  var pattern = typeof form[0] === "string" ? new RegExp(form[0]) : form[0];
  return { pattern: pattern, format: form[1], foundLog: foundLog, needs: form[2] };
});

var DETECTION_FAILED_LOG = Object.freeze(["Did not find a supported timestamp"]);

var MARKER_UTC_FORMAT = "Y-m-d\\TH:i:s\\Z";

// Work until 06:00 UTC is booked on the day before.
var BOOKING_DAY_SHIFT_SECONDS = 6 * 3600;

// Markers further back than this are taken for misreadings.
var OLDEST_MARKER_AGE_SECONDS = 3153600000;

// `text` with every occurrence of each word removed, the words taken in order.
function removeWords(text, words) {
  for (var k = 0; k < words.length; k++) {
    if (text.indexOf(words[k]) >= 0) text = text.split(words[k]).join("");
  }
  return text;
}

// The patterns and lists of the per-line checks, made once: a literal in a function body is a
// new object on every call.
var HOLDS_A_DIGIT = /\d/;
var HOLDS_A_NUMBER_SIGN = /[\d.,]/;
var NUMBER_SIGNS = /[\d.,]+/;
var DECIMAL_MARKS = /[.,]/g;
var PLAIN_NUMBER = /^\s*([+-]?(\d+\.?\d*|\.\d+))?\s*$/;
var LOG_COMMENT_SEPARATORS = [",", " -", ": "];
var DURATION_UNITS = [["w", 604800], ["d", 86400], ["h", 3600], ["m", 60]];

class TimeLogParser extends LogParser {
  constructor(tzFirst) {
    super();
    this.lastKnownTimeZone = tzFirst === undefined ? "" : tzFirst;
    this.lastKnownDate = "";
    this.lastParseLogCommentErrorMessage = "";
    this.lastInterpretTsAndDateErrorMessage = "";
    this.lastSetTsAndDateErrorMessage = "";
    this.lastSetTsAndDateErrorClass = "";
    this.lastUsedTimeZone = "";
    this.sharedLastKnowns = undefined;
    this.resolvedZoneName = undefined;
    this.resolvedZone = undefined;
  }

  // The first marker form found in `text`: its format name and the matched texts, each false
  // when nothing was found.
  detectTimeStamp(text) {
    var result = {
      dateRawFormat: false,
      dateRaw: false,
      timeRaw: false,
      timeZoneRaw: false,
      log: DETECTION_FAILED_LOG,
      lastKnownsBeforeDetectTimeStamp: this.lastKnownsSnapshot(),
    };
    var holds = markerCharacters(text);
    for (var k = 0; k < MARKER_FORMS.length; k++) {
      if ((MARKER_FORMS[k].needs & holds) !== MARKER_FORMS[k].needs) continue;
      var m = MARKER_FORMS[k].pattern.exec(text);
      if (m === null) continue;
      result.dateRawFormat = MARKER_FORMS[k].format;
      result.dateRaw = m[0];
      result.timeRaw = m.groups.time;
      result.timeZoneRaw = m.groups.zone === undefined ? false : m.groups.zone;
      result.log = MARKER_FORMS[k].foundLog;
      return result;
    }
    return result;
  }

  // The last known date and zones as they stand, frozen; one object serves every detection
  // until one of them changes, since a long log records it for each of its rows.
  lastKnownsSnapshot() {
    var shared = this.sharedLastKnowns;
    if (shared === undefined || shared.lastKnownDate !== this.lastKnownDate ||
        shared.lastKnownTimeZone !== this.lastKnownTimeZone || shared.lastUsedTimeZone !== this.lastUsedTimeZone) {
      shared = Object.freeze({
        lastKnownDate: this.lastKnownDate,
        lastKnownTimeZone: this.lastKnownTimeZone,
        lastUsedTimeZone: this.lastUsedTimeZone,
      });
      this.sharedLastKnowns = shared;
    }
    return shared;
  }

  // The rules of a zone name, as DateTimeZone resolves them; the last name resolved is kept, since
  // most markers of a log are read in the same zone. Throws as DateTimeZone does.
  zoneRules(name) {
    if (this.resolvedZone === undefined || this.resolvedZoneName !== name) {
      this.resolvedZone = new DateTimeZone(name).getTimeZoneInfo();
      this.resolvedZoneName = name;
    }
    return this.resolvedZone;
  }

  // The reading of a text that is no usable marker, with the reason left in the diagnostics.
  rejectedMarker(message) {
    this.lastInterpretTsAndDateErrorMessage = message;
    return { ts: 0, date: false, datetime: false };
  }

  // Reads a marker text in a format: {ts, date, datetime}, with ts 0 and date false when the
  // text is no usable marker (the reason is left in the diagnostics).
  interpretTsAndDate(text, format) {
    if (format === false || format === undefined || typeof text !== "string") {
      return this.rejectedMarker("Found no timestamp to parse");
    }
    if (text.length > 50) return this.rejectedMarker("Invalidate strings that are clearly too large to be a timestamp");
    if (!HOLDS_A_DIGIT.test(text)) {
      return this.rejectedMarker("Invalidate strings that do not contain numbers, since they can not be a timestamp");
    }
    if (text.length < 8) {
      text = this.lastKnownDate + " " + text;
      format = "Y-m-d " + format;
    }
    text = removeWords(text, this.tokens().approx);
    text = text.trim();

    var withOffset = formatHasOffset(format);
    var fields;
    var zone;
    var fellBack = false;
    if (withOffset) {
      fields = readDateTimeFormat(format, text);
      if (fields !== null) zone = new DateTimeZone(DateTimeZone.offsetName(fields.offset)).getTimeZoneInfo();
    } else {
      var zoneName = format === MARKER_UTC_FORMAT ? "UTC" : this.lastKnownTimeZone;
      if (format === MARKER_UTC_FORMAT) text = text.split("+UTC").join("Z");
      try {
        zone = this.zoneRules(zoneName);
      } catch (e) {
        if (!(e instanceof InvalidDateTimeZoneException)) throw e;
        this.lastSetTsAndDateErrorClass = e.name;
        this.lastSetTsAndDateErrorMessage = e.message;
        zone = new DateTimeZone("UTC").getTimeZoneInfo();
        fellBack = true;
      }
      this.lastUsedTimeZone = zone.name;
      fields = readDateTimeFormat(format, text);
    }
    var datetime = fields === null ? null : DateTime.fromWall(fields, zone);
    if (datetime === null || datetime.getTimestamp() === 0) {
      return this.rejectedMarker("No successful date parsing for '" + text +
          "'. Maybe the dateRaw string did not exactly match formatToUse ('" + format + "')?");
    }
    if (withOffset) this.lastUsedTimeZone = zone.name;
    var ts = datetime.getTimestamp();
    if (ts < TimeLogClock.nowSeconds() - OLDEST_MARKER_AGE_SECONDS) {
      return this.rejectedMarker("Timestamp found was more than 100 years old, not reasonably correct");
    }
    this.lastKnownDate = datetime.wallDate();
    if (!fellBack && (withOffset || format === MARKER_UTC_FORMAT)) this.lastKnownTimeZone = zone.name;
    return { ts: ts, date: this.getBookingDate(ts), datetime: datetime };
  }

  // The UTC date of the instant six hours earlier, "YYYY-MM-DD".
  getBookingDate(ts) {
    return civilDateText(ts - BOOKING_DAY_SHIFT_SECONDS);
  }

  // Splits a line into its marker and the rest, trying the separators ",", " -" and ": " in
  // turn, each also with the candidate extended through its second occurrence.
  parseLogComment(line) {
    var separators = LOG_COMMENT_SEPARATORS;
    var attempt = null;
    for (var k = 0; k < separators.length; k++) {
      var separator = separators[k];
      var first = line.indexOf(separator);
      if (first < 0) {
        attempt = this.checkLogCommentCandidate(line, "");
      } else {
        attempt = this.checkLogCommentCandidate(line.slice(0, first), line.slice(first + separator.length));
        if (attempt.date) return attempt;
        var second = line.indexOf(separator, first + separator.length);
        if (second >= 0) {
          attempt = this.checkLogCommentCandidate(line.slice(0, second), line.slice(second + separator.length));
        }
      }
      if (attempt.date) return attempt;
    }
    attempt.notTheFirstRowOfALogComment = true;
    return attempt;
  }

  checkLogCommentCandidate(candidate, lineWithoutDate) {
    this.lastParseLogCommentErrorMessage = "";
    this.lastInterpretTsAndDateErrorMessage = "";
    this.lastSetTsAndDateErrorMessage = "";
    this.lastSetTsAndDateErrorClass = "";
    var result = {
      ts: 0,
      date: false,
      datetime: false,
      dateRaw: candidate,
      lineWithoutDate: lineWithoutDate,
      notTheFirstRowOfALogComment: false,
      parseLogCommentDetectTimeStampMetadata: null,
    };
    if (!HOLDS_A_NUMBER_SIGN.test(candidate)) {
      this.lastParseLogCommentErrorMessage = "Invalidate lines without any number or comma or period at all";
      return result;
    }
    if (lineWithoutDate.trim() === "" &&
        NUMBER_SIGNS.exec(candidate)[0].replace(DECIMAL_MARKS, "") === candidate.trim().replace(DECIMAL_MARKS, "")) {
      this.lastParseLogCommentErrorMessage = "Invalidate pure numbers (including those with fractional parts) " +
          "if there is no comment on the other side - probably not a real log comment";
      return result;
    }
    var detected = this.detectTimeStamp(candidate);
    result.parseLogCommentDetectTimeStampMetadata = detected;
    var read = this.interpretTsAndDate(candidate, detected.dateRawFormat);
    result.ts = read.ts;
    result.date = read.date;
    result.datetime = read.datetime;
    return result;
  }

  // Seconds since the previous time-marked row; 0 when there is none or it has no instant.
  durationFromLast(ts, rowsHandled, rows) {
    if (rowsHandled === 0) return 0;
    var previous = rows[rowsHandled - 1];
    if (!previous || !previous.ts) return 0;
    return ts - previous.ts;
  }

  // "1d1h0min": weeks, days, hours and minutes from the first unit that is at least 1.
  secondsToDuration(seconds) {
    var units = [
      [seconds / 604800, "w"],
      [(seconds / 86400) % 7, "d"],
      [(seconds / 3600) % 24, "h"],
      [(seconds / 60) % 60, "min"],
    ];
    var out = "";
    for (var k = 0; k < units.length; k++) {
      var unit = units[k];
      if (out !== "" || unit[0] >= 1 || k === units.length - 1) out += Math.floor(unit[0]) + unit[1];
    }
    return out;
  }

  // Minutes of a written duration ("1h30min" gives 90); NaN when a piece is not a number.
  durationToMinutes(text) {
    var units = DURATION_UNITS;
    var seconds = 0;
    for (var k = 0; k < units.length; k++) {
      var letter = units[k][0];
      var at = text.indexOf(letter);
      if (at < 0) continue;
      var number = text.slice(0, at);
      if (!PLAIN_NUMBER.test(number)) return NaN;
      seconds += (number.trim() === "" ? 0 : Number(number)) * units[k][1];
      var next = text.indexOf(letter, at + 1);
      text = next < 0 ? text.slice(at + 1) : text.slice(at + 1, next);
      if (letter === "m") text = text.split("in").join("");
    }
    return seconds / 60;
  }

  // A written duration at the start of `text` ("1h30min", "45min", "2h"): {text, seconds}, or
  // null. Absent or empty numbers count 0.
  readWrittenDuration(text) {
    var m = /^(?:(\d*)h(\d*)min|(\d*)min|(\d*)h)/.exec(text);
    if (m === null) return null;
    var hours = Number(m[1] || m[4] || 0);
    var minutes = Number(m[2] || m[3] || 0);
    return { text: m[0], seconds: hours * 3600 + minutes * 60 };
  }
}
