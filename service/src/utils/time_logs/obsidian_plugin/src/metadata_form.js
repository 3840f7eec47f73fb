// The metadata form: a log's client, project, work type and report exclusion, kept in its
// frontmatter.

var METADATA_KEYS = ["client", "project", "work_type", "exclude_from_reports"];
var LEADING_BLOCK = /^---\n([\s\S]*?)\n---(\n|$)/;

function readMetadataValues(text, settings) {
  var block = LEADING_BLOCK.exec(text);
  if (!block) {
    return {
      client: settings.timeTracking.defaultClient,
      project: settings.timeTracking.defaultProject,
      work_type: settings.timeTracking.defaultWorkType,
      exclude_from_reports: false,
    };
  }
  var values = { client: "", project: "", work_type: "", exclude_from_reports: false };
  block[1].split("\n").forEach(function (line) {
    var m = /^([A-Za-z0-9_]+):(.*)$/.exec(line);
    if (!m || METADATA_KEYS.indexOf(m[1]) < 0) return;
    var value = m[2].trim();
    if (value.length >= 2 && value.charAt(0) === "\"" && value.charAt(value.length - 1) === "\"") value = value.slice(1, -1);
    values[m[1]] = m[1] === "exclude_from_reports" ? value === "true" : value;
  });
  return values;
}

// The note's text with its leading block holding `values`; the block's lines for other keys stay.
function withMetadata(text, values) {
  var lines = ["---"];
  ["client", "project", "work_type"].forEach(function (key) {
    var value = (values[key] || "").trim();
    if (value !== "") lines.push(key + ": " + value);
  });
  lines.push("exclude_from_reports: " + (values.exclude_from_reports ? "true" : "false"));
  var block = LEADING_BLOCK.exec(text);
  var rest = text;
  if (block) {
    block[1].split("\n").forEach(function (line) {
      var m = /^([A-Za-z0-9_]+):/.exec(line);
      if (!m || METADATA_KEYS.indexOf(m[1]) < 0) lines.push(line);
    });
    rest = text.slice(block[0].length);
  }
  lines.push("---");
  return lines.join("\n") + "\n" + rest;
}

// The values of the logs' frontmatter, for the suggestion lists.
async function metadataSuggestions(plugin) {
  var found = { client: new Set(), project: new Set(), work_type: new Set(WORK_TYPES) };
  var logs = plugin.app.vault.getMarkdownFiles().filter(function (f) { return isInLogsFolder(f.path, plugin.settings); });
  for (var i = 0; i < logs.length; i++) {
    var values = readMetadataValues(await plugin.app.vault.read(logs[i]), { timeTracking: {} });
    Object.keys(found).forEach(function (key) { if (values[key]) found[key].add(values[key]); });
  }
  var out = {};
  Object.keys(found).forEach(function (key) { out[key] = Array.from(found[key]).sort(); });
  return out;
}

class MetadataModal extends obsidian.Modal {
  constructor(plugin, file) {
    super(plugin.app);
    this.plugin = plugin;
    this.file = file;
  }

  async onOpen() {
    var plugin = this.plugin, file = this.file, modal = this;
    var content = this.contentEl;
    content.addClass("frontmatter-editor-modal");
    content.createEl("h2", { text: "Edit Time Log Metadata" });
    content.createEl("div", { text: file.name, cls: "frontmatter-editor-filename" });
    var values = readMetadataValues(await plugin.app.vault.read(file), plugin.settings);
    var suggestions = await metadataSuggestions(plugin);
    var field = function (key, name, desc) {
      new obsidian.Setting(content).setName(name).setDesc(desc).addText(function (text) {
        var listId = "tavrin-suggest-" + key;
        var list = content.createEl("datalist", { attr: { id: listId } });
        suggestions[key].forEach(function (value) { list.createEl("option", { attr: { value: value } }); });
        text.inputEl.addClass("frontmatter-suggest-input");
        text.inputEl.setAttribute("list", listId);
        text.setValue(values[key] || "").onChange(function (value) { values[key] = value; });
      });
    };
    field("client", "Client", "Organization or client name");
    field("project", "Project", "Project or cost pool name");
    field("work_type", "Work Type", "Type of work (e.g., Invoicable, Indiehacking)");
    new obsidian.Setting(content).setName("Exclude from Reports").setDesc("Exclude this time log from report calculations")
        .addToggle(function (toggle) {
          toggle.setValue(values.exclude_from_reports).onChange(function (value) { values.exclude_from_reports = value; });
        });
    var buttons = content.createEl("div", { cls: "frontmatter-editor-buttons" });
    var save = buttons.createEl("button", { text: "Save", cls: "mod-cta" });
    save.addEventListener("click", function () { return modal.save(values); });
    var cancel = buttons.createEl("button", { text: "Cancel" });
    cancel.addEventListener("click", function () { modal.close(); });
  }

  async save(values) {
    var plugin = this.plugin, file = this.file;
    try {
      var text = await plugin.app.vault.read(file);
      await plugin.app.vault.modify(file, withMetadata(text, values));
      new obsidian.Notice("Frontmatter saved");
      this.close();
    } catch (e) {
      console.error("Tavrin: could not save the frontmatter of " + file.path, e);
      new obsidian.Notice("Failed to save frontmatter");
      return;
    }
    if (file.path.indexOf(plugin.settings.timeTracking.logsFolder) === 0) {
      try {
        await parseTimeLogFile(plugin, file, false);
      } catch (e) {
        console.error("Tavrin: failed to parse " + file.path, e);
      }
    }
  }

  onClose() {
    this.contentEl.empty();
  }
}
