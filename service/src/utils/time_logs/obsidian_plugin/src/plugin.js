// The plug-in: settings, commands, ribbon icons, auto-parse and the editor features.

var AUTO_PARSE_DELAY_MS = 2000;

class TavrinPlugin extends obsidian.Plugin {
  async onload() {
    await this.loadSettings();
    var plugin = this;
    this.errorMarks = new Map();  // log path → {marks, reportPath}
    this.errorMarksVersion = 0;
    this.errorMarksPrefix = logsFolderOf(this.settings) + "/";
    this.autoParseTimers = new Map();  // log path → pending timer: one per log

    this.addCommand({ id: "parse-time-logs", name: "Parse Time Logs", callback: function () { return parseAllTimeLogs(plugin, false); } });
    this.addCommand({ id: "force-parse-time-logs", name: "Force Parse All Time Logs (Ignore Cache)",
                      callback: function () { return parseAllTimeLogs(plugin, true); } });
    this.addCommand({ id: "parse-current-time-log", name: "Parse Current Time Log",
                      callback: function () { return parseCurrentTimeLog(plugin, false); } });
    this.addCommand({ id: "force-parse-current-time-log", name: "Force Parse Current Time Log (Ignore Cache)",
                      callback: function () { return parseCurrentTimeLog(plugin, true); } });
    this.addCommand({ id: "insert-timestamp", name: "Insert Time Log Timestamp",
                      hotkeys: [{ modifiers: ["Mod", "Shift"], key: "D" }],
                      editorCallback: function (editor) { insertTimestamp(editor, false); } });
    this.addCommand({ id: "insert-timestamp-newline", name: "Insert Time Log Timestamp (New Line)",
                      editorCallback: function (editor) { insertTimestamp(editor, true); } });
    this.addCommand({ id: "edit-time-log-metadata", name: "Edit Time Log Metadata",
                      hotkeys: [{ modifiers: ["Mod", "Shift"], key: "T" }],
                      callback: function () { plugin.openMetadataForm(); } });

    this.addRibbonIcon("clock", "Parse Time Logs", function () { return parseAllTimeLogs(plugin, false); });
    this.addRibbonIcon("file-cog", "Edit Time Log Metadata", function () { plugin.openMetadataForm(); });

    if (this.settings.timeTracking.autoParseOnSave) {
      this.registerEvent(this.app.vault.on("modify", function (file) { plugin.scheduleAutoParse(file); }));
    }
    this.registerEditorExtension(errorMarksExtension(this));
    this.addSettingTab(new TavrinSettingTab(this.app, this));
    this.registerObsidianProtocolHandler("tavrin", function (params) { openLinkedNote(plugin.app, params); });
  }

  onunload() {
    this.autoParseTimers.forEach(function (timer) { window.clearTimeout(timer); });
    this.autoParseTimers.clear();
  }

  async loadSettings() {
    var merged = mergeSettings(await this.loadData());
    this.settings = merged.settings;
    if (merged.migrated) await this.saveSettings();
  }

  async saveSettings() {
    await this.saveData(this.settings);
  }

  // Parses a changed log once it has been left alone for two seconds; each log has its own wait,
  // so a second log saved meanwhile does not cancel the first one's parse.
  scheduleAutoParse(file) {
    if (!(file instanceof obsidian.TFile) || file.extension !== "md" || !isInLogsFolder(file.path, this.settings)) return;
    var plugin = this;
    var pending = this.autoParseTimers.get(file.path);
    if (pending !== undefined) window.clearTimeout(pending);
    this.autoParseTimers.set(file.path, window.setTimeout(function () {
      plugin.autoParseTimers.delete(file.path);
      parseTimeLogFile(plugin, file, false).catch(function (e) { console.error("Tavrin: failed to parse " + file.path, e); });
    }, AUTO_PARSE_DELAY_MS));
  }

  openMetadataForm() {
    var file = this.app.workspace.getActiveFile();
    if (!file) {
      new obsidian.Notice("No active file");
      return;
    }
    new MetadataModal(this, file).open();
  }

  // A parse's marks replace the note's old ones; a parse without marks leaves them.
  setErrorMarks(path, marks, reportPath) {
    if (marks.length === 0) return;
    this.errorMarks.set(path, { marks: marks, reportPath: reportPath });
    this.redrawEditors();
  }

  clearErrorMarks(path) {
    if (this.errorMarks.delete(path)) this.redrawEditors();
  }

  redrawEditors() {
    this.errorMarksVersion++;
    this.app.workspace.iterateAllLeaves(function (leaf) {
      var editor = leaf.view && leaf.view.editor;
      if (editor && editor.cm && editor.cm.dispatch) editor.cm.dispatch({});
    });
  }
}

module.exports = TavrinPlugin;
