// A small in-memory stand-in for the parts of Obsidian's plug-in interface that the plug-in uses:
// the vault and its files, the workspace, commands, notices, modals, settings and timers.

export const notices = [];
export const modals = [];

class El {
  constructor(tag = "div", opts = {}) {
    this.tag = tag;
    this.text = opts.text ?? "";
    this.children = [];
    this.settings = [];
    this.listeners = {};
    this.attrs = { ...(opts.attr ?? {}) };
  }
  createEl(tag, opts = {}) {
    const el = new El(tag, opts);
    this.children.push(el);
    return el;
  }
  createDiv(opts = {}) { return this.createEl("div", opts); }
  addClass() {}
  empty() { this.children = []; this.settings = []; }
  setAttribute(name, value) { this.attrs[name] = value; }
  addEventListener(type, fn) { this.listeners[type] = fn; }
  click() { return this.listeners.click && this.listeners.click(); }
  find(predicate) {
    for (const child of this.children) {
      if (predicate(child)) return child;
      const inner = child.find(predicate);
      if (inner) return inner;
    }
    return null;
  }
}

class ValueComponent {
  constructor() { this.inputEl = new El("input"); this.value = undefined; this.change = null; this.options = []; }
  setValue(v) { this.value = v; return this; }
  getValue() { return this.value; }
  setPlaceholder(p) { this.placeholder = p; return this; }
  addOption(value, label) { this.options.push([value, label]); return this; }
  onChange(fn) { this.change = fn; return this; }
  type(v) { this.value = v; return this.change && this.change(v); }
}

export class Setting {
  constructor(el) { this.components = []; el.settings.push(this); }
  setName(n) { this.name = n; return this; }
  setDesc(d) { this.desc = d; return this; }
  add(cb) { const c = new ValueComponent(); this.components.push(c); cb(c); return this; }
  addText(cb) { return this.add(cb); }
  addToggle(cb) { return this.add(cb); }
  addDropdown(cb) { return this.add(cb); }
}

export class TAbstractFile {
  constructor(vault, path) { this.vault = vault; this.path = path; this.name = path.slice(path.lastIndexOf("/") + 1); }
}
export class TFile extends TAbstractFile {
  get extension() { const dot = this.name.lastIndexOf("."); return dot < 0 ? "" : this.name.slice(dot + 1); }
  get basename() { const dot = this.name.lastIndexOf("."); return dot < 0 ? this.name : this.name.slice(0, dot); }
}
export class TFolder extends TAbstractFile {
  get children() {
    const prefix = this.path + "/";
    const direct = (p) => p.startsWith(prefix) && !p.slice(prefix.length).includes("/");
    return [...this.vault.folders].filter(direct).map((p) => new TFolder(this.vault, p))
      .concat([...this.vault.files.keys()].filter(direct).map((p) => new TFile(this.vault, p)));
  }
}

export class Vault {
  constructor() { this.files = new Map(); this.folders = new Set(); this.handlers = {}; }
  put(path, text) {
    const parts = path.split("/");
    for (let i = 1; i < parts.length; i++) this.folders.add(parts.slice(0, i).join("/"));
    this.files.set(path, text);
    return new TFile(this, path);
  }
  getAbstractFileByPath(path) {
    if (this.files.has(path)) return new TFile(this, path);
    if (this.folders.has(path)) return new TFolder(this, path);
    return null;
  }
  async read(file) {
    if (!this.files.has(file.path)) throw new Error("no such file " + file.path);
    return this.files.get(file.path);
  }
  async create(path, text) {
    if (this.files.has(path)) throw new Error("File already exists.");
    return this.put(path, text);
  }
  async modify(file, text) { this.files.set(file.path, text); }
  async delete(file) {
    if (file instanceof TFolder) {
      if (file.children.length) throw new Error("folder not empty");
      this.folders.delete(file.path);
    } else {
      this.files.delete(file.path);
    }
  }
  async createFolder(path) {
    if (this.folders.has(path) || this.files.has(path)) throw new Error("Folder already exists.");
    this.folders.add(path);
  }
  getMarkdownFiles() { return [...this.files.keys()].filter((p) => p.endsWith(".md")).map((p) => new TFile(this, p)); }
  on(name, fn) { (this.handlers[name] ??= []).push(fn); return { name, fn }; }
  // The user saved `path` with `text`: the editor writes it and tells the listeners.
  save(path, text) {
    const file = this.put(path, text);
    for (const fn of this.handlers.modify ?? []) fn(file);
  }
}

export class Plugin {
  constructor(app, manifest) {
    this.app = app;
    this.manifest = manifest;
    this.commands = {};
    this.ribbon = [];
    this.protocolHandlers = {};
    this.stored = app.storedPluginData ?? null;
  }
  async loadData() { return this.stored === null ? null : JSON.parse(JSON.stringify(this.stored)); }
  async saveData(data) { this.stored = JSON.parse(JSON.stringify(data)); this.app.savedPluginData.push(this.stored); }
  addCommand(command) { this.commands[command.id] = command; return command; }
  addRibbonIcon(icon, title, fn) { this.ribbon.push({ icon, title, fn }); }
  registerEvent() {}
  registerEditorExtension(extension) { this.editorExtension = extension; }
  addSettingTab(tab) { this.settingTab = tab; }
  registerObsidianProtocolHandler(action, fn) { this.protocolHandlers[action] = fn; }
}

export class PluginSettingTab {
  constructor(app, plugin) { this.app = app; this.plugin = plugin; this.containerEl = new El(); }
}

export class Modal {
  constructor(app) { this.app = app; this.contentEl = new El(); this.closed = false; }
  open() { modals.push(this); this.opened = this.onOpen(); }
  close() { this.closed = true; if (this.onClose) this.onClose(); }
}

export class Notice {
  constructor(text) { notices.push(text); }
}

export const editorInfoField = {};

export function obsidianModule() {
  return { Plugin, PluginSettingTab, Modal, Notice, Setting, TAbstractFile, TFile, TFolder, editorInfoField };
}

export function codemirrorModules() {
  class WidgetType {}
  return {
    "@codemirror/view": {
      WidgetType,
      Decoration: { line: (spec) => ({ line: spec }), widget: (spec) => ({ widget: spec }) },
      ViewPlugin: { fromClass: (cls, spec) => ({ cls, spec }) },
    },
    "@codemirror/state": {
      RangeSetBuilder: class { constructor() { this.ranges = []; } add(from, to, value) { this.ranges.push({ from, to, value }); } finish() { return this.ranges; } },
    },
  };
}

// Timers the test moves on by hand.
export class FakeTimers {
  constructor() { this.now = 0; this.next = 1; this.pending = new Map(); }
  setTimeout(fn, ms) { const id = this.next++; this.pending.set(id, { fn, at: this.now + ms }); return id; }
  clearTimeout(id) { this.pending.delete(id); }
  // Runs every timer that falls due within `ms`, in time order.
  advance(ms) {
    const end = this.now + ms;
    for (;;) {
      const due = [...this.pending.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      this.pending.delete(due[0]);
      this.now = due[1].at;
      due[1].fn();
    }
    this.now = end;
  }
}

export function makeApp() {
  const vault = new Vault();
  const app = {
    vault,
    activeFile: null,
    savedPluginData: [],
    workspace: {
      getActiveFile: () => app.activeFile,
      iterateAllLeaves: () => {},
      openLinkText: (link, source, where) => { app.opened = { link, where }; },
      getLeaf: () => ({ openFile: (file) => { app.opened = { file: file.path }; } }),
      setActiveLeaf: () => {},
    },
  };
  return app;
}
