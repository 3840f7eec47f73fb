// Instants shown in a zone, and the reading of date-time texts by format names in which "Y" is
// the year, "m" month, "d" day, "H" hours, "i" minutes, "s" seconds, "P" and "O" a UTC offset,
// and a backslash makes the next character literal.

class DateTime {
  // `zone` is the ZoneRules the instant is shown in.
  constructor(ts, zone) {
    this.ts = ts;
    this.zone = zone;
  }

  // The instant at which `zone`'s clock shows the wall time of `fields`.
  static fromWall(fields, zone) {
    var local = daysFromCivil(fields.year, fields.month, fields.day) * 86400 +
        fields.hour * 3600 + fields.minute * 60 + fields.second;
    return new DateTime(zone.localToInstant(local), zone);
  }

  getTimestamp() {
    return this.ts;
  }

  getTimezoneName() {
    return this.zone.name;
  }

  getOffset() {
    return this.zone.offsetAt(this.ts);
  }

  // The wall time in this zone, by a format of the letters above.
  format(format) {
    var offset = this.getOffset();
    var f = civilFieldsFromSeconds(this.ts + offset);
    var out = "";
    for (var k = 0; k < format.length; k++) {
      var c = format.charAt(k);
      if (c === "\\") {
        k += 1;
        out += format.charAt(k);
      } else if (c === "Y") out += padNumber(f.year, 4);
      else if (c === "m") out += padNumber(f.month, 2);
      else if (c === "d") out += padNumber(f.day, 2);
      else if (c === "H") out += padNumber(f.hour, 2);
      else if (c === "i") out += padNumber(f.minute, 2);
      else if (c === "s") out += padNumber(f.second, 2);
      else if (c === "P" || c === "O") out += DateTimeZone.offsetName(offset);
      else out += c;
    }
    return out;
  }

  // The wall date in this zone, "YYYY-MM-DD": format("Y-m-d") without reading a format.
  wallDate() {
    return civilDateText(this.ts + this.getOffset());
  }

  toJSON() {
    return this.format("Y-m-d\\TH:i:sP");
  }
}

function dateTimeFormatTokens(format) {
  var tokens = [];
  for (var k = 0; k < format.length; k++) {
    var c = format.charAt(k);
    if (c === "\\") {
      k += 1;
      tokens.push({ literal: format.charAt(k) });
    } else if ("YmdHisPO".indexOf(c) >= 0) {
      tokens.push({ field: c });
    } else {
      tokens.push({ literal: c });
    }
  }
  return tokens;
}

var DATE_TIME_FIELD_NAMES = { Y: "year", m: "month", d: "day", H: "hour", i: "minute", s: "second" };

// Formats read so far, each taken apart once: its tokens, whether it holds an offset letter and,
// without one, the pattern that reads it whole. No prototype, so a format is a plain key.
var compiledDateTimeFormats = Object.create(null);

function compileDateTimeFormat(format) {
  var compiled = compiledDateTimeFormats[format];
  if (compiled !== undefined) return compiled;
  var tokens = dateTimeFormatTokens(format);
  var withOffset = tokens.some(function (t) { return t.field === "P" || t.field === "O"; });
  var pattern = "^";
  var order = [];
  tokens.forEach(function (t) {
    if (t.literal !== undefined) {
      pattern += t.literal.replace(/[\\^$.*+?()[\]{}|\/-]/g, "\\$&");
    } else {
      pattern += t.field === "Y" ? "(\\d{1,4})" : "(\\d{1,2})";
      order.push(DATE_TIME_FIELD_NAMES[t.field]);
    }
  });
  compiled = { tokens: tokens, withOffset: withOffset, whole: new RegExp(pattern + "\\s*$"), order: order };
  compiledDateTimeFormats[format] = compiled;
  return compiled;
}

// Whether a format holds an offset letter ("P" or "O").
function formatHasOffset(format) {
  return compileDateTimeFormat(format).withOffset;
}

// Reads `text` in `format`: {year, month, day, hour, minute, second, offset} with `offset` in
// seconds east of UTC (null when the format has none) and a missing date taken from the local
// clock; null when the text does not fit the format or names a date or time that does not exist.
//
// Without an offset letter the whole text must fit, up to trailing white space, with years of
// one to four digits and other fields of one or two. With one, the text is read field by field
// from its start (four-digit years, two-digit fields, an offset with its sign) and the rest of
// it is ignored.
function readDateTimeFormat(format, text) {
  var compiled = compileDateTimeFormat(format);
  var tokens = compiled.tokens;
  var withOffset = compiled.withOffset;
  var values = {};
  var offset = null;
  if (withOffset) {
    var at = 0;
    for (var k = 0; k < tokens.length; k++) {
      var t = tokens[k];
      var rest = text.slice(at);
      var m;
      if (t.literal !== undefined) {
        if (rest.charAt(0) !== t.literal) return null;
        at += 1;
      } else if (t.field === "P" || t.field === "O") {
        m = /^([+-])(\d\d):?(\d\d)/.exec(rest);
        if (!m) return null;
        offset = (m[1] === "-" ? -1 : 1) * (Number(m[2]) * 3600 + Number(m[3]) * 60);
        at += m[0].length;
      } else {
        m = (t.field === "Y" ? /^\d{4}/ : /^\d\d/).exec(rest);
        if (!m) return null;
        values[DATE_TIME_FIELD_NAMES[t.field]] = Number(m[0]);
        at += m[0].length;
      }
    }
  } else {
    var match = compiled.whole.exec(text);
    if (!match) return null;
    for (var n = 0; n < compiled.order.length; n++) values[compiled.order[n]] = Number(match[n + 1]);
  }
  if (values.year === undefined && values.month === undefined && values.day === undefined) {
    var today = /^(\d+)-(\d+)-(\d+)$/.exec(TimeLogClock.localDate());
    values.year = Number(today[1]);
    values.month = Number(today[2]);
    values.day = Number(today[3]);
  }
  var fields = {
    year: values.year, month: values.month, day: values.day,
    hour: values.hour || 0, minute: values.minute || 0, second: values.second || 0, offset: offset,
  };
  if (fields.year === undefined || fields.month === undefined || fields.day === undefined) return null;
  if (fields.month < 1 || fields.month > 12) return null;
  if (fields.day < 1 || fields.day > daysInMonth(fields.year, fields.month)) return null;
  if (fields.hour > 23 || fields.minute > 59 || fields.second > 59) return null;
  return fields;
}
