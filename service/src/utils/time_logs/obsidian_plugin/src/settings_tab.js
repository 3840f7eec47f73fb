// The settings tab.

class TavrinSettingTab extends obsidian.PluginSettingTab {
  constructor(app, plugin) {
    super(app, plugin);
    this.plugin = plugin;
  }

  display() {
    var plugin = this.plugin;
    var tracking = plugin.settings.timeTracking;
    var el = this.containerEl;
    var save = function () { return plugin.saveSettings(); };
    el.empty();
    el.createEl("h2", { text: "Tavrin Settings" });

    el.createEl("h3", { text: "Orientation Board" });
    new obsidian.Setting(el).setName("Photo Service URL")
        .setDesc("URL of the photo thumbnail service (automatically available when Tavrin app is running)")
        .addText(function (t) {
          t.setValue(plugin.settings.photoServiceUrl).onChange(function (v) { plugin.settings.photoServiceUrl = v; return save(); });
        });

    el.createEl("h3", { text: "Time Tracking" });
    new obsidian.Setting(el).setName("Time Logs Folder").setDesc("Folder that holds your time-log notes")
        .addText(function (t) {
          t.setPlaceholder("time-logs").setValue(tracking.logsFolder).onChange(function (v) { tracking.logsFolder = v; return save(); });
        });
    new obsidian.Setting(el).setName("Output Folder").setDesc("Folder for generated JSON/CSV files (relative to vault root)")
        .addText(function (t) {
          t.setPlaceholder("parsed-time-logs").setValue(tracking.outputFolder)
              .onChange(function (v) { tracking.outputFolder = v; return save(); });
        });
    new obsidian.Setting(el).setName("Generate CSV").setDesc("Also generate CSV files alongside JSON")
        .addToggle(function (t) { t.setValue(tracking.generateCSV).onChange(function (v) { tracking.generateCSV = v; return save(); }); });
    new obsidian.Setting(el).setName("Auto-parse on Save").setDesc("Automatically parse time logs when modified")
        .addToggle(function (t) {
          t.setValue(tracking.autoParseOnSave).onChange(function (v) { tracking.autoParseOnSave = v; return save(); });
        });
    new obsidian.Setting(el).setName("Time Format").setDesc("Display time in 12-hour or 24-hour format")
        .addDropdown(function (d) {
          d.addOption("24h", "24-hour").addOption("12h", "12-hour").setValue(tracking.timeFormat)
              .onChange(function (v) { tracking.timeFormat = v; return save(); });
        });
    new obsidian.Setting(el).setName("Reporting Factor")
        .setDesc("Multiplier to convert tracked time to reported/billable time (e.g., 1.2 means 50 tracked minutes = 60 reported minutes)")
        .addText(function (t) {
          t.setPlaceholder("1.0").setValue(String(tracking.reportingFactor)).onChange(function (v) {
            var factor = parseFloat(v);
            if (!isNaN(factor) && factor > 0) {
              tracking.reportingFactor = factor;
              return save();
            }
          });
        });

    el.createEl("h3", { text: "Default Metadata" });
    el.createEl("p", { text: "These values pre-fill the metadata form of a time log (Ctrl/Cmd+Shift+T)." });
    new obsidian.Setting(el).setName("Default Client").setDesc("Pre-fill client field for new time logs")
        .addText(function (t) {
          t.setPlaceholder("e.g., Acme Corp").setValue(tracking.defaultClient)
              .onChange(function (v) { tracking.defaultClient = v; return save(); });
        });
    new obsidian.Setting(el).setName("Default Project").setDesc("Pre-fill project field for new time logs")
        .addText(function (t) {
          t.setPlaceholder("e.g., Main Project").setValue(tracking.defaultProject)
              .onChange(function (v) { tracking.defaultProject = v; return save(); });
        });
    new obsidian.Setting(el).setName("Default Work Type").setDesc("Pre-fill work type field for new time logs")
        .addDropdown(function (d) {
          d.addOption("", "(none)");
          WORK_TYPES.forEach(function (type) { d.addOption(type, type); });
          d.setValue(tracking.defaultWorkType).onChange(function (v) { tracking.defaultWorkType = v; return save(); });
        });
  }
}
