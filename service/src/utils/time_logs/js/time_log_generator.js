// Test support: varied time logs from a seed, so that two engines can parse the same logs and
// their result texts be compared. Evaluated after the parser script.

// A generator of numbers in [0, 1) from a 32-bit seed (mulberry32).
function __seededRandom(seed) {
  var state = seed >>> 0;
  return function () {
    state = (state + 0x6d2b79f5) >>> 0;
    var t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// One log: {content, options}. Most lines are well formed; the rest try the rules' corners.
function __generateTimeLog(random) {
  var pick = function (list) { return list[Math.floor(random() * list.length)]; };
  var chance = function (p) { return random() < p; };
  var two = function (n) { return (n < 10 ? "0" : "") + n; };
  var lines = [];
  // Wall-clock minutes since 2023-12-31 00:00 of the zone in force; dates stay within 2024.
  var at = Math.floor(random() * 300) * 1440 + 360 + Math.floor(random() * 600);
  var date = function (minutes) {
    var f = civilFieldsFromSeconds(daysFromCivil(2023, 12, 31) * 86400 + minutes * 60);
    return { ymd: f.year + "-" + two(f.month) + "-" + two(f.day), dmy: two(f.day) + "-" + two(f.month) + "-" + f.year,
      hm: two(f.hour) + ":" + two(f.minute), dot: f.hour + "." + two(f.minute) };
  };
  var marker = function (minutes) {
    var d = date(minutes);
    return pick([d.hm, d.hm, d.hm, d.hm, d.dot, d.ymd + " " + d.hm, d.ymd + ", " + d.hm, d.dmy + " " + d.hm,
      d.ymd + "T" + d.hm + ":00Z", d.ymd + "T" + d.hm + ":00+02:00", d.ymd + " (+01:00) " + d.hm, d.hm + "ca",
      d.ymd + " " + d.dot, d.ymd + "T" + d.hm + ":00+UTC"]);
  };
  var texts = ["did X", "reviewed the budget, twice", "call with Ann - 20min", "fixed #12 bug",
    "caf\u00e9 notes \ud83d\ude00", "{!} to check", "min max", "Ignored", "worked: on a, b", " | piped",
    "apprentice talk", "wrote 2024-01-15 memo"];
  var entry = function () {
    var text = pick(texts);
    var separator = pick([", ", ", ", ", ", ",", " - ", ": "]);
    var duration = chance(0.1) ? pick(["1h30min ", "45min ", "ca 20min ", "2h "]) : "";
    return marker(at) + separator + duration + text + (chance(0.1) ? " # note" : "");
  };
  if (chance(0.2)) {
    lines.push("---", "client: " + pick(["acme", "\"home\"", ""]), "project: 'web'",
        "default_category: " + pick(["dev", ""]), "---");
  }
  if (chance(0.15)) lines.push(pick(["# plans for the day", "#", "# to do: 10:00, call"]));
  if (chance(0.03)) lines.push("worked on things");
  var sessions = 1 + Math.floor(random() * 4);
  for (var s = 0; s < sessions; s++) {
    if (chance(0.3)) {
      lines.push(pick([".:: dev", ".:: acme/web: dev", ".:: acme/app", ".:: Ignored", ".:: beta/: ops", ".:: review"]));
    }
    if (chance(0.2)) {
      lines.push(pick(["|tz:Europe/Helsinki", "|tz:+05:30", "|tz:America/New_York", "|tz: Europe/Helsinki",
        "|tz:Mars/Base", "|tz:Orlando", "|tz:UTC", "|tz:GMT-6"]));
    }
    var d = date(at);
    var start = chance(0.7) ? "start " + d.ymd + " " + d.hm :
        pick(["start " + d.hm, "start " + d.ymd + "T" + d.hm + ":00Z", "start " + d.ymd + " " + d.hm + " # morning",
          "computed", "computed", "none", "start 2024-02-30 10:00"]);
    if (start === "computed") {
      at += 30 + Math.floor(random() * 90);
      var written = pick(["1h", "30min", "1h15min", "ca 45min"]);
      lines.push(date(at).ymd + " " + date(at).hm + ", " + written + " " + pick(texts));
    } else if (start !== "none") {
      lines.push(start);
    }
    var rows = 1 + Math.floor(random() * 12);
    for (var r = 0; r < rows; r++) {
      var step = pick([15, 30, 45, 60, 90, 5, 0, -30, 1500, 120]);
      at += step;
      var kind = random();
      if (kind < 0.62) {
        lines.push(entry());
      } else if (kind < 0.7) {
        lines.push(pick(["pause 15min", "pause 1h10min", "paus 5min", "pause min", "pause ca 20min"]));
      } else if (kind < 0.78) {
        var back = date(at);
        at += 20;
        lines.push(pick(["pause->" + date(at).hm, "pause " + back.hm + "->" + date(at).hm, "pause -> " + date(at).hm,
          "paus->" + date(at).hm, "pause ca " + back.hm + " -> " + date(at).hm]));
      } else if (kind < 0.82) {
        lines.push(pick(["pause->", "paus->"]));
      } else if (kind < 0.86) {
        lines.push(pick(["stop " + date(at).hm, "stop->" + date(at).hm, "start->" + date(at).hm]));
      } else if (kind < 0.94) {
        lines.push(pick(["more notes on it", "# a comment", "* commit abc", "10:30 did X", "", "  ", "12.5",
          "- a bullet"]));
      } else {
        lines.push(pick([".:: dev", ".:: Ignored", "|tz:Europe/Berlin", "#endts", "start " + date(at).hm]));
      }
    }
    at += pick([60, 120, 600, 1440]);
  }
  var newline = pick(["\n", "\n", "\n", "\r\n", "\r"]);
  var content = lines.join(newline);
  if (chance(0.1)) content = content.split(" ").join(chance(0.5) ? "\u00a0" : " ");
  if (chance(0.02)) content = "";
  var options = chance(0.03) ? "{\"timezone\":\"\"}" : pick(["{\"timezone\":\"UTC\"}", "{\"timezone\":\"UTC\"}",
    "{\"timezone\":\"Europe/Berlin\"}", "{\"timezone\":\"America/New_York\"}", "{}", "{\"timezone\":\"+03:00\"}"]);
  return { content: content, options: options };
}

// [options, content, result text] of `count` generated logs, as JSON text, with the clock at
// `now` (seconds).
function __generatedTimeLogResults(seed, count, now) {
  TimeLogClock.nowSeconds = function () { return Number(now); };
  var random = __seededRandom(Number(seed));
  var out = [];
  for (var k = 0; k < Number(count); k++) {
    var log = __generateTimeLog(random);
    out.push([log.options, log.content, __parseTimeLog(log.content, log.options)]);
  }
  return JSON.stringify(out);
}
