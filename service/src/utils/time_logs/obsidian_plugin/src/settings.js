// The plug-in's settings: defaults, and the stored values merged over them.

var PHOTO_SERVICE_URL = "http://127.0.0.1:21435";
var WORK_TYPES = ["Invoicable", "Indiehacking", "Not income-generating", "Admin necessary for income"];

function defaultSettings() {
  return {
    photoServiceUrl: PHOTO_SERVICE_URL,
    refreshInterval: 60000,
    showPhotos: true,
    photoDateRange: 7,
    timeTracking: {
      logsFolder: "time-logs",
      outputFolder: "parsed-time-logs",
      generateCSV: false,
      autoParseOnSave: true,
      timeFormat: "24h",
      reportingFactor: 1,
      defaultClient: "",
      defaultProject: "",
      defaultWorkType: "",
    },
  };
}

// The stored values over the defaults, the top level and `timeTracking` each on their own.
// `migrated` tells whether an old output folder was moved to the current one.
function mergeSettings(stored) {
  var settings = defaultSettings();
  var migrated = false;
  if (stored !== null && typeof stored === "object") {
    Object.keys(stored).forEach(function (key) {
      if (key !== "timeTracking") settings[key] = stored[key];
    });
    var tracking = stored.timeTracking;
    if (tracking !== null && typeof tracking === "object") {
      Object.keys(tracking).forEach(function (key) {
        settings.timeTracking[key] = tracking[key];
      });
    }
  }
  if (settings.timeTracking.outputFolder === "life-assets/parsed-time-logs") {
    settings.timeTracking.outputFolder = "parsed-time-logs";
    migrated = true;
  }
  return { settings: settings, migrated: migrated };
}

// The logs folder without a trailing "/".
function logsFolderOf(settings) {
  return String(settings.timeTracking.logsFolder).replace(/\/+$/, "");
}

// Whether `path` is a note below the logs folder (the folder itself, or below it and "/").
function isInLogsFolder(path, settings) {
  var folder = logsFolderOf(settings);
  return path === folder || path.indexOf(folder + "/") === 0;
}

// The folder of a log's results: its path with the first occurrence of the logs folder replaced
// by the output folder and a final ".md" removed.
function outputFolderOf(logPath, settings) {
  var replaced = logPath.replace(settings.timeTracking.logsFolder, function () {
    return settings.timeTracking.outputFolder;
  });
  return replaced.endsWith(".md") ? replaced.slice(0, -3) : replaced;
}
