// The text of a log: its lines and its optional frontmatter block.

// Lines split at "\r\n", "\r" and "\n", every no-break space made a plain space first.
function splitLogLines(text) {
  if (text.indexOf("\u00a0") >= 0) text = text.split("\u00a0").join(" ");
  // Plain string splits: a regular expression split tries a match at every character.
  if (text.indexOf("\r") >= 0) text = text.split("\r\n").join("\n").split("\r").join("\n");
  return text.split("\n");
}

// [first body line index, closing line index] of a frontmatter block, or null when the text has
// none (the block needs an opening and a closing "---" line).
function frontmatterBounds(lines) {
  if (lines.length === 0 || lines[0].trim() !== "---") return null;
  for (var k = 1; k < lines.length; k++) {
    if (lines[k].trim() === "---") return [1, k];
  }
  return null;
}

// {client, project, default_category}, each present only when written and not empty.
function parseTimeLogFrontmatter(text) {
  var lines = text.split("\n");
  var bounds = frontmatterBounds(lines);
  var result = {};
  if (bounds === null) return result;
  for (var k = bounds[0]; k < bounds[1]; k++) {
    var colon = lines[k].indexOf(":");
    if (colon < 0) continue;
    var key = lines[k].slice(0, colon).trim();
    var value = lines[k].slice(colon + 1).trim();
    if (value.length >= 2 && (value.charAt(0) === "\"" || value.charAt(0) === "'") &&
        value.charAt(value.length - 1) === value.charAt(0)) {
      value = value.slice(1, -1);
    }
    if ((key === "client" || key === "project" || key === "default_category") && value !== "") {
      result[key] = value;
    }
  }
  return result;
}

// The text after the frontmatter's closing line; the whole text when there is no frontmatter.
function stripFrontmatter(text) {
  var lines = text.split("\n");
  var bounds = frontmatterBounds(lines);
  return bounds === null ? text : lines.slice(bounds[1] + 1).join("\n");
}
