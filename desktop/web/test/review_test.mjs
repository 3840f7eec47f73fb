// The review dialog's pure parts without a browser: a draft's title and label, which requests are
// new, what a drawn link stands for, and addresses and names drawn as they will act.
import test from 'node:test';
import assert from 'node:assert/strict';
import { titleFromPath, freshRequests, fileLabels, linkOf } from '../src/review.js';
import { asItActs, asItActsText } from '../src/page.js';

test('a draft is titled by its file name', () => {
  const cases = [
    ['/v/Notes/drafts/2026-05-01-may-letter.md', 'May letter'],
    ['C:\\v\\drafts\\plan.HTML', 'Plan'],
    ['notes/supplier-split-march.html', 'Supplier split march'],
    ['2026-05-01.md', '2026 05 01'],
    ['/v/readme.txt', 'Readme.txt'],
    ['', ''],
  ];
  for (const [path, title] of cases) assert.equal(titleFromPath(path), title, path);
});

test('only requests after the first poll are new', () => {
  const r = (...ids) => ids.map((id) => ({ id, files: [`/v/${id}.md`] }));
  // The first poll records the newest and opens nothing, however many there are.
  assert.deepEqual(freshRequests(null, r(1, 3, 2)), { seen: 3, fresh: [] });
  assert.deepEqual(freshRequests(null, []), { seen: 0, fresh: [] });
  // Later polls: those above what was seen.
  assert.deepEqual(freshRequests(3, r(1, 2, 3)), { seen: 3, fresh: [] });
  assert.deepEqual(
    freshRequests(3, r(2, 3, 4, 5)).fresh.map((x) => x.id),
    [4, 5],
  );
  // A service that started again counts from 1: all it lists is new.
  assert.deepEqual(
    freshRequests(9, r(1, 2)).fresh.map((x) => x.id),
    [1, 2],
  );
  // Entries without a numeric id, or a reply without a list, are passed over.
  assert.deepEqual(
    freshRequests(1, [{ id: 'x' }, null, { id: 2 }]).fresh.map((x) => x.id),
    [2],
  );
  assert.deepEqual(freshRequests(1, undefined), { seen: 0, fresh: [] });
});

test('drafts of one title are told apart by as much of their path as differs', () => {
  const cases = [
    [
      ['/v/drafts/hostile.md', '/v/drafts/hostile.html'],
      ['Hostile · hostile.md', 'Hostile · hostile.html'],
    ],
    [
      ['/v/a/plan.md', '/v/b/plan.md', '/v/b/other.md'],
      ['Plan · a/plan.md', 'Plan · b/plan.md', 'Other'],
    ],
    [
      ['/v/2026-05-01-may.md', '/v/may.md'],
      ['May · 2026-05-01-may.md', 'May · may.md'],
    ],
    [['/v/one.md'], ['One']],
  ];
  for (const [paths, labels] of cases) assert.deepEqual(fileLabels(paths), labels, paths.join(' '));
});

test("a drawn draft's link stands for the link as the draft wrote it", () => {
  assert.equal(linkOf('quobel://link/https%3A%2F%2Fexample.org%2Fa%3Fb%3Dc'), 'https://example.org/a?b=c');
  assert.equal(linkOf('quobel://link/plan.md%23steps'), 'plan.md#steps');
  for (const other of ['https://example.org/', 'quobel://app/index.html', 'quobel://link/%E0%A4%A', '', null])
    assert.equal(linkOf(other), null, String(other));
  assert.equal(linkOf('quobel://link/ask%2Fx.md'), 'ask/x.md');
});

test('addresses and names are drawn as they will act', () => {
  const cases = [
    // A direction override reverses what follows it on screen; it is shown by its code.
    ['https://offers.example/\u202elmth.yap/', true, 'https://offers.example/⟨U+202E⟩lmth.yap/', ['U+202E']],
    // In an address a letter of another script passes for a Latin one.
    ['https://p\u0430ypal.example/', true, 'https://p⟨U+0430⟩ypal.example/', ['U+0430']],
    ['https://example.org/a b', true, 'https://example.org/a⟨U+0020⟩b', ['U+0020']],
    // In a name it is a letter like any other; hidden and direction characters are not.
    ['Lähikauppa', false, 'Lähikauppa', []],
    ['Invoice\u2066\u200b.md', false, 'Invoice⟨U+2066⟩⟨U+200B⟩.md', ['U+2066', 'U+200B']],
    ['tag\u{e0041}', false, 'tag⟨U+E0041⟩', ['U+E0041']],
  ];
  for (const [text, address, shown, marked] of cases) {
    assert.equal(asItActsText(text, { address }), shown, text);
    assert.deepEqual(asItActs(text, { address }).marked, marked, text);
  }
});
