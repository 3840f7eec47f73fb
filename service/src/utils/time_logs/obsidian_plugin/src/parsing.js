// Parsing logs inside the editor: which logs, when, and writing their result files.

function folderExists(vault, path) {
  return vault.getAbstractFileByPath(path) instanceof obsidian.TFolder;
}

// Every missing folder of `path` in turn; a part that is a file fails.
async function ensureFolder(vault, path) {
  var parts = path.split("/").filter(function (p) { return p !== ""; });
  var current = "";
  for (var i = 0; i < parts.length; i++) {
    current = current ? current + "/" + parts[i] : parts[i];
    var existing = vault.getAbstractFileByPath(current);
    if (existing === null || existing === undefined) {
      await vault.createFolder(current);
    } else if (!(existing instanceof obsidian.TFolder)) {
      throw new Error("Path exists but is not a folder: " + current);
    }
  }
}

// Replaces a file by deleting it and creating it anew.
async function replaceFile(vault, path, text) {
  var existing = vault.getAbstractFileByPath(path);
  if (existing) await vault.delete(existing);
  await vault.create(path, text);
}

async function deleteIfPresent(vault, path) {
  var existing = vault.getAbstractFileByPath(path);
  if (existing) await vault.delete(existing);
}

// The frontmatter the editor read for the note, or the note's own leading block when it has
// none cached (numbers read as numbers).
function frontmatterOf(app, file, text) {
  var cache = app.metadataCache && app.metadataCache.getFileCache ? app.metadataCache.getFileCache(file) : null;
  if (cache && cache.frontmatter) return cache.frontmatter;
  var out = {};
  var lines = text.split("\n");
  var bounds = frontmatterBounds(lines);
  if (bounds === null) return out;
  for (var k = bounds[0]; k < bounds[1]; k++) {
    var m = /^([A-Za-z0-9_]+):\s*(.*?)\s*$/.exec(lines[k]);
    if (!m) continue;
    var value = m[2];
    out[m[1]] = value !== "" && isFinite(Number(value)) ? Number(value) : value;
  }
  return out;
}

// The parser's time-marked text of a log ("" when it has none).
function timeMarkedText(text) {
  var processed;
  try {
    processed = new ProcessedTimeSpendingLog(new TimeSpendingLog(text, "UTC"));
  } catch (e) {
    if (!e || !e.processedTimeSpendingLog) return "";
    processed = e.processedTimeSpendingLog;
  }
  return processed.processor ? processed.processor.contentsWithTimeMarkers : "";
}

async function needsParsing(plugin, file, text) {
  var dataPath = outputFolderOf(file.path, plugin.settings) + "/data.json";
  try {
    var dataFile = plugin.app.vault.getAbstractFileByPath(dataPath);
    if (!dataFile) return true;
    var stored = JSON.parse(await plugin.app.vault.read(dataFile));
    if (!stored || !stored.metadata || !stored.metadata.sourceHash) return true;
    return stored.metadata.sourceHash !== sourceHash(text);
  } catch (e) {
    return true;
  }
}

async function writeErrorReport(plugin, file, text, result, outDir) {
  var path = outDir + "/errors.md";
  try {
    await ensureFolder(plugin.app.vault, outDir);
    await replaceFile(plugin.app.vault, path, errorReportText(file.path, text, result.errors, new Date()));
    new obsidian.Notice("Parsing errors saved to: " + path);
  } catch (e) {
    console.error("Tavrin: could not write the error report " + path, e);
  }
  return path;
}

// Parses one log and writes its results. Returns false when it was skipped as unchanged.
async function parseTimeLogFile(plugin, file, force) {
  var vault = plugin.app.vault;
  var settings = plugin.settings;
  var text = await vault.read(file);
  if (!force && !(await needsParsing(plugin, file, text))) return false;
  var result = parseTimeLog(text, { timezone: "UTC" });
  var outDir = outputFolderOf(file.path, settings);

  if (result.status === "Failed") {
    var failedReport = await writeErrorReport(plugin, file, text, result, outDir);
    plugin.setErrorMarks(file.path, errorMarksOf(result.errors), failedReport);
    throw new Error("Parsing failed with " + result.errors.length + " error(s):\n" +
                    result.errors.map(function (e) { return e.ref + ": " + e.message; }).join("\n"));
  }
  if (result.status === "Warnings") {
    var report = await writeErrorReport(plugin, file, text, result, outDir);
    plugin.setErrorMarks(file.path, errorMarksOf(result.errors), report);
  } else {
    plugin.clearErrorMarks(file.path);
    try {
      await deleteIfPresent(vault, outDir + "/errors.md");
    } catch (e) {
      console.error("Tavrin: could not delete the old error report", e);
    }
  }
  if (result.entries.length === 0) return true;

  await ensureFolder(vault, outDir);
  var factor = reportingFactorOf(frontmatterOf(plugin.app, file, text), settings);
  var marked = timeMarkedText(text) || text;
  await replaceFile(vault, outDir + "/data.json", dataJsonText(result, sourceHash(text), file.path, factor, new Date()));
  await replaceFile(vault, outDir + "/parsed.md", marked);
  if (settings.timeTracking.generateCSV) {
    await replaceFile(vault, outDir + "/data.csv", csvText(result.entries.map(storedEntry)));
  }
  await replaceFile(vault, outDir + "/index.md", summaryNoteText(file.path, result, factor));
  await removeLegacyDataFolder(vault, outDir + "/data");
  return true;
}

async function removeLegacyDataFolder(vault, path) {
  try {
    var folder = vault.getAbstractFileByPath(path);
    if (!(folder instanceof obsidian.TFolder)) return;
    var children = folder.children.slice();
    for (var i = 0; i < children.length; i++) {
      if (children[i] instanceof obsidian.TFile) await vault.delete(children[i]);
    }
    if (folder.children.length === 0) await vault.delete(folder);
  } catch (e) {
    console.error("Tavrin: could not remove the legacy folder " + path, e);
  }
}

async function parseAllTimeLogs(plugin, force) {
  var vault = plugin.app.vault;
  var folder = logsFolderOf(plugin.settings);
  if (!folderExists(vault, folder)) {
    new obsidian.Notice("Time logs folder not found: " + plugin.settings.timeTracking.logsFolder);
    return;
  }
  var logs = vault.getMarkdownFiles().filter(function (f) { return f.path === folder || f.path.indexOf(folder + "/") === 0; });
  if (logs.length === 0) {
    new obsidian.Notice("No time log files found");
    return;
  }
  var parsed = 0, skipped = 0, errors = 0;
  for (var i = 0; i < logs.length; i++) {
    try {
      if (await parseTimeLogFile(plugin, logs[i], force)) parsed++;
      else skipped++;
    } catch (e) {
      console.error("Tavrin: failed to parse " + logs[i].path, e);
      errors++;
    }
  }
  new obsidian.Notice(force ? "Parsed " + parsed + " time logs (" + errors + " errors)"
                            : "Parsed " + parsed + " time logs (" + skipped + " skipped, " + errors + " errors)");
}

async function parseCurrentTimeLog(plugin, force) {
  var file = plugin.app.workspace.getActiveFile();
  if (!file || file.path.indexOf(plugin.settings.timeTracking.logsFolder) !== 0) return;
  try {
    await parseTimeLogFile(plugin, file, force);
  } catch (e) {
    console.error("Tavrin: failed to parse " + file.path, e);
    new obsidian.Notice(e.message);
  }
}
