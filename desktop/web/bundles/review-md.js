// The review dialog's Markdown page renderer, bundled into vendor/review-md.web.js and loaded the
// first time a Markdown draft is drawn; Mermaid, which draws its diagrams, comes in pieces of its
// own from vendor/mermaid/ once a draft holds one (review-mermaid.js). It turns a draft (written
// by an agent) into an article page inside a frame's document: title and standfirst, a two-level
// table of contents, numbered sections, notes, diagrams drawn as SVG, and the front matter at the
// end. Everything the draft says passes DOMPurify before it is attached: no script, frame, event
// handler or script link of the draft reaches the page, and only its web, mail, in-page and draft
// links stay links. It also cleans HTML drafts the same way before they go into their frame. A
// frame of a draft runs no script, so a link there cannot be heard by the page as a press in every
// browser: each link but an in-page one is pointed at an address of the dialog's own (its `link`
// option, the draft's link after it), which no frame can load and which the window hands back to
// the page; in-page links resolve against the frame's own page, so they scroll it and never load
// another.
import MarkdownIt from 'markdown-it';
import DOMPurify from 'dompurify';
import PAGE_CSS from './review-md.css';
import { TOUCHING, asItActs, asItActsText, linkReading } from '../src/page.js';

const md = new MarkdownIt({ html: true, linkify: true, typographer: false });
// A link's words stay as written: the reader would draw "xn--" hosts in the letters they stand
// for and %-escapes as the characters they make, so the words would no longer say the address.
md.normalizeLinkText = (text) => text;
// And its address keeps its host as written (escaped, as the reader escapes the rest), so the
// app's dialog can name it as the draft wrote it beside the form the browser goes to.
md.normalizeLink = (url) => {
  const { mdurl } = md.utils.lib;
  const parsed = mdurl.parse(url, true);
  for (const part of ['auth', 'hostname', 'pathname', 'search', 'hash'])
    if (parsed[part]) parsed[part] = mdurl.encode(parsed[part]);
  return mdurl.format(parsed);
};

// What a draft may keep of its own markup. DOMPurify's defaults already drop scripts, event
// handler attributes and javascript: links; frames, embedded objects, forms and document-level
// elements go too, and so does the draft's own CSS (style elements and attributes): it could
// hide the words beside a link that say where it goes, or draw a link's words itself. So does
// markup that draws by itself (pictures in SVG and formulas in MathML with what they hold,
// moving text, canvases and players): a red "(opens www.op.fi)" drawn by it, or words moving
// over the app's own, would stand beside a link as the app's.
const PURIFY = {
  FORBID_TAGS: [
    'iframe',
    'frame',
    'frameset',
    'object',
    'embed',
    'form',
    'input',
    'button',
    'textarea',
    'select',
    'base',
    'meta',
    'link',
    'portal',
    'template',
    'style',
    // An override draws its words backwards: "1.0.0.01" would read as 10.0.0.1.
    'bdo',
    'svg',
    'math',
    'marquee',
    'blink',
    'canvas',
    'video',
    'audio',
    'picture',
    'source',
    'track',
  ],
  // A font's colour and face would draw the draft's words as the app's own beside a link.
  FORBID_ATTR: ['srcset', 'ping', 'formaction', 'action', 'style', 'color', 'face'],
  ALLOW_DATA_ATTR: false,
};
// The app's drawing of the words beside a link, over whatever a draft's markup draws: a size and
// a colour of its own, above the page; and a draft's pictures each on a line of its own, never
// beside the app's words.
const HOST_CSS = `.link-host{color:var(--risk,#b3261e);font:600 15px/1.5 system-ui,sans-serif;position:relative;z-index:1;
visibility:visible;unicode-bidi:isolate}
img{display:block!important;max-width:100%}`;
const PURIFY_SVG = { USE_PROFILES: { svg: true, svgFilters: true }, ADD_TAGS: ['style'] };

// The draft's front matter, when it starts with one: its lines and the text after it.
function splitFrontMatter(text) {
  const src = String(text || '').replace(/^\uFEFF/, '');
  const m = /^---[ \t]*\r?\n([\s\S]*?)\r?\n---[ \t]*(?:\r?\n|$)/.exec(src);
  if (!m) return { front: [], body: src };
  const front = [];
  for (const line of m[1].split(/\r?\n/)) {
    const kv = /^([A-Za-z0-9_][\w .-]*):\s*(.*)$/.exec(line);
    if (kv) front.push([kv[1], kv[2].replace(/^"(.*)"$/, '$1')]);
    else if (line.trim() && front.length) front[front.length - 1][1] += `\n${line.trim()}`;
  }
  return { front, body: src.slice(m[0].length) };
}

function cleanHtml(text) {
  return DOMPurify.sanitize(md.render(splitFrontMatter(text).body), PURIFY);
}

// Sources that are neither on the web nor inline: the dialog asks the application for these.
function isLocalSource(src) {
  return Boolean(src) && !/^(?:[a-z][a-z0-9+.-]*:|\/\/)/i.test(src);
}

function localImages(text) {
  const box = document.implementation.createHTMLDocument('').createElement('div');
  box.innerHTML = cleanHtml(text);
  const out = [];
  for (const img of box.querySelectorAll('img')) {
    const src = img.getAttribute('src');
    if (isLocalSource(src) && !out.includes(src)) out.push(src);
  }
  return out;
}

// A link the page keeps: in-page, web, mail, or another draft (a path ending in ".md").
function keptHref(href) {
  if (!href) return false;
  if (href.startsWith('#')) return true;
  if (/^(?:https?:\/\/|mailto:)/i.test(href)) return true;
  return !/^[a-z][a-z0-9+.-]*:/i.test(href) && /\.md(?:#.*)?$/i.test(href);
}

// Elements that hold their words in the line around them: a link's words read on through them.
const INLINE = new Set(['b', 'strong', 'i', 'em', 'u', 's', 'small', 'mark', 'code', 'span', 'font', 'sub', 'sup']);

// The non-blank run of text drawn against `a` before it (at < 0) or after it (at > 0), through
// the inline elements around it, up to TOUCHING characters: "www<a>.op.fi</a>" is read as the
// one name it draws.
function touchingWords(a, at) {
  let run = '';
  const near = () => (at < 0 ? run.slice(-TOUCHING) : run.slice(0, TOUCHING));
  for (let node = a; node; node = node.parentNode) {
    for (let n = at < 0 ? node.previousSibling : node.nextSibling; n; n = at < 0 ? n.previousSibling : n.nextSibling) {
      // The app's own words beside another link stand apart from this one.
      if (n.classList && n.classList.contains('link-host')) return near();
      const t = n.textContent || '';
      const m = at < 0 ? /\S*$/u.exec(t)[0] : /^\S*/u.exec(t)[0];
      run = at < 0 ? m + run : run + m;
      if (m.length < t.length || run.length >= TOUCHING) return near();
    }
    if (!node.parentNode || !INLINE.has(node.parentNode.localName)) return near();
  }
  return near();
}

// What a person reads as a link's words: its text, its pictures' alternative text, the titles
// shown over it (its own and its parts'), and the text touching it.
function linkWords(a) {
  const alts = [...a.querySelectorAll('img[alt]')].map((img) => ` ${img.getAttribute('alt')}`).join('');
  const titles = [a, ...a.querySelectorAll('[title]')]
    .map((n) => n.getAttribute('title'))
    .filter(Boolean)
    .map((t) => ` ${t}`)
    .join('');
  return `${touchingWords(a, -1)}${a.textContent}${touchingWords(a, 1)}${alts}${titles}`;
}

// The draft's links made safe to press. Kept ones point at `link` + the link as written; an
// in-page one at `here` (the frame's own
// address) + its fragment, which the frame scrolls to by itself: resolved against the app's page
// instead it would load that page into the frame. The others become their words, and so does a
// link inside another (a press on it is the outer one's). Links drawn inside pictures are never
// the draft's to follow, and nothing else a press follows keeps an address: an image map's area
// or a formula's href ("//link/…" resolves to the dialog's own address) would reach the window
// with no words read.
function pointLinks(root, { link, here, opens = '(opens {host})' }) {
  // Only the app writes the words that say where a link goes.
  for (const n of root.querySelectorAll('.link-host')) n.classList.remove('link-host');
  for (const n of root.querySelectorAll('[href]'))
    if (n.localName !== 'a' && n.namespaceURI !== 'http://www.w3.org/2000/svg') n.removeAttribute('href');
  for (const a of root.querySelectorAll('a')) {
    const href = a.getAttribute('href');
    const inPicture = Boolean(a.closest('svg'));
    const nested = Boolean(a.parentElement && a.parentElement.closest('a'));
    if (!inPicture && !nested && keptHref(href)) {
      if (href.startsWith('#')) {
        if (here) a.setAttribute('href', here + href);
        continue;
      }
      if (!/^(?:https?:|mailto:)/i.test(href)) {
        if (link) a.setAttribute('href', link + encodeURIComponent(href));
        continue;
      }
      // A web or mail link reads where it goes: where its words do not say so, the host it opens
      // stands beside them; its press asks in the app's dialog whatever they say.
      const reading = linkReading(linkWords(a), href);
      if (reading) {
        if (asItActs(a.textContent).marked.length) a.textContent = asItActsText(a.textContent);
        if (link) a.setAttribute('href', link + encodeURIComponent(href));
        // A picture in the link may say what no words of it can be read to say.
        if ((reading.showHost || a.querySelector('img')) && a.ownerDocument) {
          const host = a.ownerDocument.createElement('span');
          host.className = 'link-host';
          host.dir = 'ltr';
          host.textContent = ` ${String(opens).replace('{host}', reading.host)}`;
          a.after(host);
        }
        continue;
      }
    }
    const span = a.ownerDocument.createElementNS(a.namespaceURI, inPicture ? 'g' : 'span');
    span.append(...a.childNodes);
    a.replaceWith(span);
  }
}

function slugOf(text, taken) {
  const base =
    String(text)
      .toLowerCase()
      .normalize('NFKD')
      .replace(/[\u0300-\u036f]/g, '')
      .replace(/[^\p{L}\p{N}]+/gu, '-')
      .replace(/^-+|-+$/g, '') || 'section';
  let slug = base;
  for (let n = 2; taken.has(slug); n += 1) slug = `${base}-${n}`;
  taken.add(slug);
  return slug;
}

let mermaidTheme = null;
let diagramCount = 0;
let warmed = false;
// Drawings that make ready, a few at a time, what a diagram's first drawing would all at once:
// nodes, then edges, then their labels and other shapes.
const WARM = ['flowchart TD\n  a', 'flowchart LR\n  a --> b', 'flowchart LR\n  a{b} -->|c| d([e])'];

// Mermaid's pieces, beside this script: each is evaluated in a task of its own, what a piece
// imports before it, so that no one evaluation holds the window (one script of all of Mermaid
// does, for longer than a frame may take); a diagram kind's pieces, and the layout's, are loaded
// the same way before its first diagram is read.
const MERMAID = new URL('mermaid/', (document.currentScript && document.currentScript.src) || document.baseURI).href;
let mermaid = null;
let mermaidOrder = null;
let mermaidLoading = null;
const loadedPieces = new Set();

async function loadPieces(names) {
  for (const name of names) {
    if (loadedPieces.has(name)) continue;
    await yieldToWindow();
    await import(MERMAID + name);
    loadedPieces.add(name);
  }
}

// The pieces of the kind of diagram `source` is, before its first diagram is read.
async function loadKind(source) {
  let kind = null;
  try {
    kind = mermaid.detectType(source);
  } catch {
    return; // not a kind Mermaid knows: reading it says so
  }
  await loadPieces(mermaidOrder.kinds[kind] || []);
}

function loadMermaid() {
  if (!mermaidLoading)
    mermaidLoading = (async () => {
      mermaidOrder = (await import(`${MERMAID}order.js`)).default;
      await loadPieces(mermaidOrder.first);
      const entry = mermaidOrder.first[mermaidOrder.first.length - 1];
      mermaid = (await import(MERMAID + entry)).default;
      // The layout the diagrams use, given the window's turn before it lays out and draws and
      // again before the drawing is measured and written out.
      const dagre = mermaidOrder.layout[mermaidOrder.layout.length - 1];
      if (dagre)
        mermaid.registerLayoutLoaders([
          {
            name: 'dagre',
            loader: async () => {
              await loadPieces(mermaidOrder.layout);
              const layout = await import(MERMAID + dagre);
              return {
                render: async (...args) => {
                  await yieldToWindow();
                  const drawn = await layout.render(...args);
                  await yieldToWindow();
                  return drawn;
                },
              };
            },
          },
        ]);
      return mermaid;
    })();
  return mermaidLoading;
}

// How much drawing one draft may ask of the window: each diagram within a size, a number of
// statements and a number of edges that Mermaid lays out in one go short of a frame's worth of
// waiting (its layout is one piece of work the window cannot interrupt, and costs about as much
// per statement as its label measuring and settings copies add up to), at most so many diagrams,
// and a time for all of them (diagrams past either are left as their source, with why); the
// window gets its turn between reading, laying out and placing each diagram, and a draft whose
// dialog closed draws no more.
const DIAGRAM_TEXT = 1200;
// A label wider than the wrapping width is split by measuring it a character at a time.
const DIAGRAM_LINE = 96;
const DIAGRAM_STATEMENTS = 10;
const DIAGRAM_EDGES = 10;
// The kinds whose statements cost little to lay out; any other kind (class, state and entity
// diagrams, mind maps, and those not measured) is given half as many.
const LIGHT_KINDS = new Set(['flowchart', 'graph', 'sequenceDiagram', 'pie', 'gantt']);
const MAX_DIAGRAMS = 16;
const DIAGRAMS_MS = 4000;

// The statements of a diagram's source as Mermaid reads them: its lines that are neither blank
// nor a comment, each ";" and each "&" that joins more nodes into one statement; its kind, the
// first word after its front matter; and the length of its longest statement line.
function statementsOf(source) {
  let count = 0;
  let kind = null;
  let front = false;
  let longest = 0;
  for (const line of String(source).split('\n')) {
    const kept = line.trim();
    if (!kept || kept.startsWith('%%')) continue;
    count += 1 + (kept.match(/[;&]/g) || []).length;
    longest = Math.max(longest, kept.length);
    if (kind === null && kept === '---') front = !front;
    else if (kind === null && !front) kind = kept.split(/[\s;]/)[0];
  }
  return { count, kind, longest };
}

// How many statements a diagram of `kind` may hold.
const statementsFor = (kind) => (LIGHT_KINDS.has(kind) ? DIAGRAM_STATEMENTS : DIAGRAM_STATEMENTS / 2);

// What a few statements can still ask of the layout, read from the diagram as Mermaid parsed it
// (whatever form its grammar took: a packet's range on the keyword's own line, a gantt chart's
// settings in capitals), before it is laid out: a packet's bits (one range "0-9999999" is rows by
// the hundred thousand), a block diagram's columns and the width of a block or a "space" (each
// column is laid out), and a gantt chart's ticks (its span over its tick interval, each tick
// drawn) and the days it steps through one by one when it excludes some; and the drawn picture's
// size and markup, for what no reading foresees.
const PACKET_BITS = 1024;
const BLOCK_COLUMNS = 16;
const GANTT_TICKS = 200;
const GANTT_EXCLUDING_DAYS = 520;
const PICTURE_SIDE = 8000;
const PICTURE_MARKUP = 512 * 1024;
const ONE_DAY = 864e5;
const TICK_MS = {
  millisecond: 1,
  second: 1e3,
  minute: 6e4,
  hour: 36e5,
  day: ONE_DAY,
  week: 7 * ONE_DAY,
  month: 28 * ONE_DAY,
};
// A gantt chart's tick interval as Mermaid's drawing reads it.
const GANTT_TICK = /^([1-9]\d*)(millisecond|second|minute|hour|day|week|month)$/;
const BLOCK_PAST = `Not drawn: a block diagram in a draft is at most ${BLOCK_COLUMNS} columns wide.`;

// Why a block diagram's source asks more than a draft's diagram may, or null: reading it already
// makes one block for each column a "space" spans, so its widths are read from the text first,
// every figure after a colon and after "columns" whatever its case (labels are words, not widths).
function pastSourceBounds(kind, source) {
  if (kind !== 'block' && kind !== 'block-beta') return null;
  const text = String(source).replace(/"[^"\n]*"/g, '""');
  for (const m of text.matchAll(/\bcolumns\s+(\d+)|:\s*(\d+)/gi))
    if (Number(m[1] ?? m[2]) > BLOCK_COLUMNS) return BLOCK_PAST;
  return null;
}

// Why a parsed diagram asks more of the layout than a draft's diagram may, or null. Read from its
// database, which the drawing reads; a gantt chart's tasks are worked out without its excluded
// days (which would step through every day of its span here), and the database is parsed afresh
// when the diagram is drawn.
function pastLayoutBounds(diagram) {
  const { type, db } = diagram;
  if (type === 'packet') {
    let bits = 0;
    for (const row of db.getPacket()) for (const block of row) bits = Math.max(bits, Number(block.end) + 1);
    if (!(bits <= PACKET_BITS)) return `Not drawn: a packet in a draft holds at most ${PACKET_BITS} bits.`;
  }
  if (type === 'block') {
    for (const block of db.getBlocksFlat())
      if (!(Number(block.columns ?? 0) <= BLOCK_COLUMNS && Number(block.widthInColumns ?? 1) <= BLOCK_COLUMNS))
        return BLOCK_PAST;
  }
  if (type === 'gantt') {
    const excluding = db.getExcludes().length > 0;
    db.getExcludes().splice(0);
    let first = Infinity;
    let last = -Infinity;
    for (const task of db.getTasks()) {
      for (const at of [task.startTime, task.endTime]) {
        const t = at instanceof Date ? at.getTime() : NaN;
        if (Number.isFinite(t)) [first, last] = [Math.min(first, t), Math.max(last, t)];
      }
    }
    const span = last > first ? last - first : 0;
    // Days left out push a task's end on by as many: a week of which one day is kept makes it
    // seven times as long.
    const drawn = span * (excluding ? 7 : 1);
    const tick = GANTT_TICK.exec(String(db.getTickInterval() || ''));
    if (tick && drawn / (Number(tick[1]) * TICK_MS[tick[2]]) > GANTT_TICKS)
      return `Not drawn: a gantt chart in a draft shows at most ${GANTT_TICKS} ticks.`;
    if (excluding && span / ONE_DAY > GANTT_EXCLUDING_DAYS)
      return `Not drawn: a gantt chart in a draft that leaves days out spans at most ${GANTT_EXCLUDING_DAYS} days.`;
  }
  return null;
}

// Why a drawn picture is larger than a draft's diagram may be, or null.
function pastPictureBounds(svg) {
  const box = /<svg\b[^>]*?\bviewBox="[-\d.e]+\s+[-\d.e]+\s+([\d.e]+)\s+([\d.e]+)"/i.exec(svg.slice(0, 4096));
  if (svg.length > PICTURE_MARKUP || (box && Math.max(Number(box[1]), Number(box[2])) > PICTURE_SIDE))
    return `Not drawn: a diagram in a draft is drawn at most ${PICTURE_SIDE} pixels on a side.`;
  return null;
}

const yieldToWindow = () => new Promise((resolve) => setTimeout(resolve, 0));

function leftAsSource(doc, pre, why) {
  const figure = doc.createElement('figure');
  figure.className = 'diagram';
  pre.replaceWith(figure);
  figure.append(pre);
  const caption = doc.createElement('figcaption');
  caption.className = 'diagram-error';
  caption.textContent = why;
  figure.append(caption);
}

async function drawDiagrams(doc, root, dark, live = () => true) {
  const blocks = [...root.querySelectorAll('pre > code.language-mermaid')];
  if (!blocks.length) return;
  const theme = dark ? 'dark' : 'neutral';
  try {
    await loadMermaid();
  } catch (err) {
    // The draft stays readable, its diagrams as their source; a later drawing tries again.
    console.warn(`review diagrams: ${err}`);
    mermaidLoading = null;
    for (const code of blocks) leftAsSource(doc, code.parentElement, 'Not drawn: the diagram drawer did not load.');
    return;
  }
  if (!live()) return;
  if (mermaidTheme !== theme) {
    // Strict: labels are text, clicks bind nothing; SVG labels keep the picture one SVG.
    mermaid.initialize({
      startOnLoad: false,
      securityLevel: 'strict',
      theme,
      htmlLabels: false,
      suppressErrorRendering: true,
      fontFamily: 'system-ui, sans-serif',
      // Settings a diagram's own directive may not change: Mermaid's own and the labels' kind,
      // so a label is always drawn as text and never parsed as markup into this page.
      secure: [
        'secure',
        'securityLevel',
        'startOnLoad',
        'maxTextSize',
        'suppressErrorRendering',
        'maxEdges',
        'htmlLabels',
        'layout',
        // A flowchart's own settings could pick ELK again, or wrap every label a character at a
        // time.
        'flowchart',
        // A packet's bits a row, a block diagram's and a gantt chart's sizes and ticks: what the
        // bounds above are read against.
        'packet',
        'block',
        'gantt',
        // CSS of the diagram's own would reach past its picture into the draft's page (and load
        // from elsewhere, by url()).
        'themeCSS',
      ],
      // Dagre lays out a diagram in a fraction of what ELK needs, whose first use alone holds the
      // window longer than a frame may take.
      layout: 'dagre',
      // Wide enough for a label of a line as long as a diagram's line may be.
      flowchart: { wrappingWidth: 800 },
      maxTextSize: DIAGRAM_TEXT,
      maxEdges: DIAGRAM_EDGES,
    });
    mermaidTheme = theme;
  }
  // Mermaid's first drawing also makes ready what every later one shares: done on a diagram of
  // one node, read and drawn as pieces of work of their own.
  if (!warmed) {
    warmed = true;
    try {
      await loadPieces([...(mermaidOrder.kinds['flowchart-v2'] || []), ...mermaidOrder.layout]);
      await yieldToWindow();
      await mermaid.parse(WARM[0]);
      for (const warm of WARM) {
        await yieldToWindow();
        await mermaid.render('review-diagram-warm', warm);
      }
    } catch {
      // Only a start: the diagrams below say why if they cannot be drawn.
    }
  }
  const started = Date.now();
  for (const [i, code] of blocks.entries()) {
    await yieldToWindow();
    if (!live()) return;
    const pre = code.parentElement;
    if (i >= MAX_DIAGRAMS) {
      leftAsSource(doc, pre, `Not drawn: a draft shows at most ${MAX_DIAGRAMS} diagrams.`);
      continue;
    }
    if (Date.now() - started > DIAGRAMS_MS) {
      leftAsSource(doc, pre, 'Not drawn: the diagrams before it took all the time a draft is given.');
      continue;
    }
    const source = code.textContent;
    const { count, kind, longest } = statementsOf(source);
    if (longest > DIAGRAM_LINE) {
      leftAsSource(doc, pre, `Not drawn: a line of a diagram in a draft holds at most ${DIAGRAM_LINE} characters.`);
      continue;
    }
    if (source.length > DIAGRAM_TEXT || count > statementsFor(kind)) {
      leftAsSource(
        doc,
        pre,
        `Not drawn: a diagram of this kind in a draft holds at most ${statementsFor(kind)} statements in ${DIAGRAM_TEXT} characters.`,
      );
      continue;
    }
    const past = pastSourceBounds(kind, source);
    if (past) {
      leftAsSource(doc, pre, past);
      continue;
    }
    const figure = doc.createElement('figure');
    figure.className = 'diagram';
    pre.replaceWith(figure);
    diagramCount += 1;
    try {
      // Read first on its own (which also makes ready the reader of its kind) and held to the
      // bounds as read, then laid out, then placed: three pieces of work with the window's turn
      // between them.
      await loadKind(source);
      if (!live()) return figure.replaceWith(pre);
      const tooMuch = pastLayoutBounds(await mermaid.mermaidAPI.getDiagramFromText(source));
      if (tooMuch) throw new Error(tooMuch);
      await yieldToWindow();
      if (!live()) return figure.replaceWith(pre);
      // Drawn in this page, where Mermaid measures its labels; only the cleaned SVG goes over.
      const { svg } = await mermaid.render(`review-diagram-${diagramCount}`, source);
      await yieldToWindow();
      if (!live()) return figure.replaceWith(pre);
      const tooLarge = pastPictureBounds(svg);
      if (tooLarge) throw new Error(tooLarge);
      figure.innerHTML = DOMPurify.sanitize(svg, PURIFY_SVG);
    } catch (err) {
      // A diagram that does not parse shows its source, with why.
      figure.replaceChildren(pre);
      const why = doc.createElement('figcaption');
      why.className = 'diagram-error';
      why.textContent = String((err && err.message) || err).split('\n')[0];
      figure.append(why);
    }
  }
}

function fontFaces(base) {
  const url = (file) => new URL(`fonts/${file}`, base).href;
  return `@font-face{font-family:'Instrument Serif';font-style:normal;font-weight:400;font-display:block;src:url(${url('instrument-serif-latin-400-normal.woff2')}) format('woff2')}
@font-face{font-family:'Instrument Serif';font-style:italic;font-weight:400;font-display:block;src:url(${url('instrument-serif-latin-400-italic.woff2')}) format('woff2')}
@font-face{font-family:'IBM Plex Mono';font-style:normal;font-weight:400;font-display:block;src:url(${url('ibm-plex-mono-latin-400-normal.woff2')}) format('woff2')}
@font-face{font-family:'IBM Plex Mono';font-style:normal;font-weight:500 700;font-display:block;src:url(${url('ibm-plex-mono-latin-500-normal.woff2')}) format('woff2')}`;
}

// Draws `text` into `doc` (a blank page), replacing what it held. Options: `images` maps an
// image source to the data URL to show (other local or web images show their alt text), `dark`
// picks the diagrams' theme (the system's by default), `base` the address the fonts resolve from,
// `link` the address the draft's links are pointed at (left as written without it), `opens` the
// words beside a link that say which host it opens ("{host}" in them), `live` a
// function that says whether the drawing is still wanted (the diagrams stop once it says no); the
// page is taken to be a frame's blank page (about:blank).
async function mount(doc, text, options = {}) {
  const images = options.images && typeof options.images === 'object' ? options.images : {};
  const dark =
    typeof options.dark === 'boolean'
      ? options.dark
      : Boolean(window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches);
  const { front, body } = splitFrontMatter(text);
  const clean = DOMPurify.sanitize(md.render(body), PURIFY);

  const style = doc.createElement('style');
  style.textContent = `${fontFaces(options.base || document.baseURI)}\n${PAGE_CSS}\n${HOST_CSS}`;
  doc.head.replaceChildren(style);
  const page = doc.createElement('article');
  page.className = 'page';
  const content = doc.createElement('div');
  content.className = 'content';
  // Worked on while inert: an image of the page's own loads as soon as it is in the page.
  const inert = doc.createElement('template');
  inert.innerHTML = clean;
  const draft = inert.content;

  for (const img of draft.querySelectorAll('img')) {
    const src = img.getAttribute('src') || '';
    const data = Object.prototype.hasOwnProperty.call(images, src) ? images[src] : null;
    if (typeof data === 'string' && data.startsWith('data:image/')) img.setAttribute('src', data);
    else if (!/^data:image\//i.test(src)) {
      const alt = doc.createElement('span');
      alt.className = 'missing-image';
      alt.textContent = img.getAttribute('alt') || src;
      img.replaceWith(alt);
    }
  }
  for (const q of draft.querySelectorAll('blockquote')) q.classList.add('note');
  content.append(draft);

  // The first heading is the title and the paragraph under it the standfirst.
  const head = doc.createElement('header');
  const first = content.firstElementChild;
  if (first && first.tagName === 'H1') {
    first.classList.add('title');
    head.append(first);
    const next = content.firstElementChild;
    if (next && next.tagName === 'P') {
      next.classList.add('standfirst');
      head.append(next);
    }
  }

  const taken = new Set([...content.querySelectorAll('[id]')].map((e) => e.id));
  const toc = doc.createElement('ol');
  let section = 0;
  let sub = 0;
  let current = null;
  for (const h of content.querySelectorAll('h2, h3')) {
    if (!h.id) h.id = slugOf(h.textContent, taken);
    const number = doc.createElement('span');
    number.className = 'number';
    if (h.tagName === 'H2') {
      section += 1;
      sub = 0;
      number.textContent = `${section}`;
    } else {
      sub += 1;
      number.textContent = section ? `${section}.${sub}` : `${sub}`;
    }
    h.prepend(number, ' ');
    const item = doc.createElement('li');
    const link = doc.createElement('a');
    link.setAttribute('href', `#${h.id}`);
    link.textContent = h.textContent;
    item.append(link);
    if (h.tagName === 'H2' || !current) {
      toc.append(item);
      current = h.tagName === 'H2' ? item : null;
    } else {
      let list = current.querySelector('ol');
      if (!list) {
        list = doc.createElement('ol');
        current.append(list);
      }
      list.append(item);
    }
  }
  if (head.childNodes.length) page.append(head);
  if (toc.querySelectorAll('li').length >= 2) {
    const nav = doc.createElement('nav');
    nav.className = 'toc';
    nav.append(toc);
    page.append(nav);
  }
  page.append(content);
  if (front.length) {
    const aside = doc.createElement('aside');
    aside.className = 'front-matter';
    const list = doc.createElement('dl');
    for (const [key, value] of front) {
      const dt = doc.createElement('dt');
      dt.textContent = key;
      const dd = doc.createElement('dd');
      dd.textContent = value;
      list.append(dt, dd);
    }
    aside.append(list);
    page.append(aside);
  }
  // Safe to press from the moment they are shown, before the diagrams are drawn.
  pointLinks(page, { link: options.link, here: 'about:blank', opens: options.opens });
  // Shown a turn later: the page's first layout is work enough for one go.
  await yieldToWindow();
  doc.body.replaceChildren(page);
  await drawDiagrams(doc, content, dark, typeof options.live === 'function' ? options.live : undefined);
  for (const figure of content.querySelectorAll('figure.diagram')) pointLinks(figure, {});
}

// An HTML draft as a whole page without its scripts, frames, handlers, refreshes and images that
// are not inline: the frame it goes into runs no script anyway, and nothing of it loads from
// elsewhere. Its links are treated as a Markdown draft's (`link` as in `mount`).
function sanitizePage(html, options = {}) {
  const page = DOMPurify.sanitize(String(html || ''), { ...PURIFY, WHOLE_DOCUMENT: true, RETURN_DOM: true });
  // Pictures become their words first, so a link's words are read as they are drawn.
  for (const img of page.querySelectorAll('img')) {
    if (/^data:image\//i.test(img.getAttribute('src') || '')) continue;
    const alt = page.ownerDocument.createElement('span');
    alt.textContent = img.getAttribute('alt') || '';
    img.replaceWith(alt);
  }
  pointLinks(page, { link: options.link, here: 'about:srcdoc', opens: options.opens });
  // The words beside a link drawn as the app draws them: the page's own CSS is gone.
  const own = page.ownerDocument.createElement('style');
  own.textContent = HOST_CSS;
  (page.querySelector('head') || page).append(own);
  return `<!doctype html>${page.outerHTML}`;
}

// A bundle of its own, loaded on demand by a script tag: its one name on the page is how the review
// dialog reaches it.
// eslint-disable-next-line no-restricted-syntax -- the review reader's one export
window.ReviewMd = Object.freeze({ localImages, mount, sanitizePage });
