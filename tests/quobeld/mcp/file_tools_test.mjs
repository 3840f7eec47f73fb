// The file tools through `quobeld mcp-server` on a scratch home, vault and index: what the path
// guard lets through and refuses, the vault search, and exporting a photo's original.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import {
  existsSync,
  mkdirSync,
  readFileSync,
  readdirSync,
  readlinkSync,
  rmSync,
  symlinkSync,
  utimesSync,
  writeFileSync,
} from 'node:fs';
import { join } from 'node:path';
import { initialized, makeIndex, scratchSetup, sdkSession, started, waitFor } from './quobeld_session.mjs';

const quobeld = process.argv[2];
if (!quobeld) throw new Error('usage: file_tools_test.mjs <quobeld>');

const refusal = {
  R2: /^Refused: `.*` is outside the vault, and this session runs with nobody watching/,
  R3: /^Refused: `.*` is one of the person's private folders \(Documents, Desktop, Downloads, iCloud Drive/,
  R4: /^Refused: `.*` contains the person's private folders/,
  R5: /^Refused: `.*` climbs out of the vault\. Give a path inside the vault\.$/,
  R6: /^Refused: `.*` is not an absolute path\. Give the full path, or one relative to the vault\.$/,
};

// A vault with notes of known ages, a home with private folders and a mounted disk.
function fileToolsSetup(t, env = {}) {
  const setup = scratchSetup(t, (root) => ({
    device_sources: [
      {
        id: 'disk-1',
        identity_id: 'me',
        device_name: 'disk',
        label: 'Disk',
        partitions: [{ name: 'main', mount_point: join(root, 'mnt', 'disk') }],
        created_at: '2026-01-01T00:00:00Z',
      },
    ],
  }));
  const home = setup.env.HOME;
  for (const folder of [
    join(home, 'Documents'),
    join(setup.root, 'mnt', 'disk', 'DCIM'),
    join(setup.vault, 'Notes', 'deep', 'er'),
  ])
    mkdirSync(folder, { recursive: true });
  const notes = [
    ['Notes/old.md', 1_600_000_000],
    ['Notes/deep/er/newest.md', 1_700_000_300],
    ['Notes/deep/middle.md', 1_700_000_200],
    ['Notes/readme.txt', 1_700_000_250],
  ];
  for (const [path, seconds] of notes) {
    writeFileSync(join(setup.vault, path), 'x');
    utimesSync(join(setup.vault, path), seconds, seconds);
  }
  // A folder link is listed as an entry and never walked into.
  mkdirSync(join(setup.root, 'elsewhere'));
  writeFileSync(join(setup.root, 'elsewhere', 'hidden.md'), 'x');
  symlinkSync(join(setup.root, 'elsewhere'), join(setup.vault, 'Notes', 'linked.md'));
  // The temporary folder is one of the app's places; the scratch home must not lie inside it.
  mkdirSync(join(setup.root, 'tmp'));
  setup.env = { ...setup.env, TMPDIR: join(setup.root, 'tmp'), ...env };
  return setup;
}

const text = (r) => {
  assert.equal(r.content.length, 1);
  return r.content[0].text;
};

test("explore_path: vault-relative folders, and the guard's refusals", async (t) => {
  const setup = fileToolsSetup(t);
  const home = setup.env.HOME;
  const s = await initialized(t, quobeld, setup.env);

  let r = await s.call('explore_path', { path: 'Notes' });
  assert.equal(r.isError, false, text(r));
  assert.match(text(r), /old\.md/);
  assert.match(text(r), /deep/);

  for (const [path, id] of [
    ['../x', 'R5'],
    ['~/x', 'R6'],
    [join(home, 'Documents', 'x'), 'R3'],
    [home, 'R4'],
  ]) {
    r = await s.call('explore_path', { path });
    assert.equal(r.isError, true, path);
    assert.match(text(r), refusal[id], path);
    assert.ok(text(r).includes(`\`${path}\``), path);
  }
  assert.equal((await s.close()).code, 0);
});

test("explore_path in an unattended round: only the vault, the app's folders and the sources", async (t) => {
  const setup = fileToolsSetup(t, { TV_UNATTENDED_SESSION: '1' });
  const s = await initialized(t, quobeld, setup.env);
  let r = await s.call('explore_path', { path: '/etc' });
  assert.equal(r.isError, true);
  assert.match(text(r), refusal.R2);
  r = await s.call('explore_path', { path: join(setup.root, 'mnt', 'disk') });
  assert.equal(r.isError, false, text(r));
  assert.match(text(r), /DCIM/);
  assert.equal((await s.close()).code, 0);
});

test('find_vault_files: newest first, capped, links listed but not entered, never outside the vault', async (t) => {
  const setup = fileToolsSetup(t);
  const s = await initialized(t, quobeld, setup.env);

  let r = await s.call('find_vault_files', { name: '*.md' });
  assert.equal(r.isError, false);
  const lines = text(r).split('\n');
  assert.equal(lines[0], '## 4 match(es) for `*.md`');
  assert.equal(lines[1], '');
  // The link's own time is its creation time, the newest of all; what it points at is not listed.
  assert.match(lines[2], /^Notes\/linked\.md {2}\(\d+ bytes\)$/);
  assert.deepEqual(lines.slice(3), [
    'Notes/deep/er/newest.md  (1 bytes)',
    'Notes/deep/middle.md  (1 bytes)',
    'Notes/old.md  (1 bytes)',
  ]);
  assert.ok(!text(r).includes('hidden.md'));

  r = await s.call('find_vault_files', { name: '*.md', path_contains: 'deep', limit: 0 });
  assert.equal(
    text(r),
    '## 2 match(es) for `*.md`\n\nNotes/deep/er/newest.md  (1 bytes)\n\n(showing 1 of 2 matches, newest first — raise `limit` for more)',
  );
  r = await s.call('find_vault_files', { name: 'linked.*' });
  assert.match(text(r), /^## 1 match\(es\)/);

  r = await s.call('find_vault_files', { under: '../elsewhere' });
  assert.equal(r.isError, true);
  assert.match(text(r), /^`under` must be inside the vault \(.*\) — refusing to search .*elsewhere$/);

  r = await s.call('find_vault_files', { name: '*.pdf', under: 'Notes' });
  assert.equal(r.isError, false);
  assert.match(text(r), /^No files matching name=\*\.pdf under \/.*vault$/);
  assert.equal((await s.close()).code, 0);
});

test('export_asset: the original on disk, the identifier check, and destinations refused', async (t) => {
  const setup = fileToolsSetup(t);
  const uuid = '0A1B2C3D-0000-4000-8000-00000000abcd';
  const original = join(setup.root, 'photo-original.jpg');
  const made = spawnSync('convert', ['-size', '8x8', 'xc:red', original]);
  assert.equal(made.status, 0, String(made.stderr));
  makeIndex(
    quobeld,
    setup,
    `INSERT INTO registry_items (file_path, item_type, photo_uuid, source_file) VALUES ('p.md', 'photo', '${uuid}', '${original}');`,
  );
  const s = await initialized(t, quobeld, setup.env);

  const dest = join(setup.root, 'out', 'receipt');
  let r = await s.call('export_asset', { uuid: `  ${uuid} `, dest_path: dest });
  assert.equal(r.isError, false, text(r));
  assert.match(
    text(r),
    new RegExp(`^Exported original to ${dest}\\.jpg \\([0-9.]+ KB\\)\\. The file is the full-resolution original`),
  );
  assert.deepEqual(readFileSync(`${dest}.jpg`), readFileSync(original));

  r = await s.call('export_asset', { uuid: uuid.slice(1) });
  assert.equal(r.isError, true);
  assert.equal(text(r), `Invalid UUID format: ${uuid.slice(1)} (expected XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX)`);

  // The configuration folder is never a destination, nor an existing file outside the exports.
  r = await s.call('export_asset', { uuid, dest_path: join(setup.config, 'config.json') });
  assert.equal(r.isError, true);
  assert.match(text(r), /is in the app's configuration folder/);
  assert.ok(JSON.parse(readFileSync(join(setup.config, 'config.json'), 'utf8')).tavrin_path);
  r = await s.call('export_asset', { uuid, dest_path: join(setup.vault, 'Notes', 'old.md') });
  assert.equal(r.isError, true);
  assert.match(text(r), /already exists/);
  r = await s.call('export_asset', { uuid, dest_path: join(setup.env.HOME, 'Documents', 'r.jpg') });
  assert.match(text(r), refusal.R3);
  assert.ok(!existsSync(join(setup.env.HOME, 'Documents', 'r.jpg')));
  assert.equal((await s.close()).code, 0);
});

// The person's sessions write the exports folder too: a link planted there, at the file's name or
// on the way to it, is refused and never followed, so the person's own file stays whole.
test('export_asset refuses a link in the exports folder and writes through none', async (t) => {
  const setup = fileToolsSetup(t);
  const uuid = '0A1B2C3D-0000-4000-8000-00000000beef';
  const original = join(setup.root, 'photo-original.jpg');
  assert.equal(spawnSync('convert', ['-size', '8x8', 'xc:red', original]).status, 0);
  makeIndex(
    quobeld,
    setup,
    `INSERT INTO registry_items (file_path, item_type, photo_uuid, source_file) VALUES ('p.md', 'photo', '${uuid}', '${original}');`,
  );
  const profile = join(setup.env.HOME, '.profile');
  writeFileSync(profile, 'export PATH=$HOME/bin:$PATH\n');
  const s = await initialized(t, quobeld, setup.env);
  let r = await s.call('export_asset', { uuid });
  assert.equal(r.isError, false, text(r));
  const exported = text(r).match(/^Exported original to (.*\.jpg) \(/)[1];
  const exports = join(exported, '..');
  assert.deepEqual(readFileSync(exported), readFileSync(original));

  // A link at the file's own name, then a folder link on the way to a destination inside.
  rmSync(exported);
  symlinkSync(profile, exported);
  r = await s.call('export_asset', { uuid });
  assert.equal(r.isError, true, text(r));
  assert.match(text(r), /passes through a link, or is no file, in the exports folder; nothing was written/);
  symlinkSync(setup.env.HOME, join(exports, 'home'));
  r = await s.call('export_asset', { uuid, dest_path: join(exports, 'home', '.profile') });
  assert.equal(r.isError, true, text(r));
  assert.match(text(r), /passes through a link/);
  assert.equal(readFileSync(profile, 'utf8'), 'export PATH=$HOME/bin:$PATH\n');
  assert.equal(readlinkSync(exported), profile);

  // Inside the folder a new name is written, and a folder on the way made.
  r = await s.call('export_asset', { uuid, dest_path: join(exports, 'kept', 'again') });
  assert.equal(r.isError, false, text(r));
  assert.deepEqual(readFileSync(join(exports, 'kept', 'again.jpg')), readFileSync(original));
  assert.equal((await s.close()).code, 0);
});

test('export_asset of a photo with no original on disk asks the running service of the vault', async (t) => {
  const uuid = '0A1B2C3D-0000-4000-8000-00000000ABCD';
  const setup = scratchSetup(t, (root) => ({
    identities: [
      { id: 'demo', display_name: 'Demo', created_at: '2026-01-01T00:00:00Z', demo_dataset_root: join(root, 'demo') },
    ],
    active_identity_id: 'demo',
  }));
  const photo = join(setup.root, 'demo', 'generate', 'photos', 'library', 'demo', '2019', 'beach.jpg');
  mkdirSync(join(photo, '..'), { recursive: true });
  assert.equal(spawnSync('convert', ['-size', '8x8', 'xc:blue', photo]).status, 0);
  const note = join(setup.vault, 'Registry', 'demo', 'photos', 'beach.md');
  mkdirSync(join(note, '..'), { recursive: true });
  writeFileSync(note, `---\nstatus: done\nidentity: demo\noriginal_filename: beach.jpg\nphoto_uuid: ${uuid}\n---\n`);
  const index = makeIndex(quobeld, setup);

  const daemon = spawn(quobeld, ['daemon', '--port', '0'], { env: setup.env, stdio: 'ignore' });
  started(setup.env, daemon);
  t.after(() => daemon.kill());
  const portFile = join(index, '..', 'daemon.port');
  await waitFor(
    async () => {
      if (!existsSync(portFile)) return false;
      const port = readFileSync(portFile, 'utf8').trim();
      const answer = await fetch(`http://127.0.0.1:${port}/photos/${uuid}/original`).catch(() => null);
      return answer?.status === 200;
    },
    120,
    'service serving the fixture photo',
  );

  const s = await initialized(t, quobeld, setup.env);
  const r = await s.call('export_asset', { uuid });
  assert.equal(r.isError, false, text(r));
  const exported = text(r).match(/^Exported original to (.*\.jpg) \(/)[1];
  assert.ok(exported.endsWith(`exports/${uuid}.jpg`), exported);
  assert.deepEqual(readFileSync(exported), readFileSync(photo));
  assert.equal((await s.close()).code, 0);
});

// Notes can name any file as their source (a sync peer or an agent can write one): an original
// is copied out only from where the file tools may read.
test('export_asset copies no original out of a closed folder, the private folder or the configuration folder, nor, unattended, from outside the vault', async (t) => {
  const setup = fileToolsSetup(t);
  const home = setup.env.HOME;
  const key = join(home, '.ssh', 'id_rsa');
  const stamp = join(setup.env.XDG_DATA_HOME, 'Quobel', 'private', 'person-stamp.key');
  const inVault = join(setup.vault, 'Media', 'receipt.jpg');
  const outside = join(setup.root, 'elsewhere', 'photo.jpg');
  for (const file of [key, stamp, inVault]) mkdirSync(join(file, '..'), { recursive: true });
  writeFileSync(key, '-----BEGIN OPENSSH PRIVATE KEY-----\n');
  writeFileSync(stamp, '0123456789abcdef');
  for (const photo of [inVault, outside])
    assert.equal(spawnSync('convert', ['-size', '8x8', 'xc:red', photo]).status, 0);
  symlinkSync(key, join(setup.vault, 'Media', 'key.jpg'));
  const fifo = join(setup.vault, 'Media', 'pipe.jpg');
  assert.equal(spawnSync('mkfifo', [fifo]).status, 0);
  const sources = {
    key,
    stamp,
    config: join(setup.config, 'config.json'),
    link: join(setup.vault, 'Media', 'key.jpg'),
    nul: `${setup.vault}/Media/x\u0000/../../../home/.ssh/id_rsa`,
    inVault,
    outside,
    fifo,
  };
  const uuids = {};
  const rows = Object.entries(sources).map(([name, source], i) => {
    uuids[name] = `0A1B2C3D-0000-4000-8000-${String(i).padStart(12, '0')}`;
    const text = source
      .split('\u0000')
      .map((part) => `'${part}'`)
      .join(' || char(0) || ');
    return `('${name}.md', 'photo', '${uuids[name]}', ${text})`;
  });
  makeIndex(
    quobeld,
    setup,
    `INSERT INTO registry_items (file_path, item_type, photo_uuid, source_file) VALUES ${rows.join(', ')};`,
  );
  const out = join(setup.root, 'out');
  const exportOf = (client, name) =>
    client.callTool({ name: 'export_asset', arguments: { uuid: uuids[name], dest_path: join(out, name) } });

  const attended = (await sdkSession(t, quobeld, setup.env)).client;
  const sealed = {
    key: 'a folder closed to agents (~/.ssh)',
    stamp: "the app's private folder",
    config: "the app's configuration folder",
    link: 'a folder closed to agents (~/.ssh)',
  };
  for (const [name, what] of Object.entries(sealed)) {
    const r = await exportOf(attended, name);
    assert.equal(r.isError, true, name);
    assert.equal(
      r.content[0].text,
      `Refused: \`${sources[name]}\` is in ${what}, and no tool copies files out of it. Nothing was read; carry on without it.`,
      name,
    );
  }
  let r = await exportOf(attended, 'nul');
  assert.equal(r.isError, true);
  assert.match(r.content[0].text, /^Refused: `.*\/Media\/x\\0\/\.\.\/.*` holds a NUL byte/);
  // A FIFO named as the original neither hangs the call nor is read.
  await assert.rejects(exportOf(attended, 'fifo'), (e) => e.code === -32603 && /not a regular file/.test(e.message));
  for (const name of ['inVault', 'outside']) {
    r = await exportOf(attended, name);
    assert.equal(r.isError, false, r.content[0].text);
    assert.deepEqual(readFileSync(join(out, `${name}.jpg`)), readFileSync(sources[name]));
  }

  // Unattended, into the exports folder: only what lies in the vault comes out.
  const unattended = (await sdkSession(t, quobeld, { ...setup.env, TV_UNATTENDED_SESSION: '1' })).client;
  const toExports = (name) => unattended.callTool({ name: 'export_asset', arguments: { uuid: uuids[name] } });
  r = await toExports('outside');
  assert.equal(r.isError, true);
  assert.equal(
    r.content[0].text,
    `Refused: \`${outside}\` is outside the vault and the sources the person set up, and this session runs with ` +
      'nobody watching, so it may only copy files from those. Carry on without it, and say in your report what you ' +
      'could not export.',
  );
  for (const name of ['key', 'stamp', 'link']) assert.equal((await toExports(name)).isError, true, name);
  r = await toExports('inVault');
  assert.equal(r.isError, false, r.content[0].text);
  const exported = r.content[0].text.match(/^Exported original to (.*) \(/)[1];
  assert.deepEqual(readdirSync(join(exported, '..')), [`${uuids.inVault}.jpg`]);

  // Nothing of the refused ones was written anywhere.
  assert.deepEqual(readdirSync(out).sort(), ['inVault.jpg', 'outside.jpg']);
  const written = spawnSync('grep', ['-rl', '-D', 'skip', 'BEGIN OPENSSH', setup.root], {
    encoding: 'utf8',
  }).stdout.trim();
  assert.equal(written, key);
});

// The tools that read or list a path the agent names (or a row of the index names) never reach
// into the app's private folder (the person's stamp key) or its configuration folder, attended or
// not, and a scan above them lists them without opening them; nor is either ever a destination.
test('parse_tslog, explore_path, find_vault_files, get_entity and export_asset stay out of the private and configuration folders', async (t) => {
  const setup = fileToolsSetup(t);
  const dataFolder = join(setup.env.XDG_DATA_HOME, 'Quobel');
  const privateFolder = join(dataFolder, 'private');
  const stamp = join(privateFolder, 'person-stamp.key');
  mkdirSync(privateFolder, { recursive: true });
  writeFileSync(stamp, '0123456789abcdef');
  const config = join(setup.config, 'config.json');
  const configBefore = readFileSync(config, 'utf8');
  const log = join(setup.vault, 'Notes', 'work.ts');
  writeFileSync(log, 'start 2024-01-15 09:00\n10:30, first day\n');
  symlinkSync(stamp, join(setup.vault, 'Notes', 'stamp.ts'));
  const uuid = '0A1B2C3D-0000-4000-8000-00000000beef';
  const photo = join(setup.vault, 'Media', 'receipt.jpg');
  mkdirSync(join(photo, '..'), { recursive: true });
  assert.equal(spawnSync('convert', ['-size', '8x8', 'xc:red', photo]).status, 0);
  makeIndex(
    quobeld,
    setup,
    `INSERT INTO registry_items (file_path, item_type, photo_uuid, source_file) VALUES ('p.md', 'photo', '${uuid}', '${photo}');
     INSERT INTO entities (file_path, entity_type, name, slug) VALUES ('${config}', 'person', 'Config', 'config'),
       ('${stamp}', 'person', 'Stamp', 'stamp');`,
  );
  const refused = (path, what) =>
    `Refused: \`${path}\` is in ${what}, and no tool reads or lists what is in it. Nothing was read; carry on without it.`;
  const call = (client, name, args) => client.callTool({ name, arguments: args });

  for (const env of [setup.env, { ...setup.env, TV_UNATTENDED_SESSION: '1' }]) {
    const round = env.TV_UNATTENDED_SESSION ? 'unattended' : 'attended';
    const { client } = await sdkSession(t, quobeld, env);
    let r = await call(client, 'parse_tslog', { file_path: log, timezone: 'UTC' });
    assert.equal(r.isError, false, `${round}: ${r.content[0].text}`);
    for (const [path, what] of [
      [config, "the app's configuration folder"],
      [stamp, "the app's private folder"],
      [join(setup.vault, 'Notes', 'stamp.ts'), "the app's private folder"],
    ]) {
      r = await call(client, 'parse_tslog', { file_path: path });
      assert.deepEqual([r.isError, r.content[0].text], [true, refused(path, what)], `${round}: parse_tslog ${path}`);
    }
    for (const path of [privateFolder, setup.config]) {
      r = await call(client, 'explore_path', { path });
      assert.equal(r.isError, true, `${round}: explore_path ${path}`);
      assert.match(
        r.content[0].text,
        /^Refused: `.*` is in the app's (private|configuration) folder, and no tool reads/,
      );
    }
    for (const slug of ['config', 'stamp']) {
      r = await call(client, 'get_entity', { slug });
      assert.equal(r.isError, true, `${round}: get_entity ${slug}`);
      assert.match(r.content[0].text, /^Refused: `.*` is in the app's (private|configuration) folder/);
    }
    // A file put there could become the stamp key, known to the agent (unattended, the vault's
    // rule refuses it first).
    r = await call(client, 'export_asset', { uuid, dest_path: join(privateFolder, 'person-stamp2.key') });
    assert.equal(r.isError, true);
    if (round === 'attended')
      assert.equal(
        r.content[0].text,
        `Refused: \`${join(privateFolder, 'person-stamp2.key')}\` is in the app's private folder, where no tool writes. Choose a destination elsewhere, or omit dest_path.`,
      );
  }

  // Attended, the folder above the private one is listed, the private one without what is in it.
  const { client } = await sdkSession(t, quobeld, setup.env);
  const r = await call(client, 'explore_path', { path: dataFolder, depth: 3 });
  assert.equal(r.isError, false, r.content[0].text);
  assert.match(r.content[0].text, /\n {2}private\/ {2}/);
  assert.ok(!r.content[0].text.includes('person-stamp'), r.content[0].text);

  // Nothing but the key and the service's own list of closed folders, which lives beside it.
  assert.deepEqual(readdirSync(privateFolder).sort(), ['closed-folders.json', 'person-stamp.key']);
  assert.equal(readFileSync(stamp, 'utf8'), '0123456789abcdef');
  assert.equal(readFileSync(config, 'utf8'), configBefore);
});

// As the app starts the service: the configuration in the vault's ".quobel". The vault is read
// and searched as before, its ".quobel" never.
test('with the configuration in the vault, explore_path and find_vault_files leave it unopened', async (t) => {
  const setup = fileToolsSetup(t);
  const inVault = join(setup.vault, '.quobel');
  mkdirSync(inVault);
  writeFileSync(join(inVault, 'config.json'), readFileSync(join(setup.config, 'config.json')));
  writeFileSync(join(setup.vault, 'Notes', 'plan.json'), '{}');
  const { client } = await sdkSession(t, quobeld, { ...setup.env, TV_CONFIG_DIR: inVault });
  let r = await client.callTool({ name: 'explore_path', arguments: { path: setup.vault, depth: 3 } });
  assert.equal(r.isError, false, r.content[0].text);
  assert.match(r.content[0].text, /\n {2}\.quobel\/ {2}/);
  assert.match(r.content[0].text, /old\.md/);
  assert.ok(!r.content[0].text.includes('config.json'), r.content[0].text);
  r = await client.callTool({ name: 'find_vault_files', arguments: { name: '*.json' } });
  assert.deepEqual(
    [r.isError, r.content[0].text.split('\n')],
    [false, ['## 1 match(es) for `*.json`', '', 'Notes/plan.json  (2 bytes)']],
  );
  r = await client.callTool({ name: 'find_vault_files', arguments: { under: '.quobel' } });
  assert.equal(r.isError, true);
  assert.match(r.content[0].text, /^Refused: `.*\/\.quobel` is in the app's configuration folder/);
  r = await client.callTool({ name: 'parse_tslog', arguments: { file_path: join(inVault, 'config.json') } });
  assert.equal(r.isError, true);
  assert.match(r.content[0].text, /^Refused: `.*\/\.quobel\/config\.json` is in the app's configuration folder/);
});
