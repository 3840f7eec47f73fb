// The plug-in's main.js, as the service installs it, against the stand-in editor of
// obsidian_editor_mock.mjs. OBSIDIAN_PLUGIN_DIR names the build's plug-in folder.
import { test } from "node:test";
import assert from "node:assert/strict";
import Module, { createRequire } from "node:module";
import path from "node:path";

import { FakeTimers, codemirrorModules, makeApp, modals, notices, obsidianModule } from "./obsidian_editor_mock.mjs";

const mainJs = path.resolve(process.env.OBSIDIAN_PLUGIN_DIR ?? "", "main.js");
const timers = new FakeTimers();
globalThis.window = { setTimeout: (fn, ms) => timers.setTimeout(fn, ms), clearTimeout: (id) => timers.clearTimeout(id) };

const mocks = { obsidian: obsidianModule(), ...codemirrorModules() };
const load = Module._load;
Module._load = function (request, ...rest) {
  return Object.hasOwn(mocks, request) ? mocks[request] : load.call(this, request, ...rest);
};
const TavrinPlugin = createRequire(import.meta.url)(mainJs);

async function started(stored = null) {
  const app = makeApp();
  app.storedPluginData = stored;
  const plugin = new TavrinPlugin(app, { id: "tavrin-ai" });
  await plugin.onload();
  return { app, plugin, vault: app.vault };
}

// Lets the plug-in's pending promises (all in memory) run out.
async function settle() {
  for (let i = 0; i < 50; i++) await new Promise((resolve) => setImmediate(resolve));
}

const OK_LOG = "start 2024-01-15 09:00\n10:00, first\n10:30, second\n";
const WARNING_LOG = "start 2024-01-17 09:00\n10:00, did Z\n09:30, back in time\n11:00, x\n";

test("settings merge over the defaults, timeTracking member by member, and the old output folder moves", async () => {
  const { app, plugin } = await started({ showPhotos: false, timeTracking: { outputFolder: "life-assets/parsed-time-logs", generateCSV: true } });
  assert.equal(plugin.settings.showPhotos, false);
  assert.equal(plugin.settings.refreshInterval, 60000);
  assert.equal(plugin.settings.timeTracking.outputFolder, "parsed-time-logs");
  assert.equal(plugin.settings.timeTracking.generateCSV, true);
  assert.equal(plugin.settings.timeTracking.logsFolder, "time-logs");
  assert.equal(app.savedPluginData.length, 1, "the migration is saved at once");
  assert.deepEqual(Object.keys(plugin.commands), [
    "parse-time-logs", "force-parse-time-logs", "parse-current-time-log", "force-parse-current-time-log",
    "insert-timestamp", "insert-timestamp-newline", "edit-time-log-metadata"]);
  assert.deepEqual(plugin.ribbon.map((r) => r.icon), ["clock", "file-cog"]);
});

test("a log with warnings gets every result file, and a clean re-parse removes the error report", async () => {
  const { plugin, vault } = await started({ timeTracking: { generateCSV: true } });
  vault.put("time-logs/week.md", WARNING_LOG);
  vault.put("parsed-time-logs/week/data/old.md", "legacy");
  await plugin.commands["parse-time-logs"].callback();
  for (const name of ["data.json", "parsed.md", "data.csv", "index.md", "errors.md"]) {
    assert.ok(vault.files.has("parsed-time-logs/week/" + name), name);
  }
  assert.ok(!vault.folders.has("parsed-time-logs/week/data"), "the legacy folder is gone");
  assert.match(vault.files.get("parsed-time-logs/week/errors.md"), /^# Parsing Errors for week\n\n\*\*Source:\*\* \[\[time-logs\/week.md\]\]\n/);
  assert.ok(notices.includes("Parsing errors saved to: parsed-time-logs/week/errors.md"));
  const marked = plugin.errorMarks.get("time-logs/week.md");
  assert.deepEqual(marked.marks.map((m) => [m.line, m.message]), [[3, "issues-during-initial-parsing"]]);
  assert.equal(marked.reportPath, "parsed-time-logs/week/errors.md");
  assert.match(vault.files.get("parsed-time-logs/week/errors.md"), /\*\*Source Context:\*\*\n```\n  1: start 2024-01-17 09:00\n  2: 10:00, did Z\n→ 3: 09:30, back in time\n  4: 11:00, x\n/);

  vault.save("time-logs/week.md", OK_LOG);
  await plugin.commands["parse-time-logs"].callback();
  assert.ok(!vault.files.has("parsed-time-logs/week/errors.md"));
  assert.equal(plugin.errorMarks.has("time-logs/week.md"), false);
  assert.equal(notices.at(-1), "Parsed 1 time logs (0 skipped, 0 errors)");
  await plugin.commands["parse-time-logs"].callback();
  assert.equal(notices.at(-1), "Parsed 0 time logs (1 skipped, 0 errors)");
});

test("the data file has the plug-in form and the hash the service computes", async () => {
  const { plugin, vault } = await started();
  vault.put("time-logs/2024/acme.md", OK_LOG);
  await plugin.commands["parse-time-logs"].callback();
  const text = vault.files.get("parsed-time-logs/2024/acme/data.json");
  assert.ok(!text.endsWith("\n"));
  const data = JSON.parse(text);
  assert.deepEqual(Object.keys(data), ["metadata", "entries"]);
  assert.deepEqual(Object.keys(data.metadata), ["sourceHash", "parseStatus", "timestamp", "sourcePath", "reportingFactor"]);
  assert.match(data.metadata.timestamp, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.equal(data.metadata.sourcePath, "time-logs/2024/acme.md");
  assert.equal(vault.files.get("parsed-time-logs/2024/acme/parsed.md"),
               ".:: Uncategorized\n\n\tstart 2024-01-15 09:00 {2024-01-15 09:00:00}\n\n\t2024-01-15 10:00, 1h0min first\n" +
               "\t2024-01-15 10:30, 30min second\n");
  assert.deepEqual(Object.keys(data.entries[0]).slice(0, 3), ["gmtTimestamp", "sessionMeta", "category"]);
  assert.ok(!("client" in data.entries[0]) && !("project" in data.entries[0]));
  assert.match(text, /"hours": 1,/, "whole numbers without .0");
});

test("a data file holding the service's hash of the text counts as parsed", async () => {
  const { plugin, vault } = await started();
  // The service's own table: the empty text, "abc" and a character outside the BMP.
  for (const [log, hash] of [["", "45h"], ["abc", "3772q3"], ["\u{1F600}", "4lyxu"]]) {
    vault.put("time-logs/probe.md", log);
    vault.put("parsed-time-logs/probe/data.json", JSON.stringify({ metadata: { sourceHash: hash } }));
    await plugin.commands["parse-time-logs"].callback();
    assert.equal(notices.at(-1), "Parsed 0 time logs (1 skipped, 0 errors)", JSON.stringify(log));
  }
});

test("the summary note: tracked and reported time at a factor, and no unknown client", async () => {
  const { plugin, vault } = await started();
  vault.put("time-logs/week.md", "---\nreporting_factor: 1.2\nclient: unknown\n---\n" + OK_LOG);
  await plugin.commands["parse-time-logs"].callback();
  const note = vault.files.get("parsed-time-logs/week/index.md");
  for (const line of ["tracked_minutes: 90", "tracked_hours: 1.5", "reported_minutes: 108", "reported_hours: 1.8",
                      "reporting_factor: 1.2", "entry_count: 2", "date_range: \"2024-01-15 to 2024-01-15\"",
                      "**Tracked Time:** 90.0 minutes (1.50 hours)  ",
                      "**Reported Time:** 108.0 minutes (1.80 hours) (1.2× factor)  "]) {
    assert.ok(note.split("\n").includes(line), line + " in\n" + note);
  }
  assert.ok(!note.includes("clients:") && !note.includes("**Clients:**"), note);
  assert.ok(note.startsWith("---\ntype: time-log-summary\noriginal: \"[[time-logs/week.md]]\"\n"));
  assert.ok(note.endsWith("## Files\n\n- [[parsed.md|Full Parsed Log with Time Markers]]\n- [[data.json|JSON Data]]\n"));
});

test("two logs saved within two seconds are both parsed; a folder that only starts like the logs folder is not", async () => {
  const { vault } = await started();
  vault.save("time-logs/a.md", OK_LOG);
  timers.advance(1000);
  vault.save("time-logs/b.md", OK_LOG);
  vault.save("time-logs-old/x.md", OK_LOG);
  timers.advance(1999);
  await settle();
  assert.ok(vault.files.has("parsed-time-logs/a/data.json"), "the first log");
  assert.ok(!vault.files.has("parsed-time-logs/b/data.json"), "the second waits its own two seconds");
  timers.advance(1);
  await settle();
  assert.ok(vault.files.has("parsed-time-logs/b/data.json"), "the second log");
  assert.ok(![...vault.files.keys()].some((p) => p.startsWith("parsed-time-logs-old/")));
});

test("Parse Current Time Log takes the logs folder as a text prefix", async () => {
  const { app, plugin, vault } = await started();
  app.activeFile = vault.put("time-logs-old/x.md", OK_LOG);
  await plugin.commands["parse-current-time-log"].callback();
  assert.ok(vault.files.has("parsed-time-logs-old/x/data.json"));
  app.activeFile = vault.put("notes/y.md", OK_LOG);
  await plugin.commands["parse-current-time-log"].callback();
  assert.ok(!vault.files.has("notes/y/data.json"));
});

test("timestamps follow the local zone: one hour west at 09:05", async () => {
  const { plugin } = await started();
  const RealDate = Date;
  process.env.TZ = "Etc/GMT+1";
  globalThis.Date = class extends RealDate {
    constructor(...args) { super(...(args.length ? args : ["2024-01-15T10:05:00Z"])); }
  };
  try {
    const typed = [];
    let line = "";
    const editor = { replaceSelection: (t) => typed.push(t), getCursor: () => ({ line: 0, ch: line.length }), getLine: () => line };
    plugin.commands["insert-timestamp"].editorCallback(editor);
    plugin.commands["insert-timestamp-newline"].editorCallback(editor);
    line = "text";
    plugin.commands["insert-timestamp-newline"].editorCallback(editor);
    assert.deepEqual(typed, ["2024-01-15 (-0100) 09:05", "2024-01-15 (-0100) 09:05", "\n2024-01-15 (-0100) 09:05"]);
  } finally {
    globalThis.Date = RealDate;
    delete process.env.TZ;
  }
});

test("a metadata save keeps the block's other keys and parses the log", async () => {
  const { app, plugin, vault } = await started();
  app.activeFile = vault.put("time-logs/week.md", "---\nreporting_factor: 1.5\nclient: \"Old Co\"\n---\n" + OK_LOG);
  vault.put("time-logs/other.md", "---\nproject: Beta\n---\n");
  plugin.commands["edit-time-log-metadata"].callback();
  const modal = modals.at(-1);
  await modal.opened;
  const fields = Object.fromEntries(modal.contentEl.settings.map((s) => [s.name, s.components[0]]));
  assert.equal(fields.Client.getValue(), "Old Co");
  fields.Client.type("Acme");
  fields.Project.type("");
  fields["Work Type"].type("Invoicable");
  const list = modal.contentEl.find((el) => el.tag === "datalist" && el.attrs.id === "tavrin-suggest-project");
  assert.deepEqual(list.children.map((o) => o.attrs.value), ["Beta"]);
  await modal.contentEl.find((el) => el.tag === "button" && el.text === "Save").click();
  assert.equal(vault.files.get("time-logs/week.md"),
               "---\nclient: Acme\nwork_type: Invoicable\nexclude_from_reports: false\nreporting_factor: 1.5\n---\n" + OK_LOG);
  assert.ok(notices.includes("Frontmatter saved"));
  assert.ok(modal.closed);
  assert.equal(JSON.parse(vault.files.get("parsed-time-logs/week/data.json")).metadata.reportingFactor, 1.5);
});

test("tavrin links open the named note in a new tab, or resolve it by name", async () => {
  const { app, plugin, vault } = await started();
  vault.put("Notes/a.md", "a");
  plugin.protocolHandlers.tavrin({ file: "Notes/a.md" });
  assert.deepEqual(app.opened, { file: "Notes/a.md" });
  plugin.protocolHandlers.tavrin({ file: "b" });
  assert.deepEqual(app.opened, { link: "b", where: "tab" });
  app.opened = null;
  plugin.protocolHandlers.tavrin({});
  assert.equal(app.opened, null);
});

test("marked lines of an open log get the tint and a warning that opens the report", async () => {
  const { app, plugin, vault } = await started();
  vault.put("time-logs/week.md", WARNING_LOG);
  await plugin.commands["parse-time-logs"].callback();
  const lines = WARNING_LOG.split("\n");
  let offset = 0;
  const spans = lines.map((text) => { const span = { from: offset, to: offset + text.length }; offset += text.length + 1; return span; });
  const view = (path) => ({
    state: {
      field: () => ({ file: { path } }),
      doc: { lines: lines.length, line: (n) => spans[n - 1] },
    },
  });
  const { cls, spec } = plugin.editorExtension;
  const decorations = spec.decorations(new cls(view("time-logs/week.md")));
  assert.deepEqual(decorations.map((d) => d.from), [spans[2].from, spans[2].to]);
  assert.deepEqual(decorations[0].value, { line: { class: "time-log-error-line" } });
  const widget = decorations[1].value.widget.widget;
  globalThis.document = { createElement: () => ({ addEventListener(type, fn) { this.onclick = fn; } }) };
  const el = widget.toDOM();
  assert.equal(el.className, "time-log-error-widget");
  assert.equal(el.textContent, "⚠️");
  assert.ok(el.title.startsWith("issues-during-initial-parsing\nThe following content was not understood by the parser\n" +
                                "Entry: 09:30, back in time\n"), el.title);
  assert.ok(el.title.endsWith("\n\n💡 Click to view detailed error report"));
  el.onclick();
  assert.deepEqual(app.opened, { link: "parsed-time-logs/week/errors.md", where: "tab" });
  // Another note, or a note outside the logs folder, has no marks.
  assert.deepEqual(spec.decorations(new cls(view("notes/week.md"))), []);
});

test("the settings tab saves a reporting factor only when it is a number above 0", async () => {
  const { app, plugin } = await started();
  plugin.settingTab.display();
  const settings = Object.fromEntries(plugin.settingTab.containerEl.settings.map((s) => [s.name, s.components[0]]));
  assert.deepEqual(Object.keys(settings), ["Photo Service URL", "Time Logs Folder", "Output Folder", "Generate CSV",
    "Auto-parse on Save", "Time Format", "Reporting Factor", "Default Client", "Default Project", "Default Work Type"]);
  await settings["Reporting Factor"].type("0");
  await settings["Reporting Factor"].type("abc");
  assert.equal(app.savedPluginData.length, 0);
  await settings["Reporting Factor"].type("1.25");
  assert.equal(app.savedPluginData.at(-1).timeTracking.reportingFactor, 1.25);
  assert.deepEqual(settings["Default Work Type"].options.map((o) => o[1]),
                   ["(none)", "Invoicable", "Indiehacking", "Not income-generating", "Admin necessary for income"]);
});

test("the service's parse-time-logs takes the plug-in's data file as current", { skip: !process.env.QUOBELD }, async () => {
  const fs = await import("node:fs");
  const os = await import("node:os");
  const { spawnSync } = await import("node:child_process");
  const { plugin, vault } = await started();
  vault.put("time-logs/2024/acme.md", OK_LOG);
  await plugin.commands["parse-time-logs"].callback();
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "quobel-plugin-"));
  try {
    for (const file of ["time-logs/2024/acme.md", "parsed-time-logs/2024/acme/data.json"]) {
      fs.mkdirSync(path.dirname(path.join(root, "Notes", file)), { recursive: true });
      fs.writeFileSync(path.join(root, "Notes", file), vault.files.get(file));
    }
    const run = spawnSync(process.env.QUOBELD, ["parse-time-logs", root], {
      encoding: "utf8", env: { ...process.env, SPDLOG_LEVEL: "warn", TV_CONFIG_DIR: root },
    });
    assert.equal(run.status, 0, run.stderr);
    assert.match(run.stderr, /Parsed: {2}0\n {2}Skipped: 1 \(unchanged\)/, run.stderr);
    const written = fs.readFileSync(path.join(root, "Notes/parsed-time-logs/2024/acme/data.json"), "utf8");
    assert.equal(written, vault.files.get("parsed-time-logs/2024/acme/data.json"), "the service left the file as it was");
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});
