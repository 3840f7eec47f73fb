// The POSIX TZ rules that the zone table carries ("CET-1CEST,M3.5.0,M10.5.0/3"): a zone's clock
// after its last listed transition. Offsets here are seconds east of UTC.

function parsePosixTzRule(text) {
  var at = 0;
  function fail() {
    throw new Error("Malformed time-zone rule \"" + text + "\"");
  }
  function name() {
    var m = /^(<[^>]*>|[A-Za-z]+)/.exec(text.slice(at));
    if (!m) return null;
    at += m[0].length;
    return m[0];
  }
  function clock(signed) {
    var m = /^([+-])?(\d{1,3})(?::(\d{1,2})(?::(\d{1,2}))?)?/.exec(text.slice(at));
    if (!m || (m[1] && !signed)) return null;
    at += m[0].length;
    var seconds = Number(m[2]) * 3600 + Number(m[3] || 0) * 60 + Number(m[4] || 0);
    return m[1] === "-" ? -seconds : seconds;
  }
  function day() {
    var m = /^(?:J(\d{1,3})|(\d{1,3})|M(\d{1,2})\.(\d)\.(\d))/.exec(text.slice(at));
    if (!m) fail();
    at += m[0].length;
    var when = { julian: m[1] !== undefined ? Number(m[1]) : null,
                 zeroBased: m[2] !== undefined ? Number(m[2]) : null,
                 month: Number(m[3]), week: Number(m[4]), weekday: Number(m[5]), time: 7200 };
    if (text.charAt(at) === "/") {
      at += 1;
      when.time = clock(true);
      if (when.time === null) fail();
    }
    return when;
  }

  if (text === "") return null;
  if (name() === null) fail();
  var std = clock(true);
  if (std === null) fail();
  var rule = { std: -std, dst: null, start: null, end: null };
  if (at === text.length) return rule;
  if (name() === null) fail();
  rule.dst = rule.std + 3600;
  if (at < text.length && text.charAt(at) !== ",") {
    var dst = clock(true);
    if (dst === null) fail();
    rule.dst = -dst;
  }
  if (text.charAt(at) !== ",") fail();
  at += 1;
  rule.start = day();
  if (text.charAt(at) !== ",") fail();
  at += 1;
  rule.end = day();
  if (at !== text.length) fail();
  return rule;
}

// Day count of a rule's day in a year.
function posixRuleDay(when, year) {
  if (when.julian !== null) {
    var jday = when.julian - 1 + (isLeapYear(year) && when.julian >= 60 ? 1 : 0);
    return daysFromCivil(year, 1, 1) + jday;
  }
  if (when.zeroBased !== null) return daysFromCivil(year, 1, 1) + when.zeroBased;
  var first = daysFromCivil(year, when.month, 1);
  var dayOfMonth = 1 + ((when.weekday - weekdayFromDays(first) + 7) % 7) + (when.week - 1) * 7;
  while (dayOfMonth > daysInMonth(year, when.month)) dayOfMonth -= 7;
  return first + dayOfMonth - 1;
}

// The rule's two clock changes in a year, in time order: [{at, offset}, ...].
function posixRuleTransitions(rule, year) {
  if (rule.start === null) return [];
  var start = posixRuleDay(rule.start, year) * 86400 + rule.start.time - rule.std;
  var end = posixRuleDay(rule.end, year) * 86400 + rule.end.time - rule.dst;
  var list = [{ at: start, offset: rule.dst }, { at: end, offset: rule.std }];
  if (end < start) list.reverse();
  return list;
}

function posixRuleOffsetAt(rule, seconds) {
  if (rule.start === null) return rule.std;
  var year = civilFieldsFromSeconds(seconds).year;
  var offset = rule.std;
  var best = -Infinity;
  for (var y = year - 1; y <= year + 1; y++) {
    posixRuleTransitions(rule, y).forEach(function (t) {
      if (t.at <= seconds && t.at >= best) {
        best = t.at;
        offset = t.offset;
      }
    });
  }
  return offset;
}
