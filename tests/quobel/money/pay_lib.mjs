// What the pay control's screen tests share: the water bill and its payment cards as a money
// round writes them, and the person's keyboard on the page.
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

export const read = (path) => readFileSync(path, 'utf8');
// A frontmatter value as the bill or card writes it, quotes aside.
export const field = (text, key) => new RegExp(`\\n${key}: "?([^"\\n]*)"?\\n`).exec(text)?.[1];
export const put = (path, text) => {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text);
};

export function payFiles(vault, questions = process.env.QUOBEL_TEST_QUESTIONS) {
  const billPath = (books = '') => join(vault, 'Notes/money', books, 'bills/2026-10-24-payee.md');
  return {
    questions,
    billPath,
    // A bill file as a round writes one; `values` replace the water bill's (null drops one), its
    // `source` among them.
    writeBill({ source = 'mail', ...values } = {}, books = '') {
      const v = {
        payee: 'Helsingin Vesi',
        amount: '295.00 EUR',
        iban: 'FI21 1234 5600 0007 85',
        reference: 'RF18 5390 0754 7034',
        due: '2026-11-01',
        ...values,
      };
      const lines = Object.entries(v)
        .filter(([, value]) => value !== null)
        .map(([key, value]) => `${key}: ${value}\n`);
      put(billPath(books), `---\nstatus: asked\n${lines.join('')}source: ${source}\n---\n\nThe water bill.\n`);
      return read(billPath(books));
    },
    // A payment card as a round writes one, in the file `file` (the slug's by default).
    writeCard(slug, { question = 'Pay the water bill?', note = null, extra = '', file = `${slug}.md`, chips } = {}) {
      put(
        join(questions, file),
        `---\nslug: ${slug}\nkind: payment\nquestion: ${JSON.stringify(question)}\n` +
          (note ? `note: ${JSON.stringify(note)}\n` : '') +
          `status: open\nasked_by: dreamer:money\nasked_at: "${new Date().toISOString().slice(0, 19)}Z"\n` +
          `about: 2026-10-24-payee\n${extra}suggested_actions: ${JSON.stringify(chips ?? 'Hold it for now | Pay it')}\n---\n`,
      );
    },
    clearCards() {
      rmSync(questions, { recursive: true, force: true });
      mkdirSync(questions, { recursive: true });
    },
  };
}

// The inbox drawn from the cards as they stand now, as its poll draws it (the spine's own draw),
// so a step need not wait for the next poll; the person has moved on from it, as the poll waits for.
export const inboxNow = `(async () => {
  document.activeElement?.blur();
  const reply = await window.quobel.invoke('inbox', { books: '', period: new Date().toISOString().slice(0, 7), status: null });
  await window.drawInboxCards(document.getElementById('inbox'), reply);
  return true;
})()`;

// Whether the open pay sheet covers the whole window, opaque, with nothing of the page through
// or around it: the element seen at every point of a grid over the window is the sheet's.
export const sheetCovers = `(() => {
  const d = document.getElementById('paysheet');
  if (!d || !d.open || !d.matches(':modal')) return false;
  const r = d.getBoundingClientRect();
  if (r.left > 0 || r.top > 0 || r.right < innerWidth || r.bottom < innerHeight) return false;
  const bg = getComputedStyle(d).backgroundColor;
  if (!/^rgb\\(/.test(bg)) return false;
  for (let x = 2; x < innerWidth; x += Math.floor(innerWidth / 7))
    for (let y = 2; y < innerHeight; y += Math.floor(innerHeight / 7))
      if (!d.contains(document.elementFromPoint(x, y))) return false;
  return true;
})()`;

// Tab from where the focus stands until `selector` has it; the number of presses.
export async function tabTo(page, selector) {
  await page.evaluate(() => document.activeElement?.blur());
  for (let n = 1; n <= 120; n += 1) {
    await page.keyboard.press('Tab');
    if (await page.evaluate((sel) => document.activeElement?.matches(sel) ?? false, selector)) return n;
  }
  throw new Error(`Tab never reached ${selector}`);
}

// The window's own keyboard: a key sent through X, taken once `moved` holds (by default: the
// focus left where it stood).
export function windowPress(w) {
  return async (key, moved = 'document.activeElement !== window.__was') => {
    await w.value('(window.__was = document.activeElement, true)');
    w.keys(key);
    await w.until(`${key} taken`, moved);
  };
}

// Tab through the window's own keyboard, each press taken before the next, until the pay
// control's button has the focus.
export async function windowTabToPayOpen(w, press = windowPress(w)) {
  await w.value('document.activeElement?.blur() || true');
  for (let n = 0; (await w.value(`document.activeElement?.className`)) !== 'pay-open primary'; n += 1) {
    if (n >= 80) throw new Error('Tab never reached the pay control');
    await press('Tab');
  }
}
