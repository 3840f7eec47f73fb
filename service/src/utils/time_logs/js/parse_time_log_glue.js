// The service's entry into the script: the log and a JSON options text in, the parse result as
// compact JSON text out. Keys keep their declared order; absent values are left out.
function __parseTimeLog(content, optionsText) {
  return JSON.stringify(parseTimeLog(content, JSON.parse(optionsText)));
}

// The same result as the value itself, for a host that reads it in place of the JSON text.
function __parseTimeLogValue(content, optionsText) {
  return parseTimeLog(content, JSON.parse(optionsText));
}
