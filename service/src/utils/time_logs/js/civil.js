// Calendar arithmetic on the proleptic Gregorian calendar, independent of any engine's local
// time: days count from 1970-01-01, seconds are whole seconds on the UTC time line.

function isLeapYear(year) {
  return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
}

// Days of each month of a common year, made once: every date read is checked against them.
var DAYS_IN_MONTHS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

function daysInMonth(year, month) {
  if (month === 2) return isLeapYear(year) ? 29 : 28;
  return DAYS_IN_MONTHS[month - 1];
}

function daysFromCivil(year, month, day) {
  var y = month <= 2 ? year - 1 : year;
  var era = Math.floor(y / 400);
  var yoe = y - era * 400;
  var doy = Math.floor((153 * (month + (month > 2 ? -3 : 9)) + 2) / 5) + day - 1;
  var doe = yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy;
  return era * 146097 + doe - 719468;
}

// [year, month, day] of a day count.
function civilFromDays(days) {
  var z = days + 719468;
  var era = Math.floor(z / 146097);
  var doe = z - era * 146097;
  var yoe = Math.floor((doe - Math.floor(doe / 1460) + Math.floor(doe / 36524) - Math.floor(doe / 146096)) / 365);
  var doy = doe - (365 * yoe + Math.floor(yoe / 4) - Math.floor(yoe / 100));
  var mp = Math.floor((5 * doy + 2) / 153);
  var day = doy - Math.floor((153 * mp + 2) / 5) + 1;
  var month = mp < 10 ? mp + 3 : mp - 9;
  return [yoe + era * 400 + (month <= 2 ? 1 : 0), month, day];
}

// 0 = Sunday .. 6 = Saturday.
function weekdayFromDays(days) {
  return ((days % 7) + 11) % 7;
}

// "00" to "99", made once: dates and times are written for every row of a log.
var TWO_DIGIT_NUMBERS = (function () {
  var texts = [];
  for (var n = 0; n < 100; n++) texts.push((n < 10 ? "0" : "") + n);
  return texts;
})();

function padNumber(value, width) {
  if (width === 2 && value >= 0 && value < 100 && value === Math.floor(value)) return TWO_DIGIT_NUMBERS[value];
  var text = String(Math.abs(value));
  while (text.length < width) text = "0" + text;
  return (value < 0 ? "-" : "") + text;
}

// The day count last turned into a date, with its [year, month, day] and "YYYY-MM-DD": the
// instants of a log come in order, so nearly all of them fall on the day of the one before.
var lastCivilDay = { days: NaN, ymd: [NaN, NaN, NaN], text: "" };

function civilDay(days) {
  if (days !== lastCivilDay.days) {
    var ymd = civilFromDays(days);
    var text = padNumber(ymd[0], 4) + "-" + padNumber(ymd[1], 2) + "-" + padNumber(ymd[2], 2);
    lastCivilDay = { days: days, ymd: ymd, text: text };
  }
  return lastCivilDay;
}

// "YYYY-MM-DD" of a count of seconds read as if it were UTC.
function civilDateText(seconds) {
  return civilDay(Math.floor(seconds / 86400)).text;
}

// The wall clock fields of a count of seconds read as if it were UTC.
function civilFieldsFromSeconds(seconds) {
  var days = Math.floor(seconds / 86400);
  var rest = seconds - days * 86400;
  var ymd = civilDay(days).ymd;
  return {
    year: ymd[0], month: ymd[1], day: ymd[2],
    hour: Math.floor(rest / 3600), minute: Math.floor((rest % 3600) / 60), second: rest % 60,
  };
}
