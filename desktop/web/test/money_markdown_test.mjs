// The money screens' Markdown reader: what agents write becomes elements around text nodes,
// never markup. A small document stands in for the browser's and writes what was built as HTML.
import test from 'node:test';
import assert from 'node:assert/strict';
import { markdownNodes, askIsDone, askStamp } from '../src/money.js';

const escapeText = (t) => t.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
const escapeAttr = (t) => escapeText(t).replace(/"/g, '&quot;');

class Text {
  constructor(text) {
    this.text = String(text);
  }
  html() {
    return escapeText(this.text);
  }
}

class Fragment {
  constructor() {
    this.children = [];
  }
  append(...kids) {
    for (const k of kids) {
      if (k instanceof Fragment && !(k instanceof Element)) this.children.push(...k.children.splice(0));
      else this.children.push(typeof k === 'string' ? new Text(k) : k);
    }
  }
  html() {
    return this.children.map((c) => c.html()).join('');
  }
}

class Element extends Fragment {
  constructor(tag) {
    super();
    this.tag = tag;
    this.attrs = new Map();
    const attrs = this.attrs;
    this.dataset = new Proxy({}, { set: (o, k, v) => attrs.set(`data-${k}`, String(v)) || true });
  }
  set className(v) {
    this.attrs.set('class', String(v));
  }
  set tabIndex(v) {
    this.attrs.set('tabindex', String(v));
  }
  set textContent(v) {
    this.children = [new Text(v)];
  }
  setAttribute(k, v) {
    this.attrs.set(k, String(v));
  }
  html() {
    const attrs = [...this.attrs].map(([k, v]) => ` ${k}="${escapeAttr(v)}"`).join('');
    return this.tag === 'br' ? '<br>' : `<${this.tag}${attrs}>${super.html()}</${this.tag}>`;
  }
}

const doc = {
  createElement: (tag) => new Element(tag),
  createTextNode: (text) => new Text(text),
  createDocumentFragment: () => new Fragment(),
};

// What the screens' reader builds, written out, its blocks a line each.
const markdownHtml = (text) =>
  markdownNodes(text, doc)
    .children.map((c) => c.html())
    .join('\n');

test('blocks: paragraphs, headings, lists, tables and fences', () => {
  const cases = [
    ['one\ntwo\n\nthree', '<p>one two</p>\n<p>three</p>'],
    ['## Spent\nWe spent', '<h4 class="md-h">Spent</h4>\n<p>We spent</p>'],
    ['####### not a heading', '<p>####### not a heading</p>'],
    ['- Food\n* Rent\nafter', '<ul><li>Food</li><li>Rent</li></ul>\n<p>after</p>'],
    [
      '| group | figure |\n|---|:--:|\n| Food | €412 |\n\nnext',
      '<table class="md-table"><thead><tr><th>group</th><th>figure</th></tr></thead><tbody><tr><td>Food</td><td>€412</td></tr></tbody></table>\n<p>next</p>',
    ],
    ['| only a pipe line |\nno separator', '<p>| only a pipe line | no separator</p>'],
    ['```\n<b>x</b>\n```', '<pre><code>&lt;b&gt;x&lt;/b&gt;</code></pre>'],
    [
      '```qbl-chart\n{"option":{"x":"<i>"}}\n```',
      '<div class="qbl-chart-place" data-block="{&quot;option&quot;:{&quot;x&quot;:&quot;&lt;i&gt;&quot;}}"></div>',
    ],
    ['```qbl-chart\nnever closed', '<div class="qbl-chart-place" data-block="never closed"></div>'],
    ['', ''],
    [null, ''],
  ];
  for (const [text, html] of cases) assert.equal(markdownHtml(text), html, JSON.stringify(text));
});

test('inline marks, links and no-break spaces', () => {
  const cases = [
    ['**bold** and *it* and _it_', '<p><strong>bold</strong> and <em>it</em> and <em>it</em></p>'],
    ['snake_case_name stays', '<p>snake_case_name stays</p>'],
    ['2 * 3 * 4', '<p>2 * 3 * 4</p>'],
    ['`**not bold**`', '<p><code>**not bold**</code></p>'],
    [
      '[the bank](https://bank.example/x?a=1&b=2)',
      '<p><a class="card-link" data-href="https://bank.example/x?a=1&amp;b=2" tabindex="0" role="link">the bank</a><span class="link-host"> (opens bank.example)</span></p>',
    ],
    ['[a file](items/corner-bakery.md)', '<p>a file</p>'],
    ['[click](javascript:alert(1))', '<p>click)</p>'],
    ['[click](javascript:alert)', '<p>click</p>'],
    ['1 200 and 5 % and 12 € but a 1 b', '<p>1\u00a0200 and 5\u00a0% and 12\u00a0€ but a 1 b</p>'],
  ];
  for (const [text, html] of cases) assert.equal(markdownHtml(text), html, text);
});

test('every text is escaped before it becomes markup', () => {
  const hostile = [
    '<img src=x onerror=alert(1)>',
    '**<script>alert(1)</script>**',
    '[<b onmouseover=x>](https://a.example/"onmouseover="x)',
    '| <i>h</i> |\n|---|\n| <svg onload=x> |',
    '- <a href="javascript:x">list</a>',
    '# <style>body{}</style>',
    '`<code>`',
  ];
  for (const text of hostile) {
    const html = markdownHtml(text);
    assert.doesNotMatch(html, /<(img|script|svg|style|i|b)\b/i, text);
    // A link never carries an address the page would follow: the application opens web links.
    assert.doesNotMatch(html, /<a [^>]*\shref=/, text);
    assert.doesNotMatch(html, /data-href="(?!https?:)/, text);
    assert.doesNotMatch(html, /data-href="[^"]*"[^>]*onmouseover/, text);
  }
});

test('an ask is done when the round lists a stamp two seconds either side', () => {
  const stamp = askStamp(new Date(2026, 6, 3, 14, 25, 1));
  assert.equal(stamp, '2026-07-03-142501');
  const cases = [
    [['2026-07-03-142501'], true],
    [['2026-07-03-142459'], true],
    [['2026-07-03-142503'], true],
    [['2026-07-03-142504'], false],
    [['2026-07-03-142458'], false],
    [['nonsense', '2026-07-03-142502'], true],
    [[], false],
    [null, false],
  ];
  for (const [done, yes] of cases) assert.equal(askIsDone(stamp, done), yes, JSON.stringify(done));
});

test('long texts full of half marks are read in one pass', () => {
  // Each of these took seconds per hundred kilobytes when every "[" or dash line looked to the
  // end of the text; the screens read the report again on every load.
  const cases = [
    ['[a '.repeat(200000), /^<p>\[a \[a /],
    [`| a |\n${'-'.repeat(200000)}x`, /^<p>\| a \| -{10}/],
    [`| a |\n${'- '.repeat(100000)}x`, /^<p>\| a \|<\/p>\n<ul><li>• - - /],
    // Openers of emphasis that never close, on one long line.
    ['*a '.repeat(100000), /^<p>\*a \*a /],
    ['_a '.repeat(100000), /^<p>_a _a /],
  ];
  for (const [text, start] of cases) {
    const began = Date.now();
    const html = markdownHtml(text);
    assert.ok(Date.now() - began < 2000, `${text.slice(0, 12)}… took ${Date.now() - began} ms`);
    assert.ok(start.test(html), `${text.slice(0, 12)}… read as ${html.slice(0, 40)}…`);
  }
});
