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
// overrides and isolates, zero-width, format and other invisible characters, spaces other than
// U+0020 and blanks that draw as nothing, variation selectors and tags. The app's own rule is the
// one the pay control marks values by; a test over every code point holds this table to it.
const HIDDEN = [
  [0x0, 0x1f],
  [0x7f, 0xa0],
  [0xad, 0xad],
  [0x34f, 0x34f],
  [0x600, 0x605],
  [0x61c, 0x61c],
  [0x6dd, 0x6dd],
  [0x70f, 0x70f],
  [0x890, 0x891],
  [0x8e2, 0x8e2],
  [0x115f, 0x1160],
  [0x1680, 0x1680],
  [0x17b4, 0x17b5],
  [0x180b, 0x180f],
  [0x2000, 0x200f],
  [0x2028, 0x202f],
  [0x205f, 0x206f],
  [0x2800, 0x2800],
  [0x3000, 0x3000],
  [0x3164, 0x3164],
  [0xd800, 0xdfff],
  [0xfe00, 0xfe0f],
  [0xfeff, 0xfeff],
  [0xffa0, 0xffa0],
  [0xfff0, 0xfffd],
  [0x110bd, 0x110bd],
  [0x110cd, 0x110cd],
  [0x13430, 0x1343f],
  [0x1bca0, 0x1bca3],
  [0x1d159, 0x1d159],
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

// A host as the browser's address reader writes it (lower case, other scripts as "xn--"), or
// null for one it refuses.
function hostAsRead(host) {
  try {
    return new URL(`https://${host}/`).hostname;
  } catch {
    return null;
  }
}

// Characters a person reads as the dot between a host's labels though no address reader does:
// middle dots, a bullet, a spot, the Arabic zeros and the other scripts' dots, tone marks and
// letters that draw as one.
const DOT_LIKE =
  /[\u00b7\u0660\u06f0\u0701\u0702\u0f0b\u1427\u16eb\u2022\u2027\u2219\u22c5\u2e30\u2e31\u2e33\u2981\u30fb\u318d\ua4f8\ua60e\ua78f\u{10101}\u{10a50}]/gu;

// Words as an address reader takes them: what is not seen dropped (a host split by an invisible
// character reads whole, U+FEFF among them, which is no blank to the browser), any blank as a
// space, compatibility forms folded, so every full stop the browser reads as a dot (U+FF0E,
// U+FF61, U+2024, U+FE52, U+3002) is one, and so is every character drawn as a dot; a backslash,
// an escape in Markdown ("www\.op\.fi"), stands for none.
function wordsAsAddress(words) {
  let out = '';
  for (const ch of words) {
    if (/\p{Default_Ignorable_Code_Point}/u.test(ch)) continue;
    if (/\s/u.test(ch)) out += ' ';
    else if (ch !== '\\' && !hidden(ch.codePointAt(0))) out += ch;
  }
  return out
    .normalize('NFKC')
    .replace(/\u3002/g, '.')
    .replace(DOT_LIKE, '.');
}

// Hosts as words name them: after a scheme ("http://intranet/x", a single label too), after a
// login ("www.op.fi@evil.example": the host is the part after it), or on their own: a name of
// dotted labels ending in letters ("www.op.fi"), "localhost", an address in brackets ("[::1]"),
// or the four parts of an IP address in any form the browser reads ("0xCB.0.113.7"). A figure
// such as "12.50" is no host; a dot or a hyphen before a name (".www.op.fi") does not hide it.
const LABEL = '[\\p{L}\\p{N}](?:[\\p{L}\\p{M}\\p{N}-]*[\\p{L}\\p{M}\\p{N}])?';
// A scheme is looked for at most so far (a long run of its characters would be read again from
// each of its dots), and an address in brackets may carry a zone ("[fe80::1%eth0]").
const NAMED_HOST = new RegExp(
  `(?<![\\p{L}\\p{N}])([a-z][a-z0-9+.-]{0,31}:\\/\\/)?(\\[[0-9a-f:.]*(?:%[^\\[\\]\\s]*)?\\]|${LABEL}(?:\\.${LABEL})*)`,
  'giu',
);
const NAME_END = /^\p{L}(?:[\p{L}\p{M}\p{N}-]*[\p{L}\p{M}])?$/u;
const IP_PART = /^(?:0x[0-9a-f]*|\d+)$/i;

function namesHost(scheme, host) {
  if (scheme || host.startsWith('[') || host.toLowerCase() === 'localhost') return true;
  const labels = host.split('.');
  if (labels.length < 2) return false;
  if (NAME_END.test(labels[labels.length - 1]) && labels[labels.length - 1].length >= 2) return true;
  return labels.every((l) => IP_PART.test(l)) && (labels.length === 4 || labels.some((l) => /^0x/i.test(l)));
}

// The hosts `words` name, as the browser reads each (null for one it refuses); a name before an
// "@" is a login or a mailbox, and the host is the name after it; what follows a host's "/", "?",
// "#" or ":" up to the next blank is its path ("index.html" there is no host).
function namedHosts(words) {
  const text = wordsAsAddress(words);
  const out = [];
  let pathEnd = 0;
  for (const m of text.matchAll(NAMED_HOST)) {
    const end = m.index + m[0].length;
    if (m.index < pathEnd || text[end] === '@' || !namesHost(m[1], m[2])) continue;
    out.push(hostAsRead(m[2]));
    if ('/?#:'.includes(text[end] || ' ')) {
      const blank = text.indexOf(' ', end);
      pathEnd = blank < 0 ? text.length : blank;
    }
  }
  return out;
}

// A mail address to more than one person: a second recipient in the address (mail programs
// part recipients at a comma or a semicolon) or in its fields.
function manyRecipients(url) {
  if (/[,;]|%2c|%3b/i.test(url.pathname)) return true;
  for (const key of url.searchParams.keys()) if (['to', 'cc', 'bcc'].includes(key.toLowerCase())) return true;
  return false;
}

// How far from a link the text drawn against it is read with its words: a host's longest name
// (253 characters), and short of reading a long run of links again for each of them.
export const TOUCHING = 256;

// The host as an address writes it: after its scheme and the slashes the browser skips, up to
// its path, without the login before it or the port after it, with its escapes read as the
// browser reads them ("%77ww.op.fi" is "www.op.fi").
function writtenHost(raw) {
  const authority = /^[a-z][a-z0-9+.-]*:[/\\]*([^/\\?#]*)/i.exec(raw.trim());
  if (!authority) return '';
  let host = authority[1].slice(authority[1].lastIndexOf('@') + 1);
  host = host.startsWith('[') ? host.slice(0, host.indexOf(']') + 1) : host.replace(/:[^:]*$/, '');
  try {
    return decodeURIComponent(host);
  } catch {
    return host;
  }
}

// Where a link drawn from agents' words goes, as the browser reads it: `href` the address the
// browser is handed (one with characters beyond printable ASCII or a login is handed over as the
// browser writes it, and `plain` is false), `host` its host as the browser reads it (lower case,
// other scripts as "xn--"), `written` that host as the address writes it, and `mail` for a mail
// address. Null for a target that is not a web
// or mail address the browser reads, and for a mail address to more than one person (its words
// show one).
export function linkTarget(target) {
  const raw = String(target === undefined || target === null ? '' : target);
  let url;
  try {
    url = new URL(raw);
  } catch {
    return null;
  }
  const mail = url.protocol === 'mailto:';
  if (!mail && url.protocol !== 'https:' && url.protocol !== 'http:') return null;
  if (mail && manyRecipients(url)) return null;
  let host = url.hostname;
  let written = writtenHost(raw);
  if (mail) {
    let to = '';
    try {
      to = decodeURIComponent(url.pathname);
    } catch {
      return null;
    }
    const at = to.lastIndexOf('@');
    written = at >= 0 ? to.slice(at + 1) : '';
    host = written ? hostAsRead(written) || written : '';
  }
  if (!host) return null;
  const odd = asItActs(raw, { address: true }).marked.length > 0 || raw.includes('\\');
  const login = !mail && (url.username !== '' || url.password !== '');
  return { href: odd || login ? url.href : raw, host, written: written || host, mail, plain: !odd && !login };
}

// What a link's words say of where it goes: `host` as in `linkTarget`, and `showHost` when the
// words do not say it and the host must be shown beside them: the words name no host or another
// than the target's, hold a letter or figure beyond ASCII (one of another script passes for a
// Latin one), or the target carries a login ("user@") or characters beyond printable ASCII (a
// direction control among them). Every press asks in the app's dialog whatever the words say
// (`openLink`); these words only help the person read the page. Null as `linkTarget` is.
// `others` lists the hosts the words name that are not the one the link opens.
export function linkReading(words, target) {
  const link = linkTarget(target);
  if (!link) return null;
  const text = String(words === undefined || words === null ? '' : words);
  const named = namedHosts(text);
  const own = named.length > 0 && named.every((host) => host === link.host);
  const foreign = /(?!\p{ASCII})[\p{L}\p{M}\p{N}]/u.test(text);
  const others = [...new Set(named.filter((host) => host !== link.host))];
  return { host: link.host, showHost: !link.plain || !own || foreign, others };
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

// Asks the person, in the app's own words, before a link from anything a round wrote is handed
// to the browser: the host it opens as the address writes it (each character that is not seen
// shown by its code) and, where the browser writes it otherwise, as the browser does, drawn here
// where nothing of the round's reaches them. Resolves true for "Open", false for "Cancel" or
// Esc; the focus starts on "Cancel", so a stray Return opens nothing. `others` are the hosts the
// link's words name that it does not open, said apart as the risk they are.
export function confirmOpen(link, others = []) {
  const dialog = el('dialog', 'sheet link-ask');
  dialog.setAttribute('aria-labelledby', 'link-ask-title');
  const title = el('h2', 'dlg-title', word('link_ask_title', 'Open this link in your browser?'));
  title.id = 'link-ask-title';
  const line = el('p', null, word('link_ask_line', 'The link opens a page of:'));
  const where = el('p', 'link-ask-host');
  where.append(asItActsNode(link.written, { address: false }));
  where.dir = 'ltr';
  const parts = [title, line, where];
  if (others.length) {
    const elsewhere = el('p', 'link-ask-others risk');
    elsewhere.append(word('link_ask_others', "The link's words name another site:"), ' ');
    others.forEach((host, i) => {
      if (i) elsewhere.append(', ');
      elsewhere.append(asItActsNode(host, { address: true, cls: 'machine' }));
    });
    elsewhere.append(word('link_ask_others_end', '. It does not open that site.'));
    parts.push(elsewhere);
  }
  if (link.written.toLowerCase() !== link.host) {
    const ascii = el('p', 'link-ask-ascii');
    ascii.append(word('link_ask_ascii', 'Your browser writes it:'), ' ');
    ascii.append(asItActsNode(link.host, { address: true, cls: 'machine' }));
    parts.push(ascii);
  }
  const open = button(fill(word('link_ask_open', 'Open {host}'), { host: asItActsText(link.host, { address: true }) }));
  const cancel = button(word('link_ask_cancel', 'Cancel'), null, 'primary');
  const buttons = el('div', 'dlg-buttons');
  buttons.append(cancel, open);
  dialog.append(...parts, buttons);
  document.body.append(dialog);
  return new Promise((resolve) => {
    const finish = (value) => {
      if (dialog.open) dialog.close();
      dialog.remove();
      resolve(value);
    };
    open.addEventListener('click', () => finish(true));
    cancel.addEventListener('click', () => finish(false));
    dialog.addEventListener('cancel', (e) => {
      e.preventDefault();
      finish(false);
    });
    dialog.showModal();
    cancel.focus();
  });
}

// Opens a link from anything a round wrote (a card, a draft, a report, a letter, a sheet, a
// review's published page) in the person's browser, once the person said so in the app's dialog,
// whatever its words say. A mail address is handed straight to the command, which opens none.
// Resolves true when it was handed over; throws the command's refusal. `others` are the hosts
// the link's words name that it does not open (linkReading), which the dialog says.
export async function openLink(target, others = []) {
  const link = linkTarget(target);
  if (!link) return false;
  if (!link.mail && !(await confirmOpen(link, others))) return false;
  await invoke('review_open_web', { url: link.href, asked: !link.mail });
  return true;
}
