// Inside the editor: timestamps, the marks of faulty lines and the "tavrin" link handler.

function twoDigits(n) {
  return (n < 10 ? "0" : "") + n;
}

// "2024-01-15 (+0100) 09:05": the local date and time with the zone's offset from UTC.
function timeLogTimestamp(date) {
  var offset = -date.getTimezoneOffset();
  var sign = offset >= 0 ? "+" : "-";
  var abs = Math.abs(offset);
  return date.getFullYear() + "-" + twoDigits(date.getMonth() + 1) + "-" + twoDigits(date.getDate()) +
         " (" + sign + twoDigits(Math.floor(abs / 60)) + twoDigits(abs % 60) + ") " +
         twoDigits(date.getHours()) + ":" + twoDigits(date.getMinutes());
}

function insertTimestamp(editor, onNewLine) {
  var stamp = timeLogTimestamp(new Date());
  if (onNewLine) {
    var cursor = editor.getCursor();
    var atEmptyLineStart = cursor.ch === 0 && editor.getLine(cursor.line) === "";
    if (!atEmptyLineStart) stamp = "\n" + stamp;
  }
  editor.replaceSelection(stamp);
}

// The editor extension that tints marked lines and ends them with a "⚠️" widget.
function errorMarksExtension(plugin) {
  var view = require("@codemirror/view");
  var state = require("@codemirror/state");

  class ErrorWidget extends view.WidgetType {
    constructor(marks, reportPath) {
      super();
      this.marks = marks;
      this.reportPath = reportPath;
    }
    eq(other) {
      return other.reportPath === this.reportPath && marksTooltip(other.marks) === marksTooltip(this.marks);
    }
    toDOM() {
      var span = document.createElement("span");
      span.className = "time-log-error-widget";
      span.textContent = "⚠️";
      span.title = marksTooltip(this.marks);
      var reportPath = this.reportPath;
      span.addEventListener("click", function () { plugin.app.workspace.openLinkText(reportPath, "", "tab"); });
      return span;
    }
  }

  function build(editorView) {
    var builder = new state.RangeSetBuilder();
    var info = editorView.state.field(obsidian.editorInfoField, false);
    var path = info && info.file ? info.file.path : null;
    var entry = path && path.indexOf(plugin.errorMarksPrefix) === 0 ? plugin.errorMarks.get(path) : null;
    if (!entry) return builder.finish();
    var byLine = new Map();
    entry.marks.forEach(function (mark) {
      if (mark.line < 1 || mark.line > editorView.state.doc.lines) return;
      if (!byLine.has(mark.line)) byLine.set(mark.line, []);
      byLine.get(mark.line).push(mark);
    });
    Array.from(byLine.keys()).sort(function (a, b) { return a - b; }).forEach(function (n) {
      var line = editorView.state.doc.line(n);
      builder.add(line.from, line.from, view.Decoration.line({ class: "time-log-error-line" }));
      builder.add(line.to, line.to, view.Decoration.widget({ widget: new ErrorWidget(byLine.get(n), entry.reportPath), side: 1 }));
    });
    return builder.finish();
  }

  return view.ViewPlugin.fromClass(class {
    constructor(editorView) {
      this.version = plugin.errorMarksVersion;
      this.decorations = build(editorView);
    }
    update(update) {
      if (update.docChanged || update.viewportChanged || this.version !== plugin.errorMarksVersion) {
        this.version = plugin.errorMarksVersion;
        this.decorations = build(update.view);
      }
    }
  }, { decorations: function (v) { return v.decorations; } });
}

// "tavrin" links: obsidian://tavrin?file=<vault path> opens that note in a new tab.
function openLinkedNote(app, params) {
  if (!params || !params.file) return;
  var file = app.vault.getAbstractFileByPath(params.file);
  if (file instanceof obsidian.TFile) {
    var leaf = app.workspace.getLeaf("tab");
    leaf.openFile(file, { active: true });
    app.workspace.setActiveLeaf(leaf, { focus: true });
  } else {
    app.workspace.openLinkText(params.file, "", "tab");
  }
}
