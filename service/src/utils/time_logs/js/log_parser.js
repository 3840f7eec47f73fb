// The vocabulary of a log and the line kinds that only need words, not times.

// Words, case-sensitive. Pause, start and start-stop words are matched at the start of a trimmed
// line in this order; approx words are removed wherever they stand in a marker. Shared by every
// parser and never changed.
var LOG_PARSER_TOKENS = Object.freeze({
  approx: Object.freeze(["ca", "appr"]),
  pause: Object.freeze(["pause", "paus"]),
  start: Object.freeze(["start"]),
  startStop: Object.freeze(["start", "stop"]),
});

// The marks that open a line of a commit log.
var COMMIT_LOG_LINE_MARKS = ["+ ", "* ", "^ ", "! "];

// The groups whose words open a start, stop or pause line.
var START_STOP_GROUPS = ["pause", "startStop"];

class LogParser {
  tokens() {
    return LOG_PARSER_TOKENS;
  }

  // The first word of `group` that, followed by `suffix`, begins the trimmed text; false if none.
  startsWithOptionallySuffixedToken(text, group, suffix) {
    var trimmed = text.trim();
    var words = this.tokens()[group];
    for (var k = 0; k < words.length; k++) {
      // The word, then the suffix right after it, without a joined text to compare.
      if (trimmed.startsWith(words[k]) && trimmed.startsWith(suffix, words[k].length)) return words[k];
    }
    return false;
  }

  isProbableCommitLogLine(line) {
    var trimmed = line.trim();
    for (var k = 0; k < COMMIT_LOG_LINE_MARKS.length; k++) {
      if (trimmed.startsWith(COMMIT_LOG_LINE_MARKS[k])) return true;
    }
    return false;
  }

  isProbableStartStopLine(line) {
    var trimmed = line.trim();
    var worded = false;
    for (var g = 0; g < START_STOP_GROUPS.length && !worded; g++) {
      worded = this.startsWithOptionallySuffixedToken(trimmed, START_STOP_GROUPS[g], " ") !== false ||
          this.startsWithOptionallySuffixedToken(trimmed, START_STOP_GROUPS[g], "->") !== false;
    }
    return worded && !trimmed.startsWith("[") && !trimmed.startsWith("#") &&
        trimmed.indexOf("_start") < 0 && trimmed.indexOf("_pause") < 0 &&
        trimmed.indexOf(" | ") < 0 && !this.isProbableCommitLogLine(trimmed);
  }
}
