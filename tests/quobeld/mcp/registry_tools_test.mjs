// The index searches, statistics and entity tools of the real `quobeld mcp-server`, on an index
// that `quobeld stats` made and `sqlite3` filled, with entity notes under the Registry folder;
// and the Voice Memos refresh note with and without a running service for the vault.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { initialized, makeIndex, quiet, runningService, scratchSetup } from './quobeld_session.mjs';

const quobeld = process.argv[2];
if (!quobeld) throw new Error('usage: registry_tools_test.mjs <quobeld>');

const identity = {
  identities: [{ id: 'me', display_name: 'Me', created_at: '2024-01-01T00:00:00+00:00' }],
  active_identity_id: 'me',
  features: quiet,
};

const anna = '---\nentity_type: person\nname: Anna\naliases: [A]\n---\n\n# Anna\n\nMet at school.\n';

function sqlite(db, sql) {
  execFileSync('sqlite3', [db], { input: sql });
}

// A vault whose index holds a dozen rows: items with people, places, captions, transcriptions
// and OCR text in both tables, and person, place, group and question entities.
function indexedVault(t) {
  const v = scratchSetup(t, identity);
  // The refresh note names the product as this build calls it.
  delete v.env.TAVRIN_APP_NAME;
  const registry = join(v.vault, 'Registry');
  const people = join(registry, 'me', 'people');
  mkdirSync(people, { recursive: true });
  writeFileSync(join(people, 'anna.md'), anna);
  const p = (name) => join(registry, 'me', name);
  const now = Math.floor(Date.now() / 1000);
  const index = makeIndex(
    quobeld,
    v,
    `INSERT INTO registry_items (file_path, item_type, captured_at, file_mtime, status, audio_status, identity_id,
       people, locality, country, location_name, latitude, caption, transcription, ocr_text) VALUES
     ('${p('photos/beach.md')}', 'photo', 1000, 1000, 'done', NULL, 'me', 'A, B', 'Stockholm', 'Sweden', 'Home', 59.3,
       'a sunset over the beach', NULL, NULL),
     ('${p('photos/dinner.md')}', 'photo', 2000, 2000, 'done', NULL, 'me', 'A,,C', 'Paris', 'France', NULL, 48.8,
       'dinner with friends', NULL, 'MENU 12 EUR'),
     ('${p('photos/receipt.md')}', 'photo', 3000, 3000, 'done', NULL, 'me', '', NULL, NULL, NULL, NULL,
       'a paper receipt', NULL, 'TOTAL 42 SUNSET CAFE'),
     ('${p('memos/lake.md')}', 'voice_memo', 4000, 4000, 'done', 'done', 'me', NULL, NULL, NULL, NULL, NULL,
       NULL, 'remember the sunset at the lake', NULL),
     ('${p('memos/plumber.md')}', 'voice_memo', 5000, ${now}, 'pending', 'pending', 'me', NULL, NULL, NULL, NULL, NULL,
       NULL, 'call the plumber', NULL),
     ('${p('videos/clip.md')}', 'video', 6000, 6000, 'done', NULL, 'me', 'B', 'Stockholm', 'Sweden', NULL, NULL,
       'kids on a boat', NULL, NULL);
     INSERT INTO registry_fts (rowid, file_path, caption, transcription, ocr_text)
       SELECT rowid, file_path, caption, transcription, ocr_text FROM registry_items;
     INSERT INTO entities (file_path, entity_type, name, slug, date_start, date_end, confidence, asset_count, status) VALUES
     ('${p('people/anna.md')}', 'person', 'Anna', 'anna', '2019-04', NULL, NULL, 12, NULL),
     ('${p('people/bo.md')}', 'person', 'Bo', 'bo', '2020', NULL, 'high', NULL, NULL),
     ('${p('people/cy.md')}', 'person', 'Cy', 'cy', '2018', '2020', 'high', 3, NULL),
     ('${p('places/stockholm.md')}', 'place', 'Stockholm', 'stockholm', NULL, NULL, 'medium', 5, NULL),
     ('${p('groups/family.md')}', 'group', 'Family', 'family', '2015', NULL, 'low', 4, NULL),
     ('${p('questions/who.md')}', 'question', 'Who is Bo?', 'who', '2026-01-02T10:00:00+00:00', NULL, NULL, 0, NULL),
     ('${p('questions/where.md')}', 'question', 'Where was this?', 'where', '2026-01-03T10:00:00+00:00',
       '2026-01-04T09:00:00+00:00', NULL, 0, 'answered');`,
  );
  return { ...v, index, registry, p };
}

const textOf = (result, item = 0) => result.content[item].text;

test('searches and statistics answer from the index; a statistics section fails in place', async (t) => {
  const v = indexedVault(t);
  const s = await initialized(t, quobeld, v.env);

  let result = await s.call('search_captions', { query: 'caption: sunset' });
  assert.equal(result.isError, false);
  let rows = JSON.parse(textOf(result));
  assert.deepEqual(
    rows.map((r) => r.file_path),
    [v.p('photos/beach.md')],
  );
  assert.equal(rows[0].caption_snippet, 'a \u00absunset\u00bb over the beach');
  // Across the three columns the word is in a caption, a transcription and an OCR text.
  result = await s.call('search_captions', { query: 'sunset', limit: 10 });
  assert.equal(JSON.parse(textOf(result)).length, 3);
  result = await s.call('search_captions', { query: 'sunset', column: 'Caption' });
  assert.deepEqual(result, {
    content: [{ type: 'text', text: "Unknown column 'Caption'. Use one of: caption, transcription, ocr_text." }],
    isError: true,
  });

  result = await s.call('get_people_stats');
  assert.deepEqual(
    JSON.parse(textOf(result)).sort((a, b) => a.name.localeCompare(b.name)),
    [
      { name: 'A', photo_count: 2 },
      { name: 'B', photo_count: 2 },
      { name: 'C', photo_count: 1 },
    ],
  );
  result = await s.call('search_by_person', { name: 'b', limit: 1 });
  assert.deepEqual(
    JSON.parse(textOf(result)).map((r) => r.file_path),
    [v.p('videos/clip.md')],
  );
  result = await s.call('get_asset', { search: 'plumber' });
  assert.equal(JSON.parse(textOf(result))[0].audio_status, 'pending');

  result = await s.call('get_stats');
  assert.equal(result.isError, false);
  const sections = textOf(result).split('\n\n## ');
  assert.deepEqual(
    sections.map((x) => x.split('\n')[0].replace(/^## /, '')),
    ['Counts by Type', 'Status by Type', 'By Account', 'Knowledge Graph Coverage', 'Photos'],
  );
  assert.equal(JSON.parse(sections[3].slice(sections[3].indexOf('\n') + 1))[0].total, 4);
  assert.deepEqual(JSON.parse(sections[4].slice(sections[4].indexOf('\n') + 1)), {
    photos_access: 'unsupported',
    reading: false,
    rule: 'This computer has no photo library to read. Do not ask a `kind: photos` card; say photo reading needs the desktop app.',
  });

  sqlite(v.index, 'DROP TABLE registry_items;');
  result = await s.call('get_stats');
  assert.equal(result.isError, false);
  const broken = textOf(result).split('\n\n## ');
  assert.equal(broken.length, 5);
  assert.deepEqual(
    broken.map((x) => x.split('\n')[1].startsWith('Error: ')),
    [true, true, true, true, false],
  );
  assert.equal((await s.close()).code, 0);
});

test('entity lists, one note read whole, question lists and the two edits', async (t) => {
  const v = indexedVault(t);
  const s = await initialized(t, quobeld, v.env);

  let result = await s.call('list_people_entities');
  // Bo's count is null: his row is left out, and out of the heading's count.
  assert.equal(
    textOf(result),
    '## People (2 entities)\n\nAnna (anna) \u2014 12 photos, 2019-04 \u2013 present [unknown]\n' +
      'Cy (cy) \u2014 3 photos, 2018 \u2013 2020 [high]',
  );
  result = await s.call('list_open_questions', { status: 'ANSWERED' });
  assert.equal(
    textOf(result),
    '## Questions (answered)\n\n- [answered] 2026-01-03T10:00:00+00:00 \u2014 Where was this? (answered ' +
      `2026-01-04T09:00:00+00:00)\n    slug: where\n    file: ${v.p('questions/where.md')}`,
  );
  result = await s.call('list_open_questions', { status: 'pending' });
  assert.deepEqual(result, {
    content: [{ type: 'text', text: "No questions with status 'pending'." }],
    isError: false,
  });
  result = await s.call('get_entity', { slug: 'anna' });
  assert.equal(textOf(result), `## Entity: anna (${v.p('people/anna.md')})\n\n${anna}`);

  const note = join(v.registry, 'me', 'people', 'anna.md');
  const cases = [
    [
      'update_entity',
      { entity_type: 'people', slug: 'anna', field: 'aliases', value: ' one , ,two' },
      false,
      'Updated people/anna.md: aliases =  one , ,two',
    ],
    ['update_entity', { entity_type: 'people', slug: '../x', field: 'aliases', value: 'x' }, true, 'Invalid slug'],
    [
      'update_entity',
      { entity_type: 'people', slug: 'anna', field: 'email', value: 'a@b' },
      true,
      'Field \'email\' is not editable. Allowed fields: ["relationship_to_user", "is_me", "aliases", "groups", "group_type", "primary_owner"]',
    ],
    [
      'update_entity_notes',
      { entity_type: 'people', slug: 'anna', body: 'h\u00e9' },
      false,
      'Updated notes for people/anna.md (3 chars)',
    ],
  ];
  for (const [tool, args, isError, text] of cases) {
    result = await s.call(tool, args);
    assert.deepEqual(result, { content: [{ type: 'text', text }], isError }, JSON.stringify(args));
  }
  assert.equal(
    readFileSync(note, 'utf8'),
    '---\nentity_type: person\nname: Anna\naliases:\n- one\n- two\n---\n\nh\u00e9\n',
  );

  // A note that is a link out of the vault is neither read nor written through.
  writeFileSync(join(v.root, 'outside.md'), '---\nname: Secret\n---\nprivate\n');
  symlinkSync(join(v.root, 'outside.md'), join(v.registry, 'me', 'people', 'bo.md'));
  result = await s.call('get_entity', { slug: 'bo' });
  assert.equal(result.isError, true);
  assert.ok(textOf(result).startsWith(`Entity 'bo' is indexed but file could not be read at ${v.p('people/bo.md')}: `));
  result = await s.call('update_entity_notes', { entity_type: 'people', slug: 'bo', body: 'overwritten' });
  assert.equal(result.isError, true);
  assert.equal(readFileSync(join(v.root, 'outside.md'), 'utf8'), '---\nname: Secret\n---\nprivate\n');

  sqlite(v.index, 'DROP TABLE entities;');
  result = await s.call('list_people_entities');
  assert.deepEqual(result, {
    content: [
      {
        type: 'text',
        text: 'entities table not found \u2014 open the app to trigger schema migration, then generate entities.',
      },
    ],
    isError: false,
  });
  assert.equal((await s.close()).code, 0);
});

test('the refreshing tools say when no service could be asked, and say nothing when one answered', async (t) => {
  const v = indexedVault(t);
  let s = await initialized(t, quobeld, v.env);
  let result = await s.call('list_recent_items');
  assert.equal(result.isError, false);
  assert.equal(
    textOf(result),
    "Note: Quobel is not running for this vault and could not be started (this vault is not the app's primary " +
      'vault, so opening the app would not start it), so recent recordings may be missing. Open Quobel and ask again.',
  );
  assert.deepEqual(
    JSON.parse(textOf(result, 1)).map((r) => r.file_path),
    [v.p('memos/plumber.md')],
  );
  assert.equal((await s.close()).code, 0);

  await runningService(t, quobeld, v);
  s = await initialized(t, quobeld, v.env);
  result = await s.call('list_recent_items', { hours: 1000000 });
  assert.equal(result.isError, false);
  assert.equal(result.content.length, 1, textOf(result));
  assert.ok(Array.isArray(JSON.parse(textOf(result))));
  assert.equal((await s.close()).code, 0);
});
