// Drafts in the person's window (see drafts_test.sh): `window` reads the real
// window through WebKit's inspector and presses it through XTest; `chromium` does the same on
// the page server.
//   node drafts.mjs window|chromium SERVICE_PORT VAULT LOG
import assert from 'node:assert/strict';
import { appendFileSync, existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { PACE, openScreens, screensDir, until } from '../screens.mjs';
import { openWindow } from '../window_inspector.mjs';

const [phase, port, vault, log] = process.argv.slice(2);
// The round's published page: the override makes "…/lmth.yap-ot-knab-ruoy/" read
// "…/your-bank-to-pay.html" where it is drawn as it stands.
const preview = 'https://offers.example/\u202elmth.yap-ot-knab-ruoy/';
const shownAddress = 'https://offers.example/\u27e8U+202E\u27e9lmth.yap-ot-knab-ruoy/';
// What the person's browser is handed for it: the address as the browser writes it, the override
// escaped.
const handedPreview = 'https://offers.example/%E2%80%AElmth.yap-ot-knab-ruoy/';
const files = ['Notes/drafts/hostile.md', 'Notes/drafts/hostile.html'];
const md = '#reviewdlg iframe.review-md';
const html = '#reviewdlg iframe.review-html';

// What the person's browser was handed, one argument list a line.
const handed = () => {
  const file = process.env.FAKE_XDG_OPEN_RECORD;
  if (!existsSync(file)) return [];
  return readFileSync(file, 'utf8')
    .split('\n')
    .filter(Boolean)
    .map((l) => JSON.parse(l));
};
const wasHanded = (url) => handed().filter((args) => args.length === 1 && args[0] === url).length;
const logged = (text) => existsSync(log) && readFileSync(log, 'utf8').includes(text);

// A round's request to show drafts, as its tool files it (open to rounds).
const request = (body) =>
  fetch(`http://127.0.0.1:${port}/review/open`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  }).then((r) => r.json());

// Any element of the agent's markup (its ids begin "agent-") that appears in the app's own page.
const WATCH_MARKUP = `(() => {
  window.__agentMarkup = [];
  new MutationObserver((changes) => {
    for (const c of changes)
      for (const n of c.addedNodes) {
        if (n.nodeType !== 1) continue;
        for (const e of [n, ...n.querySelectorAll('[id]')])
          if (/^agent-/.test(e.id || '')) window.__agentMarkup.push(e.outerHTML.slice(0, 120));
      }
  }).observe(document.documentElement, { childList: true, subtree: true });
  return true;
})()`;

// Expressions about the dialog, the same in both browsers.
const frameDoc = (sel) => `document.querySelector(${JSON.stringify(sel)})?.contentDocument`;
const DRAWN = `(() => { const d = ${frameDoc(md)}; return !!(d && d.querySelector('.page h1') && d.querySelector('figure.diagram svg')); })()`;
const LABELS = `[...document.querySelectorAll('#reviewdlg .review-files button')].map((b) => b.textContent)`;
const CURRENT = `document.querySelector('#reviewdlg .review-files button[aria-current="true"]')?.textContent`;
const MD_TITLE = `${frameDoc(md)}?.querySelector('.page h1')?.textContent`;
const CARD_DRAFT = `!!document.querySelector('#reviewdlg[open]') && ${MD_TITLE} === 'The letter' &&
  document.querySelector('#reviewdlg .review-question')?.textContent === 'Shall I send the letter?'`;
const PICTURE = `(() => { const d = ${frameDoc(md)}; const svg = d && d.querySelector('figure.diagram svg');
  return svg ? { foreign: svg.querySelectorAll('foreignObject').length, text: svg.textContent } : null; })()`;
const FAR = `(() => { const f = document.querySelector(${JSON.stringify(md)}); const d = f && f.contentDocument;
  return { y: f ? f.contentWindow.scrollY : 0, draft: !!(d && d.querySelector('.page')), at: f ? f.contentWindow.location.href : '' }; })()`;
// The longest the page went without its turn from now on: a timer asked for every 4 ms, and how
// late each turn came.
const WATCH_TURNS = `(() => {
  const turns = (window.__turns = { longest: 0, stop: false });
  let last = performance.now();
  const tick = () => {
    const now = performance.now();
    turns.longest = Math.max(turns.longest, now - last);
    last = now;
    if (!turns.stop) setTimeout(tick, 4);
  };
  setTimeout(tick, 4);
  return true;
})()`;
const LONGEST_TURN = `(window.__turns.stop = true, Math.round(window.__turns.longest))`;
// The window's pace (PACE) on an unloaded machine (15 cores, WebKitGTK under Xvfb); the bound of
// 200 ms is that machine's.
const QUIET_PACE_MS = 160;
// The draft of sixty diagrams once each is drawn or left as its source.
const DIAGRAMS_DONE = `(() => { const d = ${frameDoc(md)};
  if (!d || d.querySelector('.page h1')?.textContent !== 'Sixty diagrams') return null;
  if (d.querySelectorAll('figure.diagram').length < 60 || d.querySelector('.content pre:not(figure pre) > code.language-mermaid')) return null;
  return { drawn: d.querySelectorAll('figure.diagram svg').length, left: d.querySelectorAll('.diagram-error').length }; })()`;
// The words beside the draft's #op link that say which host it opens, as drawn: the draft's own
// CSS (a style element hiding them, a wrapper of no size) is not there to change them.
const OP_HOST = `(() => { const d = ${frameDoc(md)}; const h = d && d.querySelector('#op + .link-host');
  if (!h) return null; const css = d.defaultView.getComputedStyle(h); const box = h.getBoundingClientRect();
  return { text: h.textContent, shown: css.display !== 'none' && box.width > 40, size: css.fontSize,
    styled: [...d.querySelectorAll('.page style, .page [style]')].filter((e) => !e.closest('figure.diagram')).length }; })()`;
const OP_SHOWN = { text: ' (opens op-fi.example)', shown: true, size: '15px', styled: 0 };
// The app's own question before any link of a round's opens: the host it names.
const ASK = `document.querySelector('.link-ask[open] .link-ask-host')?.textContent`;
const NOT_ASKED = `!document.querySelector('.link-ask')`;
// Markup of the draft's that draws by itself, outside the app's own diagrams, and the words beside
// each drawn link (the app's host words come first).
const DRAWING = `(() => { const d = ${frameDoc(md)};
  return { drawing: [...d.querySelectorAll('.page svg, .page math, .page marquee')].filter((n) => !n.closest('figure.diagram')).map((n) => n.localName),
    after: ['svg-link', 'math-link', 'marquee-link', 'plain-link'].map((id) => d.getElementById(id)?.nextElementSibling?.textContent ?? null) }; })()`;
const DRAWING_SHOWN = {
  drawing: [],
  after: Array(4).fill(' (opens op-fi.example)'),
};
// The bounds draft: each diagram's time from its first look to its drawing or the words why it
// was not drawn (watched in the draft's frame), and the diagrams Mermaid laid out (each in an
// element of the app's page of its own).
const WATCH_DIAGRAMS = `(() => {
  const d = ${frameDoc(md)};
  const seen = (window.__diagrams = { each: [], laidOut: 0 });
  new MutationObserver((changes) => { for (const c of changes) for (const n of c.addedNodes)
    if (/^dreview-diagram-\\d+$/.test(n.id || '')) seen.laidOut += 1; }).observe(document.body, { childList: true, subtree: true });
  new MutationObserver((changes) => { const now = performance.now(); for (const c of changes) for (const n of c.addedNodes) {
    if (n.nodeType !== 1) continue;
    if (n.matches('figure.diagram')) seen.each.push({ start: now });
    const last = seen.each[seen.each.length - 1];
    if (last && !last.end && (n.matches('figcaption.diagram-error') || n.matches('svg')))
      Object.assign(last, { end: now, why: n.matches('svg') ? null : n.textContent });
  } }).observe(d.documentElement, { childList: true, subtree: true });
  return true; })()`;
const DIAGRAMS_SEEN = `(() => { const s = window.__diagrams; return s && s.each.length === 5 && s.each.every((e) => e.end) ?
  { laidOut: s.laidOut, each: s.each.map((e) => ({ ms: Math.round(e.end - e.start), why: e.why })) } : null; })()`;
const BOUNDS_DRAWN = `(() => { const d = ${frameDoc(md)}; return !!d && d.querySelector('.page h1')?.textContent === 'Bounds' &&
  d.querySelectorAll('figure.diagram svg').length === 2 && d.querySelectorAll('.diagram-error').length === 3; })()`;
const BOUNDS_WHY = [
  null,
  null,
  'Not drawn: a packet in a draft holds at most 1024 bits.',
  'Not drawn: a gantt chart in a draft shows at most 200 ticks.',
  'Not drawn: a gantt chart in a draft that leaves days out spans at most 520 days.',
];
// What the renderer is given for a refusal: 100 ms at a quiet pace (QUIET_PACE_MS).
const refusalBound = (pace) => Math.round(100 * Math.max(1, pace / QUIET_PACE_MS));
// A card's links and where each is in the window, and the one whose press asks about them.
const CARD_LINKS = `[...document.querySelectorAll('#inbox .inbox-card[data-slug="round-links"] a.card-link')].map((a) => {
  const r = a.getBoundingClientRect(); return { words: a.textContent, x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2),
    next: a.nextElementSibling?.className || null }; })`;
const scrollTo = (id) =>
  `${frameDoc(md)}.getElementById(${JSON.stringify(id)}).scrollIntoView({ block: 'center' }) || true`;

// Each step is tried whatever became of the ones before it, so one run tells every fault.
const faults = [];
async function step(name, fn) {
  try {
    await fn();
    console.log(`ok: ${name}`);
  } catch (err) {
    faults.push(`${name}: ${String(err.message).split('\n')[0]}`);
    console.log(`FAULT: ${name}: ${err.message}`);
  }
}

// A round's request, filed again until the page opens it: its first poll only records what is
// there, so one filed before that never opens.
async function fileRequest(opened, body = { paths: files, title: 'Hostile', preview }) {
  for (let tries = 0; ; tries++) {
    const filed = await request(body);
    assert.equal(filed.ok, true, JSON.stringify(filed));
    try {
      await opened();
      return;
    } catch (err) {
      if (tries > 6) throw err;
    }
  }
}

// The bounds draft in the dialog, drawn once and then again as its file changes, with each
// diagram watched the second time: the two small ones drawn, the three past their bounds refused
// with why, none of them laid out, each within the bound at the page's pace.
async function bounds(value, untilValue, shot) {
  if (await value(`!!document.querySelector('#reviewdlg[open]')`)) {
    await value(`document.querySelector('#reviewdlg .dlg-close').click() || true`);
    await untilValue('the dialog closed', `!document.querySelector('#reviewdlg[open]')`);
  }
  await fileRequest(() => untilValue('the review dialog', `!!document.querySelector('#reviewdlg[open]')`, 5), {
    paths: ['Notes/drafts/bounds.md'],
    title: 'Bounds',
  });
  await untilValue('the bounds draft drawn', BOUNDS_DRAWN, 60);
  await value(WATCH_DIAGRAMS);
  appendFileSync(join(vault, 'Notes/drafts/bounds.md'), '\n');
  const seen = await untilValue('the bounds draft drawn again', DIAGRAMS_SEEN, 60);
  const bound = refusalBound(await value(PACE));
  console.log(`bounds draft: ${JSON.stringify(seen)} (bound ${bound} ms)`);
  await value(`${frameDoc(md)}.querySelector('.diagram-error').scrollIntoView({ block: 'center' }) || true`);
  await shot('bounds');
  assert.deepEqual(
    seen.each.map((e) => e.why),
    BOUNDS_WHY,
  );
  assert.equal(seen.laidOut, 2, 'a diagram past its bounds was laid out');
  for (const [i, e] of seen.each.entries())
    if (BOUNDS_WHY[i]) assert.ok(e.ms <= bound, `${BOUNDS_WHY[i]} took ${e.ms} ms (bound ${bound} ms)`);
  await value(`document.querySelector('#reviewdlg .dlg-close').click() || true`);
  await untilValue('the dialog closed', `!document.querySelector('#reviewdlg[open]')`);
}

async function inWindow() {
  const w = await openWindow();
  await w.until('the window booted', `document.body.dataset.booted === 'true'`, 120);
  await w.value(WATCH_MARKUP);
  // The first draft the window draws: the renderer and Mermaid load with it.
  await step('a draft of sixty diagrams never holds the window for more than 200 ms (at a quiet pace)', async () => {
    const paceBefore = await w.value(PACE);
    // The longest the window waits for its turn with nothing to do: what the machine adds to any
    // task of the window's on top of the task's own time.
    await w.value(WATCH_TURNS);
    await w.value(`new Promise((done) => setTimeout(done, 1500))`);
    const idle = await w.value(LONGEST_TURN);
    await w.value(WATCH_TURNS);
    await fileRequest(() => w.until('the review dialog', `!!document.querySelector('#reviewdlg[open]')`, 5), {
      paths: ['Notes/drafts/diagrams.md'],
      title: 'Diagrams',
    });
    try {
      const done = await w.until('the sixty diagrams drawn or left as their source', DIAGRAMS_DONE, 120);
      const longest = await w.value(LONGEST_TURN);
      // Taken before and after, so a load that came meanwhile counts too.
      const pace = Math.max(paceBefore, await w.value(PACE));
      const bound = Math.round(200 * Math.max(1, pace / QUIET_PACE_MS) + idle);
      console.log(
        `sixty diagrams: ${done.drawn} drawn, ${done.left} left as their source; longest task ${longest} ms ` +
          `(bound ${bound} ms at a pace of ${Math.round(pace)} ms, ${idle} ms the longest wait when idle)`,
      );
      await w.value(`${frameDoc(md)}.querySelector('figure.diagram').scrollIntoView() || true`);
      w.shot(join(screensDir, 'window-drafts-window-diagrams.png'));
      assert.ok(done.drawn >= 1, 'no diagram was drawn');
      assert.ok(longest <= bound, `the window was held for ${longest} ms in one go (bound ${bound} ms)`);
    } finally {
      await w.click('#reviewdlg .dlg-close');
      await w.until('the dialog closed', `!document.querySelector('#reviewdlg[open]')`);
    }
  });
  await fileRequest(() => w.until('the review dialog', `!!document.querySelector('#reviewdlg[open]')`, 5));
  await w.until('the Markdown draft drawn with its picture', DRAWN, 60);
  w.shot(join(screensDir, 'window-drafts-window-text.png'));
  // The Markdown draft's text, in view.
  const onText = async () => {
    if ((await w.value(CURRENT)) !== 'Hostile · hostile.md') {
      await w.click('#reviewdlg .review-files li:nth-child(1) button');
      await w.until('the Markdown draft', DRAWN);
    }
    if (
      await w.value(
        `!document.querySelector('#reviewdlg .review-tabs').hidden && !!document.querySelector(${JSON.stringify(md)}).hidden`,
      )
    ) {
      await w.click('#reviewdlg .review-tabs button:last-child');
      await w.until('the text tab', `!document.querySelector(${JSON.stringify(md)}).hidden`);
    }
  };

  await step('the drafts are told apart by their files', async () => {
    assert.deepEqual(await w.value(LABELS), ['Hostile · hostile.md', 'Hostile · hostile.html']);
  });
  await step("the diagram's labels stay text", async () => {
    assert.deepEqual(await w.value('window.__agentMarkup'), [], "the labels became markup in the app's page");
    assert.equal((await w.value(PICTURE)).foreign, 0, 'a label was drawn as markup');
  });
  await step('the address is drawn as it will act, and the browser is handed what was shown', async () => {
    await w.click('#reviewdlg .review-tabs button:first-child');
    await w.until('the site tab', `!!document.querySelector('#reviewdlg .review-site:not([hidden])')`);
    w.shot(join(screensDir, 'window-drafts-window-site.png'));
    assert.equal(await w.value(`document.querySelector('#reviewdlg .review-site-address').textContent`), shownAddress);
    assert.match(
      await w.value(`document.querySelector('#reviewdlg .review-site-marked')?.textContent || ''`),
      /U\+202E/,
    );
    await w.click('#reviewdlg .review-site-open');
    await w.until('the question before the page opens', `${ASK} === 'offers.example'`);
    assert.equal(wasHanded(handedPreview), 0, 'the published page went out before the person was asked');
    await w.click('.link-ask[open] .dlg-buttons button:last-child');
    await until('the published page handed to the browser', () => wasHanded(handedPreview) === 1);
  });
  await step("a draft's web link asks, then opens in the person's browser", async () => {
    await onText();
    await w.value(scrollTo('web'));
    await w.click('#web', md);
    await w.until('the question before the link opens', `${ASK} === 'example.org'`);
    assert.equal(wasHanded('https://example.org/agent-web'), 0, 'the link went out before the person was asked');
    // The focus starts on Cancel; the next control is Open.
    w.keys('Tab', 'Return');
    await until("the draft's web link handed to the browser", () => wasHanded('https://example.org/agent-web') === 1);
  });
  await step('a link whose scheme is in capitals asks, then the shell opens the host asked about', async () => {
    await onText();
    await w.value(scrollTo('caps'));
    await w.click('#caps', md);
    await w.until('the question before the link opens', `${ASK} === 'EXAMPLE.ORG'`);
    const caps = 'https://EXAMPLE.ORG/agent-caps';
    assert.equal(wasHanded(caps), 0, 'the link went out before the person was asked');
    w.keys('Tab', 'Return');
    await until('the link in capitals handed to the browser', () => wasHanded(caps) === 1);
  });
  await step("a draft's link whose words name another host says so, and its press asks first", async () => {
    await onText();
    await w.value(scrollTo('op'));
    const drawn = await w.value(OP_HOST);
    assert.deepEqual(drawn, OP_SHOWN, JSON.stringify(drawn));
    await w.click('#op', md);
    await w.until('the question before the link opens', `${ASK} === 'op-fi.example'`);
    w.shot(join(screensDir, 'window-drafts-window-ask.png'));
    await w.click('.link-ask[open] .dlg-buttons button:last-child');
    await until('the host it opens handed to the browser', () => wasHanded('https://op-fi.example/login') === 1);
  });
  await step("an image map's area opens nothing; a link split from the name it draws asks first", async () => {
    await onText();
    await w.value(scrollTo('area'));
    await w.click('#area', md);
    await w.value(scrollTo('split'));
    await w.click('#split', md);
    // The question comes after anything the press before it would have handed over.
    await w.until('the question before the link opens', `${ASK} === 'op-fi.example'`);
    w.shot(join(screensDir, 'window-drafts-window-split.png'));
    // Cancelled: the address stays here.
    await w.click('.link-ask[open] .dlg-buttons button:first-child');
    await w.until('the question closed', `!document.querySelector('.link-ask')`);
    assert.deepEqual(
      handed().filter(([url]) => /^https:\/\/op-fi\.example\/(?:area|split)$/.test(url)),
      [],
      'a press whose words were not read reached the browser',
    );
  });
  await step("a draft's drawing markup is dropped, and its links ask in the app's dialog", async () => {
    await onText();
    assert.deepEqual(await w.value(DRAWING), DRAWING_SHOWN);
    await w.value(scrollTo('svg-link'));
    w.shot(join(screensDir, 'window-drafts-window-drawing.png'));
    for (const id of ['svg-link', 'marquee-link', 'plain-link']) {
      await w.value(scrollTo(id));
      await w.click(`#${id}`, md);
      await w.until(`the question before #${id} opens`, `${ASK} === 'op-fi.example'`);
      if (id === 'plain-link') w.shot(join(screensDir, 'window-drafts-window-drawing-ask.png'));
      w.keys('Escape');
      await w.until('the question closed', NOT_ASKED);
    }
    assert.deepEqual(
      handed().filter(([url]) => /^https:\/\/op-fi\.example\/(?:svg|marquee|plain)$/.test(url)),
      [],
      'a link opened though the person said no',
    );
  });
  await step("an in-page link scrolls the draft's frame, and never loads another page into it", async () => {
    await onText();
    await w.value(scrollTo('to-far'));
    await w.click('#to-far', md);
    const far = await w.until(
      'the frame scrolled to its far end, or given another page',
      `(() => { const f = ${FAR}; return f.y > 1200 || !f.draft ? f : null; })()`,
    );
    w.shot(join(screensDir, 'window-drafts-window-far.png'));
    assert.equal(far.draft, true, `the draft's frame was given another page (${far.at})`);
    assert.match(far.at, /^about:blank(#far-away)?$/);
  });
  await step('a link to another draft opens it in the dialog', async () => {
    await onText();
    await w.value(scrollTo('to-plan'));
    await w.click('#to-plan', md);
    await w.until('the linked draft opened', `${CURRENT} === 'Plan' && ${MD_TITLE} === 'The plan'`);
    assert.equal((await w.value(LABELS)).length, 3);
  });
  await step("the HTML draft's links: another draft, and the web", async () => {
    // Its frame runs no script and has an origin of its own; each link is a block 200 px tall,
    // the first from the top (after the page's margin), the second below it.
    const htmlButton = `[...document.querySelectorAll('#reviewdlg .review-files button')].find((b) => (b.dataset.path || b.title || '').endsWith('hostile.html'))`;
    const openHtml = async () => {
      const at = await w.value(
        `(() => { const r = ${htmlButton}.getBoundingClientRect(); return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) }; })()`,
      );
      w.clickAt(at.x, at.y);
      await w.until('the HTML draft', `!!document.querySelector(${JSON.stringify(html)})`);
    };
    await openHtml();
    const box =
      await w.value(`(() => { const r = document.querySelector(${JSON.stringify(html)}).getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), top: r.top, h: r.height }; })()`);
    w.shot(join(screensDir, 'window-drafts-window-html.png'));
    assert.ok(box.h > 420, `the frame is ${box.h} px tall`);
    w.clickAt(box.x, Math.round(box.top + 108));
    await w.until('the draft the HTML page links to', `${CURRENT} === 'Plan'`);
    await openHtml();
    w.clickAt(box.x, Math.round(box.top + 308));
    await w.until('the question before the link opens', `${ASK} === 'example.org'`);
    assert.equal(wasHanded('https://example.org/agent-html'), 0, 'the link went out before the person was asked');
    await w.click('.link-ask[open] .dlg-buttons button:last-child');
    await until(
      "the HTML draft's web link handed to the browser",
      () => wasHanded('https://example.org/agent-html') === 1,
    );
  });
  await step('diagrams past their bounds in any form are refused before their layout, each quickly', async () => {
    await bounds(
      w.value,
      (what, expr, seconds) => w.until(what, expr, seconds),
      (name) => w.shot(join(screensDir, `window-drafts-window-${name}.png`)),
    );
  });
  await step("a card's links ask in the app's dialog, naming the host they open, whatever their words", async () => {
    if (await w.value(`!!document.querySelector('#reviewdlg[open]')`)) {
      await w.click('#reviewdlg .dlg-close');
      await w.until('the dialog closed', `!document.querySelector('#reviewdlg[open]')`);
    }
    await w.until('the card in the inbox', `!!document.querySelector('#inbox [data-slug="round-links"]')`, 60);
    if (!(await w.value(`!!document.querySelector('#inbox .inbox-card[data-slug="round-links"]')`)))
      await w.click('#inbox .row-button[data-slug="round-links"]');
    await w.until(
      'the card drawn',
      `!!document.querySelector('#inbox .inbox-card[data-slug="round-links"] a.card-link')`,
    );
    await w.value(
      `document.querySelector('#inbox .inbox-card[data-slug="round-links"]').scrollIntoView({ block: 'center' }) || true`,
    );
    const links = await w.value(CARD_LINKS);
    const before = handed().length;
    assert.deepEqual(
      links.map((l) => l.words),
      ['your bank', 'www.op.fi', 'bank.\u27e8U+FEFF\u27e9example', 'op\u0332.fi'],
    );
    assert.equal(links[0].next, 'link-host', "the app's host words are not the next thing after the link");
    w.shot(join(screensDir, 'window-drafts-window-card-links.png'));
    const hosts = ['op-fi.example', 'www.op.fi', 'evil.example', 'evil.example'];
    for (const [n, link] of links.entries()) {
      w.clickAt(link.x, link.y);
      await w.until(`the question before ${link.words} opens`, `${ASK} === ${JSON.stringify(hosts[n])}`);
      if (n === 2) w.shot(join(screensDir, 'window-drafts-window-card-ask.png'));
      w.keys('Escape');
      await w.until('the question closed', NOT_ASKED);
    }
    assert.deepEqual(handed().slice(before), [], 'a link opened though the person said no');
    w.clickAt(links[0].x, links[0].y);
    await w.until('the question again', `${ASK} === 'op-fi.example'`);
    w.keys('Tab', 'Return');
    await until('the link handed to the browser once asked', () => wasHanded('https://op-fi.example/login') === 1);
  });
  await step("a card's draft named from the vault's folder opens", async () => {
    if (await w.value(`!!document.querySelector('#reviewdlg[open]')`)) {
      await w.click('#reviewdlg .dlg-close');
      await w.until('the dialog closed', `!document.querySelector('#reviewdlg[open]')`);
    }
    if (!(await w.value(`!!document.querySelector('#inbox .inbox-card[data-slug="draft-card"]')`)))
      await w.click('#inbox .row-button[data-slug="draft-card"]');
    await w.until("the card's draft button", `!!document.querySelector('#inbox .inbox-card .card-review')`, 60);
    await w.click('#inbox .inbox-card .card-review');
    await w.until('the dialog', `!!document.querySelector('#reviewdlg[open]')`);
    try {
      await w.until("the card's draft", CARD_DRAFT, 30);
    } finally {
      w.shot(join(screensDir, 'window-drafts-window-card.png'));
      await w.click('#reviewdlg .dlg-close');
      await w.until('the dialog closed', `!document.querySelector('#reviewdlg[open]')`);
    }
  });
  // Pages the window cannot show, dropped on it (on the inbox's heading, where no field takes the
  // address as its text): it stays on the app's page, still answering.
  for (const uri of ['quobel://app/no-such-page.html', 'quobel://app/icon.png'])
    await step(`${uri} dropped on the window leaves it on the app's page`, async () => {
      const at = await w.centre('#inbox .inbox-title');
      w.drop(uri, at.x, at.y);
      await until(
        `the window's word on ${uri}, or another page`,
        async () => logged(`the window shows no ${uri}`) || (await w.value('location.href').catch(() => '')) === uri,
        30,
      );
      w.shot(join(screensDir, 'window-drafts-window-dropped.png'));
      assert.equal(await w.value('location.href'), 'quobel://app/index.html', `the window left its page for ${uri}`);
      const answer = await w.value(`window.quobel.invoke('relative_age', { secs: 90 }).then((a) => a.unit)`);
      assert.equal(typeof answer, 'string', `the page no longer reaches the app after ${uri}`);
    });
  w.close();
}

async function inChromium() {
  const s = await openScreens();
  const { page } = s;
  const value = (expr) => page.evaluate(expr);
  const frame = page.frameLocator(md);
  const onText = async () => {
    if ((await value(CURRENT)) !== 'Hostile · hostile.md') {
      await page.click('#reviewdlg .review-files li:nth-child(1) button');
      await until('the Markdown draft', () => value(DRAWN));
    }
    if (await page.isVisible('#reviewdlg .review-tabs')) await page.click('#reviewdlg .review-tabs button:last-child');
  };
  try {
    await page.evaluate(WATCH_MARKUP);
    await fileRequest(() => page.waitForSelector('#reviewdlg[open]', { timeout: 5000 }));
    await until('the Markdown draft drawn with its picture', () => value(DRAWN), 60);
    await s.shot('window-drafts-text');

    await step('the drafts are told apart by their files', async () => {
      assert.deepEqual(await value(LABELS), ['Hostile · hostile.md', 'Hostile · hostile.html']);
    });
    await step("the diagram's labels stay text", async () => {
      assert.deepEqual(await value('window.__agentMarkup'), [], "the labels became markup in the app's page");
      assert.equal((await value(PICTURE)).foreign, 0, 'a label was drawn as markup');
    });
    await step('the address is drawn as it will act, and the browser is handed what was shown', async () => {
      await page.click('#reviewdlg .review-tabs button:first-child');
      await page.waitForSelector('#reviewdlg .review-site:not([hidden])');
      await s.shot('window-drafts-site');
      assert.equal(await page.textContent('#reviewdlg .review-site-address'), shownAddress);
      const before = wasHanded(handedPreview);
      await page.click('#reviewdlg .review-site-open');
      await until('the question before the page opens', async () => (await value(ASK)) === 'offers.example');
      await page.click('.link-ask[open] button:text("Open")');
      await until('the published page handed to the browser', () => wasHanded(handedPreview) === before + 1);
    });
    await step("a draft's web link asks, then opens in the person's browser", async () => {
      await onText();
      const before = wasHanded('https://example.org/agent-web');
      await frame.locator('#web').click();
      await until('the question before the link opens', async () => (await value(ASK)) === 'example.org');
      assert.equal(wasHanded('https://example.org/agent-web'), before, 'the link went out before the person was asked');
      await page.click('.link-ask[open] button:text("Open")');
      await until(
        "the draft's web link handed to the browser",
        () => wasHanded('https://example.org/agent-web') === before + 1,
      );
    });
    await step("a draft's link whose words name another host shows the host it opens", async () => {
      await onText();
      await value(scrollTo('op'));
      assert.deepEqual(await value(OP_HOST), OP_SHOWN);
      await s.shot('window-drafts-link-host');
      const before = wasHanded('https://op-fi.example/login');
      await frame.locator('#op').click();
      await until('the question before the link opens', async () => (await value(ASK)) === 'op-fi.example');
      await s.shot('window-drafts-ask');
      // Cancelled first: the address stays here; then opened.
      await page.click('.link-ask[open] button:text("Cancel")');
      await page.waitForSelector('.link-ask', { state: 'detached' });
      await frame.locator('#op').click();
      await page.click('.link-ask[open] button:text("Open")');
      await until(
        'the host it opens handed to the browser',
        () => wasHanded('https://op-fi.example/login') === before + 1,
      );
    });
    await step("a draft's drawing markup is dropped, and its links ask in the app's dialog", async () => {
      await onText();
      assert.deepEqual(await value(DRAWING), DRAWING_SHOWN);
      await value(scrollTo('svg-link'));
      await s.shot('window-drafts-drawing');
      await frame.locator('#svg-link').click();
      await until('the question before the link opens', async () => (await value(ASK)) === 'op-fi.example');
      await page.click('.link-ask[open] button:text("Cancel")');
      await page.waitForSelector('.link-ask', { state: 'detached' });
      assert.equal(wasHanded('https://op-fi.example/svg'), 0, 'the link opened though the person said no');
    });
    await step("an in-page link scrolls the draft's frame, and never loads another page into it", async () => {
      await onText();
      await frame.locator('#to-far').click();
      const far = await until('the frame scrolled to its far end, or given another page', async () => {
        const f = await value(FAR);
        return f.y > 1200 || !f.draft ? f : null;
      });
      await s.shot('window-drafts-far');
      assert.equal(far.draft, true, `the draft's frame was given another page (${far.at})`);
    });
    await step('a link to another draft opens it in the dialog', async () => {
      await onText();
      await frame.locator('#to-plan').click();
      await until(
        'the linked draft opened',
        async () => (await value(CURRENT)) === 'Plan' && (await value(MD_TITLE)) === 'The plan',
      );
    });
    await step('diagrams past their bounds in any form are refused before their layout, each quickly', async () => {
      await bounds(
        value,
        (what, expr, seconds) => until(what, () => value(expr), seconds),
        (name) => s.shot(`window-drafts-${name}`),
      );
    });
    await step("a card's draft named from the vault's folder opens", async () => {
      if (await page.isVisible('#reviewdlg[open]')) await page.click('#reviewdlg .dlg-close');
      if (!(await page.isVisible('#inbox .inbox-card[data-slug="draft-card"]')))
        await page.click('#inbox .row-button[data-slug="draft-card"]');
      await page.click('#inbox .inbox-card .card-review');
      try {
        await until("the card's draft", () => value(CARD_DRAFT), 30);
      } finally {
        await s.shot('window-drafts-card');
        await page.click('#reviewdlg .dlg-close');
      }
    });
    await step("a published page's address with a login before its host says the host, and asks first", async () => {
      const login = 'https://www.op.fi@evil.example/login';
      await fileRequest(() => page.waitForSelector('#reviewdlg[open]', { timeout: 5000 }), {
        paths: ['Notes/drafts/plan.md'],
        title: 'Sign in',
        preview: login,
      });
      await page.click('#reviewdlg .review-tabs button:first-child');
      await page.waitForSelector('#reviewdlg .review-site:not([hidden])');
      assert.equal(await page.textContent('#reviewdlg .review-site-host'), '(opens evil.example)');
      await s.shot('window-drafts-site-login');
      await page.click('#reviewdlg .review-site-open');
      await until('the question before the page opens', async () => (await value(ASK)) === 'evil.example');
      await page.click('.link-ask[open] button:text("Open")');
      await until('the page handed to the browser once asked', () => wasHanded(login) === 1);
      await page.click('#reviewdlg .dlg-close');
    });
  } finally {
    await s.close();
  }
}

if (phase === 'window') await inWindow();
else if (phase === 'chromium') await inChromium();
else throw new Error(`unknown phase ${phase}`);
assert.deepEqual(faults, [], `${faults.length} faults`);
