// Test support for the parser script, evaluated after it in whichever engine runs the tests.
// Arguments and results are text, so that every engine can call these the same way.

// Runs one case of time_log_script_cases.json, with the clock at `now` (seconds) unless the case
// sets its own, and gives back the fields of each step's output that the case lists.

function __runTimeLogCase(caseJson, now) {
  var testCase = JSON.parse(caseJson);
  TimeLogClock.nowSeconds = function () { return testCase.now !== undefined ? testCase.now : Number(now); };
  var parser = new TimeLogParser(testCase.zone !== undefined ? testCase.zone : "UTC");

  function run(step) {
    var args = step.args;
    if (step.call === "zone") {
      try {
        var zone = new DateTimeZone(args[0]);
        var rules = zone.getTimeZoneInfo();
        return { name: zone.getName(), offset: rules.offsetAt(args[1]) };
      } catch (e) {
        if (!(e instanceof InvalidDateTimeZoneException)) throw e;
        return { errorClass: e.name, message: e.message };
      }
    }
    if (step.call === "wallTime") {
      var m = /^(\d+)-(\d+)-(\d+) (\d+):(\d+):(\d+)$/.exec(args[1]);
      var fields = { year: +m[1], month: +m[2], day: +m[3], hour: +m[4], minute: +m[5], second: +m[6] };
      return DateTime.fromWall(fields, new DateTimeZone(args[0]).getTimeZoneInfo()).getTimestamp();
    }
    if (step.call === "localDate") return TimeLogClock.localDate();
    if (typeof parser[step.call] === "function") return parser[step.call].apply(parser, args);
    if (typeof globalThis[step.call] === "function") return globalThis[step.call].apply(null, args);
    throw new Error("No such call: " + step.call);
  }

  function pick(actual, expected) {
    if (Array.isArray(actual) && Array.isArray(expected)) {
      return actual.map(function (a, k) { return k < expected.length ? pick(a, expected[k]) : a; });
    }
    if (actual !== null && typeof actual === "object" && !Array.isArray(actual) &&
        expected !== null && typeof expected === "object" && !Array.isArray(expected)) {
      var out = {};
      Object.keys(expected).forEach(function (key) {
        out[key] = Object.prototype.hasOwnProperty.call(actual, key) ? pick(actual[key], expected[key]) : "<absent>";
      });
      return out;
    }
    return actual;
  }

  return JSON.stringify(testCase.steps.map(function (step) {
    var result = run(step);
    var output = {};
    if (result !== null && typeof result === "object" && !Array.isArray(result) && !(result instanceof DateTime)) {
      Object.keys(result).forEach(function (key) { output[key] = result[key]; });
    } else {
      output.value = result;
    }
    ["lastKnownTimeZone", "lastKnownDate", "lastParseLogCommentErrorMessage", "lastInterpretTsAndDateErrorMessage",
     "lastSetTsAndDateErrorMessage", "lastSetTsAndDateErrorClass", "lastUsedTimeZone"].forEach(function (key) {
      output[key] = parser[key];
    });
    return pick(JSON.parse(JSON.stringify(output)), step.expect);
  }));
}

// The UTC offsets of zone `name` at the instants of a comma-separated list, comma-separated.
function __zoneOffsets(name, instants) {
  var rules = new DateTimeZone(name).getTimeZoneInfo();
  return instants.split(",").map(function (t) { return rules.offsetAt(Number(t)); }).join(",");
}

// The instants in (from, to] at which zone `name` changes its offset, comma-separated.
function __zoneTransitions(name, from, to) {
  var rules = new DateTimeZone(name).getTimeZoneInfo();
  return rules.transitionsBetween(Number(from), Number(to)).map(function (t) { return t.at; }).join(",");
}

// Runs one case of time_log_parse_cases.json through __parseTimeLog with the clock at `now`:
// {got, want}, each with the result text and, when the case lists it, the main log's time-marked
// text as lines. The expected result is written here with the same serialiser, so the two texts
// compare byte for byte, key order included.
function __runTimeLogParseCase(caseJson, now) {
  var testCase = JSON.parse(caseJson);
  TimeLogClock.nowSeconds = function () { return Number(now); };
  var content = testCase.content.join("\n");
  var options = testCase.options !== undefined ? testCase.options : "{\"timezone\":\"UTC\"}";
  if (testCase.markingFailure !== undefined) {
    // The marking pass alone, on a text taken as already pre-processed.
    var marker = new TimeLogProcessor(JSON.parse(options).timezone, {}, "");
    var failure = null;
    try {
      marker.parsePreProcessedContents(content);
    } catch (e) {
      if (!(e instanceof TimeLogParsingException)) throw e;
      failure = { message: e.message, data: e.data };
    }
    return JSON.stringify({
      got: { failure: JSON.stringify(failure) },
      want: { failure: JSON.stringify(testCase.markingFailure) },
    });
  }
  var got = { result: __parseTimeLog(content, options) };
  var want = { result: JSON.stringify(testCase.result) };
  if (testCase.timeMarked !== undefined) {
    var zone = JSON.parse(options).timezone;
    var processed;
    try {
      processed = new ProcessedTimeSpendingLog(new TimeSpendingLog(content, zone === undefined ? "UTC" : zone));
    } catch (e) {
      if (!(e instanceof TimeSpendingLogProcessingErrorsEncounteredException)) throw e;
      processed = e.processedTimeSpendingLog;
    }
    got.timeMarked = processed.processor.contentsWithTimeMarkers.split("\n");
    want.timeMarked = testCase.timeMarked;
  }
  return JSON.stringify({ got: got, want: want });
}
