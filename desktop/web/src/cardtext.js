// Card text: the one small inline Markdown subset that the words of question cards and headlines
// are drawn with, the same on every screen. Agents write these words, so the reader yields spans
// of plain text (never markup): bullets, escapes, code, links, emphasis. Only web and mail
// addresses become links, and a link carries its address in a data attribute: the page never
// opens it itself, and a press asks in the app's dialog (`openLink`).

import { DIRECTIONAL, TOUCHING, asItActs, asItActsText, fill, linkReading, word } from './page.js';

const ESCAPABLE = '*_`[]()\\';
const TLDS = new Set([
  'com',
  'net',
  'org',
  'io',
  'ai',
  'eu',
  'app',
  'dev',
  'fi',
  'se',
  'no',
  'dk',
  'de',
  'uk',
  'co',
  'me',
  'so',
  'sh',
]);
const TRAILING = '.,;:!?)]\'"*_';
const LINK_SCHEME = /^(?:https?:\/\/|mailto:)/i;

const isLetterOrDigit = (c) => c !== undefined && /[\p{L}\p{N}]/u.test(c);
const isBlank = (c) => c === undefined || /\s/u.test(c);
// An address does not start inside a word, a host, a path or another address.
const startsAddress = (prev) => prev === undefined || !(isLetterOrDigit(prev) || '@./-'.includes(prev));

function trimTrailing(candidate) {
  let end = candidate.length;
  while (end > 0 && TRAILING.includes(candidate[end - 1])) end -= 1;
  return candidate.slice(0, end);
}

// The host at the start of `rest` ("example.com", "mail.example.co"), when its last label is
// one of the endings a bare domain may have.
function bareDomain(rest) {
  const m = /^[A-Za-z0-9.-]+/.exec(rest);
  if (!m) return null;
  // Trimmed by a loop: a pattern anchored at the end would try every start of a long run.
  let cut = m[0].length;
  while (cut > 0 && (m[0][cut - 1] === '.' || m[0][cut - 1] === '-')) cut -= 1;
  const host = m[0].slice(0, cut);
  const labels = host.split('.');
  if (labels.length < 2) return null;
  if (!labels.every((l) => /^[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?$/.test(l))) return null;
  if (!TLDS.has(labels[labels.length - 1].toLowerCase())) return null;
  const after = rest[host.length];
  if (after === '/' || after === '?' || after === '#') return host + /^\S*/.exec(rest.slice(host.length))[0];
  return host;
}

// The address that starts `rest`: { shown, href } or null.
function addressAt(rest) {
  let m = /^(?:https?:\/\/|mailto:)\S+/i.exec(rest);
  if (m) {
    const shown = trimTrailing(m[0]);
    return /^(?:https?:\/\/|mailto:)./i.test(shown) ? { shown, href: shown } : null;
  }
  m = /^www\.\S+/i.exec(rest);
  if (m) {
    const shown = trimTrailing(m[0]);
    return /^www\.[^.]/i.test(shown) ? { shown, href: `https://${shown}` } : null;
  }
  m = /^[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,}/.exec(rest);
  if (m) {
    const shown = trimTrailing(m[0]);
    return { shown, href: `mailto:${shown}` };
  }
  const host = bareDomain(rest);
  if (host) {
    const shown = trimTrailing(host);
    if (bareDomain(shown)) return { shown, href: `https://${shown}` };
  }
  return null;
}

// A link as it is drawn: its words (each character that would read otherwise shown by its code)
// and, until `readLinks` reads where it goes, the address it was written with.
function pushLink(out, words, target, bold, italic) {
  const drawn = asItActs(words).marked.length ? asItActsText(words) : words;
  push(out, 'link', drawn, bold, italic, target);
  out[out.length - 1].words = words;
}

// The non-blank run of the spans' text that ends before the link (at < 0) or starts after it
// (at > 0), from span `from` on away from it, up to TOUCHING characters: words drawn against a
// link read with it.
function touching(spans, from, at) {
  let run = '';
  for (let i = from; i >= 0 && i < spans.length && run.length < TOUCHING; i += at) {
    const t = spans[i].words ?? spans[i].text;
    const m = at < 0 ? /\S*$/u.exec(t)[0] : /^\S*/u.exec(t)[0];
    run = at < 0 ? m + run : run + m;
    if (m.length < t.length) break;
  }
  return at < 0 ? run.slice(-TOUCHING) : run.slice(0, TOUCHING);
}

// Where each link goes, read from what is drawn as one run: the words of links to one address
// that stand side by side ("[www](…)[.op.fi](…)" draws "www.op.fi") and the text touching them,
// so no split of the words keeps a host from being compared. Where the words do not say where it
// goes, a 'host' span with the host it opens follows the run; its press asks in the app's dialog
// whatever they say. A target the browser does not read as a web or mail address leaves the
// words as text.
function readLinks(spans) {
  const out = [];
  for (let i = 0; i < spans.length; ) {
    if (spans[i].type !== 'link') {
      out.push(spans[i]);
      i += 1;
      continue;
    }
    let j = i;
    while (j + 1 < spans.length && spans[j + 1].type === 'link' && spans[j + 1].href === spans[i].href) j += 1;
    const run = spans.slice(i, j + 1);
    const words = touching(spans, i - 1, -1) + run.map((l) => l.words).join('') + touching(spans, j + 1, 1);
    const reading = linkReading(words, spans[i].href);
    for (const link of run) {
      if (!reading) push(out, 'text', link.text, link.bold, link.italic);
      else push(out, 'link', link.text, link.bold, link.italic, link.href);
      if (reading && reading.others.length) out[out.length - 1].others = reading.others;
    }
    if (reading && reading.showHost) {
      const { bold, italic } = run[run.length - 1];
      push(out, 'host', reading.host, bold, italic, spans[i].href);
    }
    i = j + 1;
  }
  return out;
}

// The spans of `text`: { type: 'text' | 'code' | 'link' | 'host', text, href (links and the
// host a link opens: the address as the card wrote it), bold, italic } (false flags left out),
// adjacent spans of one style merged.
export function cardTextSpans(text) {
  const s = String(text === undefined || text === null ? '' : text);
  const out = [];
  read(s, 0, s.length, false, false, out);
  return merge(readLinks(out));
}

function push(out, type, text, bold, italic, href) {
  if (!text) return;
  const span = { type, text };
  if (href !== undefined) span.href = href;
  if (bold) span.bold = true;
  if (italic) span.italic = true;
  out.push(span);
}

function merge(spans) {
  const out = [];
  for (const span of spans) {
    const last = out[out.length - 1];
    if (
      last &&
      span.type !== 'host' &&
      last.type === span.type &&
      last.href === span.href &&
      !last.bold === !span.bold &&
      !last.italic === !span.italic
    )
      last.text += span.text;
    else out.push({ ...span });
  }
  return out;
}

// The closer of an emphasis run of `run` × `mark` opened before `from`, on the same line: a run
// of exactly that length after a non-blank and not before a letter or digit. `at` is -1 when
// there is none, and `stop` where the looking stopped.
function closerOf(s, from, end, mark, run) {
  let j = from;
  for (; j < end && s[j] !== '\n'; j += 1) {
    if (s[j] !== mark || s[j - 1] === mark) continue;
    let k = j;
    while (k < end && s[k] === mark) k += 1;
    if (k - j === run && !isBlank(s[j - 1]) && !isLetterOrDigit(s[k])) return { at: j, stop: j };
    j = k - 1;
  }
  return { at: -1, stop: j };
}

function read(s, start, end, bold, italic, out) {
  let plain = '';
  const flush = () => {
    push(out, 'text', plain, bold, italic);
    plain = '';
  };
  // Where a closer was looked for in vain, by mark and run: a later opener inside that stretch
  // has none either, so a long line of openers is read in one pass.
  const misses = new Map();
  let i = start;
  while (i < end) {
    const c = s[i];
    // A line's "- " after its indentation is a bullet.
    if (i === 0 || s[i - 1] === '\n') {
      let j = i;
      while (j < end && (s[j] === ' ' || s[j] === '\t')) j += 1;
      if (s[j] === '-' && s[j + 1] === ' ' && j + 1 < end) {
        plain += `${s.slice(i, j)}• `;
        i = j + 2;
        continue;
      }
    }
    if (c === '\\' && i + 1 < end && ESCAPABLE.includes(s[i + 1])) {
      plain += s[i + 1];
      i += 2;
      continue;
    }
    if (c === '`') {
      const close = s.indexOf('`', i + 1);
      if (close > i + 1 && close < end) {
        flush();
        push(out, 'code', s.slice(i + 1, close), bold, italic);
        i = close + 1;
        continue;
      }
    }
    if (c === '[') {
      // No bracket inside a link's words: an unclosed "[" then looks ahead only to the next one,
      // not to the end of the text for every "[" in it.
      const m = /^\[([^[\]\n]+)\]\(([^\s)]+)\)/.exec(s.slice(i, end));
      if (m) {
        flush();
        if (LINK_SCHEME.test(m[2])) pushLink(out, m[1], m[2], bold, italic);
        else push(out, 'text', m[1], bold, italic);
        i += m[0].length;
        continue;
      }
    }
    if (startsAddress(s[i - 1])) {
      const found = addressAt(s.slice(i, end));
      if (found) {
        flush();
        pushLink(out, found.shown, found.href, bold, italic);
        i += found.shown.length;
        continue;
      }
    }
    if (c === '*' || c === '_') {
      let k = i;
      while (k < end && s[k] === c) k += 1;
      const run = k - i;
      if (run <= 3 && !isBlank(s[k]) && k < end && !isLetterOrDigit(s[i - 1])) {
        const miss = misses.get(c + run);
        let close = -1;
        if (!miss || k + 1 < miss[0] || k + 1 > miss[1]) {
          const found = closerOf(s, k + 1, end, c, run);
          close = found.at;
          if (close < 0) misses.set(c + run, [k + 1, found.stop]);
        }
        if (close > k) {
          flush();
          read(s, k, close, bold || run >= 2, italic || run !== 2, out);
          i = close + run;
          continue;
        }
      }
      plain += s.slice(i, k);
      i = k;
      continue;
    }
    plain += c;
    i += 1;
  }
  flush();
}

// A no-break space keeps a figure with its digits, percent sign or euro sign.
function keepFigures(text) {
  return text.replace(/(\d) (?=[\d%€])/g, '$1\u00a0');
}

// The words beside a link that say which host it opens.
function hostWords(host) {
  return ` ${fill(word('link_opens_host', '(opens {host})'), { host })}`;
}

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
const escapeHtml = (t) => t.replace(/[&<>"']/g, (ch) => ESCAPES[ch]);

// How much of a text a round wrote a screen draws, in characters: past it the text is drawn cut,
// with a word saying so, so the window lays it out in well under a second (a paragraph of many
// runs that turn direction costs the web view time growing faster than its length).
export const DRAWN_CHARS = 2000;

// The part of `text` drawn, and whether that is less than all of it.
export function drawnPart(text) {
  const s = String(text === undefined || text === null ? '' : text);
  if (s.length <= DRAWN_CHARS) return { shown: s, cut: false };
  const chars = Array.from(s);
  if (chars.length <= DRAWN_CHARS) return { shown: s, cut: false };
  return { shown: chars.slice(0, DRAWN_CHARS).join(''), cut: true };
}

const cutWords = () => word('card_text_cut', '\u2026 (The text goes on; the app draws only its beginning.)');

// The HTML form: text escaped, line breaks as breaks, links as anchors without an address of
// their own (it is in `data-href`).
export function cardTextHtml(text) {
  let html = '';
  const { shown, cut } = drawnPart(text);
  for (const span of cardTextSpans(shown)) {
    let inner = keepFigures(span.text)
      .split(/\r?\n/)
      .map((line) => (DIRECTIONAL.test(line) ? `<bdi>${escapeHtml(line)}</bdi>` : escapeHtml(line)))
      .join('<br>');
    if (span.type === 'code') inner = `<code>${inner}</code>`;
    if (span.type === 'host') inner = `<span class="link-host">${escapeHtml(hostWords(span.text))}</span>`;
    if (span.type === 'link') {
      const others = span.others ? ` data-others="${escapeHtml(span.others.join(' '))}"` : '';
      inner = `<a class="card-link" data-href="${escapeHtml(span.href)}"${others}>${inner}</a>`;
    }
    if (span.italic) inner = `<em>${inner}</em>`;
    if (span.bold) inner = `<strong>${inner}</strong>`;
    html += inner;
  }
  if (cut) html += `<span class="card-text-cut">${escapeHtml(cutWords())}</span>`;
  return html;
}

// The same drawing built as nodes of `doc`, for pages that never parse markup from a reply.
// With `links` false a link is drawn as its text (inside a button, where a press must stay the
// button's).
export function cardTextNodes(text, doc, { links = true } = {}) {
  const d = doc || document;
  const frag = d.createDocumentFragment();
  const { shown, cut } = drawnPart(text);
  for (const span of cardTextSpans(shown)) {
    let node = d.createDocumentFragment();
    keepFigures(span.text)
      .split(/\r?\n/)
      .forEach((line, n) => {
        if (n) node.append(d.createElement('br'));
        if (!line) return;
        // A line that turns direction stays inside its own bounds.
        if (!DIRECTIONAL.test(line)) node.append(d.createTextNode(line));
        else {
          const apart = d.createElement('bdi');
          apart.textContent = line;
          node.append(apart);
        }
      });
    const wrap = (tag, cls) => {
      const e = d.createElement(tag);
      if (cls) e.className = cls;
      e.append(node);
      node = e;
    };
    if (span.type === 'code') wrap('code');
    if (span.type === 'host') {
      node = d.createElement('span');
      node.className = 'link-host';
      node.dir = 'ltr';
      node.textContent = hostWords(span.text);
    }
    if (span.type === 'link' && links) {
      wrap('a', 'card-link');
      node.dataset.href = span.href;
      if (span.others) node.dataset.others = span.others.join(' ');
      node.tabIndex = 0;
      node.setAttribute('role', 'link');
    }
    if (span.italic) wrap('em');
    if (span.bold) wrap('strong');
    frag.append(node);
  }
  if (cut) {
    const said = d.createElement('span');
    said.className = 'card-text-cut';
    said.textContent = cutWords();
    frag.append(said);
  }
  return frag;
}
