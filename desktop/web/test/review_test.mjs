// The review dialog's pure parts without a browser: a draft's title and which requests are new.
import test from 'node:test';
import assert from 'node:assert/strict';
import { titleFromPath, freshRequests } from '../src/review.js';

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
