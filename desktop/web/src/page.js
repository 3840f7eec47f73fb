// What every screen of the page shares: the application's bridge and its quiet call, the shell's
// words, and elements built with their text as text (replies carry agents' words, never markup).
// Nothing here touches the page when it is loaded, so the screens' pure parts run under Node too.

const bridge = typeof window !== 'undefined' ? window.quobel : undefined;

// The bridge the application put into the page; without it the page runs outside the application.
export const hasBridge = Boolean(bridge);
export const invoke = bridge
  ? bridge.invoke
  : async () => {
      throw new Error('no application bridge');
    };
export const listen = bridge ? bridge.listen : null;

// The page's own language, as the web view reports it.
export const LOCALE = (typeof navigator !== 'undefined' && navigator.language) || 'en';

// A call whose failure the person cannot act on: logged, and the screen carries on without it.
export async function quiet(name, args) {
  try {
    return await invoke(name, args);
  } catch (err) {
    console.warn(`${name}: ${err}`);
    return undefined;
  }
}

let shellWords = {};

// The shell's words for the page's language, read once by the spine and again on a new language.
export function setShellWords(words) {
  shellWords = words && typeof words === 'object' ? words : {};
}

// One of the shell's words, or the fallback while they are not read (or lack it).
export function word(key, fallback) {
  const v = typeof shellWords[key] === 'string' ? shellWords[key] : '';
  return v || fallback;
}

// A shell word as the reply holds it, for the few that are not text (a table of swaps) or whose
// presence says which words were read.
export function shellValue(key) {
  return shellWords[key];
}

// A word's {placeholders} filled from `values`; one without a value stays as it is.
export function fill(text, values) {
  return String(text || '').replace(/\{(\w+)\}/g, (m, k) => (k in values ? String(values[k]) : m));
}

// Right-to-left letters and direction controls (an override, an embedding, an isolate, a mark).
export const DIRECTIONAL = /[\u0590-\u08ff\ufb1d-\ufdff\ufe70-\ufefc\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/;

// Characters that are not seen, or move or read as something else: controls, direction marks,
// overrides and isolates, zero-width and other invisible characters, spaces other than U+0020,
// variation selectors and tags. The pay control marks the same ones in the values it covers.
const HIDDEN = [
  [0x00, 0x1f],
  [0x7f, 0xa0],
  [0xad, 0xad],
  [0x34f, 0x34f],
  [0x61c, 0x61c],
  [0x115f, 0x1160],
  [0x1680, 0x1680],
  [0x17b4, 0x17b5],
  [0x180b, 0x180f],
  [0x2000, 0x200f],
  [0x2028, 0x202f],
  [0x205f, 0x206f],
  [0x3000, 0x3000],
  [0x3164, 0x3164],
  [0xd800, 0xdfff],
  [0xfe00, 0xfe0f],
  [0xfeff, 0xfeff],
  [0xffa0, 0xffa0],
  [0xfff9, 0xfffd],
  [0x1d173, 0x1d17a],
  [0xe0000, 0xe0fff],
];
const hidden = (cp) => HIDDEN.some(([a, b]) => cp >= a && cp <= b);

// `text` as it will act, in pieces: { text } as it stands, { code: "U+202E" } for each character
// that would read otherwise. In an address (`address`) every character beyond printable ASCII is
// one: a letter of another script there passes for a Latin one and leads elsewhere. `marked`
// lists the codes, once each, in order of appearance.
export function asItActs(text, { address = false } = {}) {
  const parts = [];
  const marked = [];
  for (const ch of String(text === undefined || text === null ? '' : text)) {
    const cp = ch.codePointAt(0);
    if (hidden(cp) || (address && (cp < 0x21 || cp > 0x7e))) {
      const code = `U+${cp.toString(16).toUpperCase().padStart(4, '0')}`;
      parts.push({ code });
      if (!marked.includes(code)) marked.push(code);
    } else if (parts.length && 'text' in parts[parts.length - 1]) parts[parts.length - 1].text += ch;
    else parts.push({ text: ch });
  }
  return { parts, marked };
}

// Hosts as words name them: "www.op.fi", "https://op.fi/x", "bo@firma.se" (its domain).
const NAMED_HOST =
  /(?:[a-z][a-z0-9+.-]*:\/\/)?(?:[^\s/@<>()[\]]+@)?((?:[\p{L}\p{N}](?:[\p{L}\p{N}-]*[\p{L}\p{N}])?\.)+\p{L}[\p{L}\p{N}-]*\p{L})/giu;

// A host as the browser's address reader writes it (lower case, other scripts as "xn--"), or
// null for one it refuses.
function hostAsRead(host) {
  try {
    return new URL(`https://${host}/`).hostname;
  } catch {
    return null;
  }
}

// Where a link drawn from agents' words goes, before the press: `href` the address the browser
// is handed, `host` its host as the browser reads it, and `showHost` when the words do not say
// where it goes and the host must be shown beside them: the words name another host than the
// target's, or the target carries a login ("user@") or characters beyond printable ASCII (a
// direction control among them). Null for a target that is not a web or mail address the
// browser reads.
export function linkReading(words, target) {
  const raw = String(target === undefined || target === null ? '' : target);
  let url;
  try {
    url = new URL(raw);
  } catch {
    return null;
  }
  const mail = url.protocol === 'mailto:';
  if (!mail && url.protocol !== 'https:' && url.protocol !== 'http:') return null;
  let host = url.hostname;
  if (mail) {
    const to = decodeURIComponent(url.pathname.split(',')[0] || '');
    const at = to.lastIndexOf('@');
    host = at >= 0 ? hostAsRead(to.slice(at + 1)) || to.slice(at + 1) : '';
  }
  if (!host) return null;
  const odd = asItActs(raw, { address: true }).marked.length > 0 || raw.includes('\\');
  const login = !mail && (url.username !== '' || url.password !== '');
  let other = false;
  for (const m of String(words === undefined || words === null ? '' : words).matchAll(NAMED_HOST)) {
    const named = hostAsRead(m[1]);
    if (named !== host) other = true;
  }
  return {
    href: odd || login ? url.href : raw,
    host,
    showHost: odd || login || other,
  };
}

// The same as one line of text, each such character as its code between angle brackets.
export function asItActsText(text, options) {
  return asItActs(text, options)
    .parts.map((p) => ('text' in p ? p.text : `\u27e8${p.code}\u27e9`))
    .join('');
}

// The same drawn: isolated from what stands around it, each such character shown by its code,
// marked; the element has the class "marked" when any was.
export function asItActsNode(text, { address = false, tag = 'bdi', cls = null } = {}) {
  const { parts, marked } = asItActs(text, { address });
  const node = document.createElement(tag);
  if (cls) node.className = cls;
  node.dir = address ? 'ltr' : 'auto';
  for (const p of parts) {
    if ('text' in p) node.append(p.text);
    else node.append(el('span', 'char-code', `\u27e8${p.code}\u27e9`));
  }
  if (marked.length) node.classList.add('marked');
  return node;
}

// A text that turns direction is set apart (dir=auto isolates it), so it never reorders the
// figures and words drawn after it.
export function el(tag, cls, text) {
  const node = document.createElement(tag);
  if (cls) node.className = cls;
  if (text !== undefined && text !== null) {
    node.textContent = String(text);
    if (DIRECTIONAL.test(node.textContent)) node.dir = 'auto';
  }
  return node;
}

// A button that never submits a form; `onClick` may be left for the caller to attach.
export function button(label, onClick, cls) {
  const b = el('button', cls || null, label);
  b.type = 'button';
  if (onClick) b.addEventListener('click', onClick);
  return b;
}

// A labelled checkbox: the row to place and the box to read.
export function checkbox(label, checked) {
  const row = el('label', 'check');
  const box = el('input');
  box.type = 'checkbox';
  box.checked = checked;
  row.append(box, ' ', el('span', null, label));
  return [row, box];
}

export const $ = (id) => document.getElementById(id);

const FOCUSABLE =
  'a[href], button:not([disabled]), textarea:not([disabled]), input:not([disabled]), select:not([disabled]), [tabindex]:not([tabindex="-1"])';
const shown = (n) => n.getClientRects().length > 0 && !n.closest('[hidden], [inert]');

// Whether the focus was lost: a pressed control taken away with what it stood in leaves it on
// the page's start, from where the next Tab would begin again at the top.
export function focusLost() {
  const a = document.activeElement;
  return !a || a === document.body || !a.isConnected;
}

// Gives the focus to the first control inside `place`, else to the first one after it on the
// page: the control that stands where the pressed one stood, or the next one on from there.
// True when one took it.
export function focusOnFrom(place) {
  if (!place || !place.isConnected) return false;
  const controls = [...document.querySelectorAll(FOCUSABLE)].filter(shown);
  const next = controls.find(
    (n) => place.contains(n) || place.compareDocumentPosition(n) & Node.DOCUMENT_POSITION_FOLLOWING,
  );
  if (!next) return false;
  next.focus({ preventScroll: true });
  return true;
}

export const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// minutes:seconds of a clock that counts up from zero.
export function clockText(ms) {
  const secs = Math.max(0, Math.floor((Number(ms) || 0) / 1000));
  return `${Math.floor(secs / 60)}:${String(secs % 60).padStart(2, '0')}`;
}

// A region's name in the language of `names` (an Intl.DisplayNames), or undefined for a code the
// platform refuses.
export function regionName(names, code) {
  try {
    return names.of(code);
  } catch {
    return undefined;
  }
}

// Shows an unrecoverable error; nothing else on the page is trusted after it, so nothing else
// stays on screen to be clicked, an open dialog included.
export function fatal(text) {
  const box = $('fatal');
  box.textContent = text;
  box.hidden = false;
  for (const open of document.querySelectorAll('dialog[open]')) open.close();
  document.body.classList.add('fatal');
}
