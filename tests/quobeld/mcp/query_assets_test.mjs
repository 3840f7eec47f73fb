// `query_assets` through `quobeld mcp-server` on an index made by `quobeld stats`: the answers an
// agent gets for its own SQL and for filters, the near-point filter, and the statements refused
// without ending the session.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { initialized, makeIndex, peakMemory, scratchSetup, sdkSession } from './quobeld_session.mjs';

const quobeld = process.argv[2];
if (!quobeld) throw new Error('usage: query_assets_test.mjs <quobeld>');

const note = (n) =>
  `More rows match: only the first ${n} are shown. Pass a larger \`limit\`, or page with ORDER BY … LIMIT n OFFSET m in \`query\`.`;

// Photos around (50, 8): 0.000135° of latitude is 15 m, 0.00108° is 120 m. Eleven work-log rows.
const rows = `
INSERT INTO registry_items (file_path, item_type, captured_at, people, latitude, longitude) VALUES
  ('far.md', 'photo', 100, 'Ann', 50.00108, 8.0),
  ('near-b.md', 'photo', 200, 'Ann', 49.999865, 8.0),
  ('near-a.md', 'photo', 300, 'Seán O''Brien', 50.000135, 8.0),
  ('nowhere.md', 'photo', 400, 'Ann', NULL, NULL);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 11)
  INSERT INTO registry_items (file_path, item_type, captured_at) SELECT 'log-' || i || '.md', 'time_entry', i FROM n;
`;

const text = (result, i = 0) => result.content[i].text;
const paths = (result) => JSON.parse(text(result)).map((row) => row.file_path);

test('query_assets answers statements and filters from the index', async (t) => {
  const setup = scratchSetup(t);
  makeIndex(quobeld, setup, rows);
  const s = await initialized(t, quobeld, setup.env);

  let r = await s.call('query_assets', { query: 'select 1 as a;' });
  assert.equal(r.isError, false);
  assert.deepEqual(JSON.parse(text(r)), [{ a: 1 }]);
  assert.equal(r.content.length, 1);

  r = await s.call('query_assets', { query: 'SELECT 2 AS b, 1 AS a' });
  assert.deepEqual(Object.keys(JSON.parse(text(r))[0]), ['a', 'b']);

  r = await s.call('query_assets', {
    query: "SELECT file_path FROM registry_items WHERE item_type = 'time_entry'",
    limit: 10,
  });
  assert.equal(JSON.parse(text(r)).length, 10);
  assert.equal(text(r, 1), note(10));

  const nearCentre = { latitude: 50.0, longitude: 8.0, radius_meters: 500 };
  r = await s.call('query_assets', {
    query: 'SELECT file_path, latitude, longitude FROM registry_items ORDER BY captured_at',
    ...nearCentre,
  });
  assert.deepEqual(paths(r), ['near-b.md', 'near-a.md', 'far.md']);
  assert.deepEqual(
    JSON.parse(text(r)).map((row) => row.distance_m),
    [15, 15, 120.1],
  );

  r = await s.call('query_assets', { query: 'SELECT * FROM registry_items', ...nearCentre, limit: 0 });
  assert.equal(text(r), '[]');
  assert.equal(text(r, 1), note(0));

  // The filters' statement ends in ORDER BY and still takes the near-point filter.
  r = await s.call('query_assets', { person: 'ann', ...nearCentre });
  assert.equal(r.isError, false, text(r));
  assert.deepEqual(paths(r), ['near-b.md', 'far.md']);

  r = await s.call('query_assets', { person: "o'brien" });
  assert.deepEqual(paths(r), ['near-a.md']);
  r = await s.call('query_assets', { has_location: false, item_type: 'photo' });
  assert.deepEqual(paths(r), ['nowhere.md']);

  assert.equal((await s.close()).code, 0);
});

test('query_assets refuses what is not one reading statement and keeps serving', async (t) => {
  const setup = scratchSetup(t);
  makeIndex(quobeld, setup, rows);
  const s = await initialized(t, quobeld, setup.env);
  const refusals = [
    [
      "select * from registry_items where caption = 'please delete me'",
      'Only SELECT queries are allowed. Found: DELETE',
    ],
    ['DELETE\nFROM registry_items', 'Query must start with SELECT or WITH'],
    ["ATTACH 'x.db' AS y", 'Only SELECT queries are allowed. Found: ATTACH'],
    // Past the keyword guard, the connection itself refuses.
    ["SELECT 1;\nATTACH'x.db'AS y", 'SQL error: only one statement may be given'],
    [
      "WITH a AS (SELECT 1) SELECT load_extension('x') -- limit",
      'SQL error: not authorized to use function: load_extension',
    ],
    // Endless, and with no row to stop at: interrupted after ten seconds.
    [
      'WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c',
      'Row read error: interrupted',
    ],
  ];
  for (const [query, refusal] of refusals) {
    const r = await s.call('query_assets', { query });
    assert.equal(r.isError, true, query);
    assert.deepEqual(r.content, [{ type: 'text', text: refusal }], query);
    await s.stillAnswers();
  }
  assert.equal((await s.call('query_assets', { query: 'SELECT count(*) AS n FROM registry_items' })).isError, false);
  // The full-text mirror is a virtual table: reading it is allowed.
  const fts = await s.call('query_assets', { query: "SELECT rowid FROM registry_fts WHERE registry_fts MATCH 'ann'" });
  assert.equal(fts.isError, false, fts.content[0].text);
  assert.equal((await s.close()).code, 0);
});

test('query_assets without an index is a protocol error naming the missing file', async (t) => {
  const setup = scratchSetup(t);
  const s = await initialized(t, quobeld, setup.env);
  const { error } = await s.call('query_assets', { query: 'SELECT 1' });
  assert.equal(error.code, -32603);
  assert.match(
    error.message,
    /^SQLite index not found at \/.*registry_index\.sqlite\. Run the app first to build the index\.$/,
  );
  assert.ok(error.message.includes(setup.root), error.message);
  assert.equal((await s.close()).code, 0);
});

// A hundred thousand notes: far more than one answer may hold.
const manyRows = `
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
  INSERT INTO registry_items (file_path, item_type, captured_at, status, caption, people, latitude, longitude)
  SELECT 'Registry/me/photos/' || i || '.md', 'photo', 1600000000 + i, 'done',
         'A "caption" of photo ' || i || ' with a line feed' || char(10) || 'and a backslash \\ in it',
         'Ann, Bo', 50.0 + i * 1e-7, 8.0
  FROM n;
`;

test('a million-row query answers within the bound, cut at whole rows with the note, in bounded memory', async (t) => {
  const setup = scratchSetup(t);
  makeIndex(quobeld, setup, manyRows);
  const { client, pid } = await sdkSession(t, quobeld, setup.env);
  const bound = 8 * 1024 * 1024;
  for (const args of [
    { query: 'SELECT * FROM registry_items', limit: 1000000 },
    { query: 'SELECT * FROM registry_items', limit: 1000000, latitude: 50.0, longitude: 8.0, radius_meters: 5000 },
    { person: 'ann', limit: 1000000 },
  ]) {
    const r = await client.callTool({ name: 'query_assets', arguments: args });
    assert.equal(r.isError, false, JSON.stringify(args));
    assert.equal(r.content.length, 2, JSON.stringify(args));
    const shown = JSON.parse(r.content[0].text);
    assert.ok(shown.length > 1000 && shown.length < 100000, `${shown.length} rows for ${JSON.stringify(args)}`);
    assert.equal(r.content[1].text, note(shown.length));
    assert.ok(JSON.stringify(r).length <= bound, `${JSON.stringify(r).length} bytes for ${JSON.stringify(args)}`);
    if (args.latitude)
      assert.deepEqual(
        shown.slice(0, 3).map((row) => row.file_path),
        ['Registry/me/photos/1.md', 'Registry/me/photos/2.md', 'Registry/me/photos/3.md'],
      );
  }
  // The search tools are bounded the same way; their own caps stay silent.
  const people = await client.callTool({ name: 'search_by_person', arguments: { name: 'Bo', limit: 1000000 } });
  assert.equal(people.content.length, 2);
  assert.equal(people.content[1].text, note(JSON.parse(people.content[0].text).length));
  const capped = await client.callTool({ name: 'search_by_person', arguments: { name: 'Bo', limit: 3 } });
  assert.equal(capped.content.length, 1);
  assert.equal(JSON.parse(capped.content[0].text).length, 3);

  const peak = peakMemory(pid);
  assert.ok(peak < 300 * 1024 * 1024, `the server held ${Math.round(peak / 1048576)} MB at its peak`);
});
