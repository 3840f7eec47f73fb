// The tools that work through the running service, through `quobeld mcp-server` beside a real
// `quobeld daemon` on one scratch vault: a demo identity with an ImageMagick fixture photo, a
// transcribed fixture recording, and a vault cloned from a bare git remote. Then the time-log
// and month tools, and the service tools once the service has stopped.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, renameSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { initialized, portedService, quiet, scratchSetup, waitFor } from './quobeld_session.mjs';

const quobeld = process.argv[2];
if (!quobeld) throw new Error('usage: service_tools_test.mjs <quobeld>');

const noDaemon = /^No Quobel daemon answered for this vault within 5 seconds\./;
const features = quiet;

function git(args, cwd) {
  const run = spawnSync(
    'git',
    ['-c', 'user.name=Tester', '-c', 'user.email=tester@example.org', '-c', 'init.defaultBranch=main', ...args],
    { cwd, encoding: 'utf8' },
  );
  assert.equal(run.status, 0, run.stderr);
  return run.stdout;
}

const textOf = (r, i = 0) => r.content[i].text;

// The scratch vault, cloned from a bare remote, with its fixtures; `push` sets vault_sync_push.
function serviceVault(t) {
  const configFor = (root, push) => ({
    identities: [
      {
        id: 'demo',
        display_name: 'Demo',
        created_at: '2024-01-01T00:00:00+00:00',
        demo_dataset_root: join(root, 'demo'),
      },
    ],
    active_identity_id: 'demo',
    features,
    vault_sync_commit: true,
    vault_sync_push: push,
  });
  const setup = scratchSetup(t, (root) => configFor(root, true));
  const { root, vault } = setup;
  // The temporary folder is one of the app's places: the scratch home must not lie inside it.
  mkdirSync(join(root, 'tmp'));
  mkdirSync(join(setup.env.HOME, 'Documents'), { recursive: true });
  setup.env = { ...setup.env, TMPDIR: join(root, 'tmp') };
  delete setup.env.SPDLOG_LEVEL;

  git(['init', '-q', '--bare', join(root, 'remote.git')], root);
  git(['clone', '-q', join(root, 'remote.git'), vault], root);
  mkdirSync(join(vault, 'Notes'), { recursive: true });
  writeFileSync(join(vault, 'Notes', 'a.md'), '# A\n');
  writeFileSync(join(vault, 'Notes', 'b.md'), '# B\n');
  git(['add', '-A'], vault);
  git(['commit', '-qm', 'start'], vault);
  git(['push', '-q', 'origin', 'HEAD:main'], vault);

  // The demo library's one photo and its note, as the photo routes find them.
  const demo = join(root, 'demo', 'generate', 'photos');
  mkdirSync(join(demo, 'manifests'), { recursive: true });
  mkdirSync(join(demo, 'library', 'demo', 'summer'), { recursive: true });
  writeFileSync(
    join(demo, 'manifests', 'demo.yaml'),
    "- file: beach-01\n  era: summer\n  datetime: '2024-07-01 10:00'\n  location: {name: Bay, lat: 1.5, lon: 2}\n  camera: X\n",
  );
  const photo = join(demo, 'library', 'demo', 'summer', 'beach-01.jpg');
  const made = spawnSync('convert', [
    '-size',
    '240x80',
    'xc:white',
    '-fill',
    'black',
    '-draw',
    'rectangle 10,10 60,60',
    photo,
  ]);
  assert.equal(made.status, 0, String(made.stderr));
  const uuid = createHash('sha256').update('beach-01').digest('hex').slice(0, 32);
  const box = join(vault, 'Registry', 'demo', 'local', 'box');
  mkdirSync(join(box, 'photos'), { recursive: true });
  writeFileSync(
    join(box, 'photos', 'beach-01.md'),
    `---\nstatus: done\nmedia_type: photo\nidentity: demo\nphoto_uuid: ${uuid}\noriginal_filename: beach-01.jpg\ncaptured_at: 2024-07-01T10:00:00Z\n---\n`,
  );

  // A transcribed recording: its WAV in Media/ and its note in the library.
  const day = join(box, 'voice', '2026', '12', '18');
  mkdirSync(day, { recursive: true });
  mkdirSync(join(vault, 'Media'));
  writeFileSync(join(vault, 'Media', 'memo.wav'), 'RIFF....WAVEdone');
  writeFileSync(
    join(day, 'memo.md'),
    `---\nstatus: done\nvisual_status: not_applicable\naudio_status: done\nsource_file: ${join(vault, 'Media', 'memo.wav')}\n---\n\n## Transcription\n\nHello.\n`,
  );

  // Written whole and renamed into place, so the running service never reads half of it.
  const setPush = (push) => {
    const file = join(setup.config, 'config.json');
    const current = JSON.parse(readFileSync(file, 'utf8'));
    writeFileSync(`${file}.new`, JSON.stringify({ ...current, ...configFor(root, push) }));
    renameSync(`${file}.new`, file);
  };
  return { ...setup, photo, uuid, memo: join(day, 'memo.md'), setPush };
}

// `quobeld daemon` for the vault on a port of its own, once it serves the fixture photo and
// lists the recording. Answers the port and a way to stop it.
async function runningService(t, v) {
  const service = await portedService(
    t,
    quobeld,
    v.env,
    async (port) => {
      const photo = await fetch(`http://127.0.0.1:${port}/photos/${v.uuid}`).catch(() => null);
      return photo?.status === 200;
    },
    'service serving the fixture photo',
  );
  await waitFor(
    async () => {
      const listed = await (await fetch(`http://127.0.0.1:${service.port}/transcriptions`)).json();
      return listed.entries?.length > 0;
    },
    120,
    'indexed recording',
  );
  return service;
}

test('the service tools through a running service, then without it', async (t) => {
  const v = serviceVault(t);
  const service = await runningService(t, v);
  const s = await initialized(t, quobeld, v.env);

  // Photos: a failed photo costs only its own item; the fixture comes back byte for byte.
  let r = await s.call('attach_photos', { uuids: ['NOT-A-FIXTURE', v.uuid] });
  assert.equal(r.isError, false);
  assert.equal(r.content.length, 3, JSON.stringify(r));
  assert.match(
    textOf(r),
    /^Photo NOT-A-FIXTURE: ERROR — Daemon returned 404 Not Found for NOT-A-FIXTURE: Photo not found: /,
  );
  assert.equal(textOf(r, 1), `Photo ${v.uuid}:`);
  assert.equal(r.content[2].type, 'image');
  assert.equal(r.content[2].mimeType, 'image/jpeg');
  assert.deepEqual(Buffer.from(r.content[2].data, 'base64'), readFileSync(v.photo));

  r = await s.call('attach_photos', { uuids: Array(11).fill(v.uuid) });
  assert.deepEqual(r, {
    content: [{ type: 'text', text: 'attach_photos cap is 10 UUIDs per call (received 11)' }],
    isError: true,
  });

  // An identifier that would climb to another route stays one segment of the photo route.
  r = await s.call('attach_photo', { uuid: '../status' });
  assert.equal(r.isError, true);
  assert.match(textOf(r), /^Daemon returned 404 Not Found for \.\.\/status: /);

  r = await s.call('reveal_in_photos', { uuid: '0A1B2C3D-0000-4000-8000-00000000abcG' });
  assert.equal(r.isError, true);
  assert.match(textOf(r), /^Invalid UUID format: /);
  // Nothing of this system serves the desktop's action endpoint.
  const { error: reveal } = await s.call('reveal_in_photos', { uuid: '0A1B2C3D-0000-4000-8000-00000000abcd' });
  assert.equal(reveal.code, -32603);
  assert.match(
    reveal.message,
    /^App not reachable at http:\/\/127\.0\.0\.1:21580\/action: .* — is the Quobel app running\? Start it for this vault\.$/,
  );

  r = await s.call('rescan_photos');
  assert.equal(r.isError, false);
  assert.equal(
    textOf(r),
    'Asked the photo watcher to look now. This says a scan was STARTED, not that anything was found — check with ' +
      'search_ocr in a minute or two. Daemon: {"ok":true,"started":true}',
  );

  // The service's refusal keeps its words and is marked as a failure.
  r = await s.call('request_captions', { uuids: [] });
  assert.equal(r.isError, true);
  assert.deepEqual(JSON.parse(textOf(r)), { ok: false, reason: 'no_uuids' });

  // The app's views.
  r = await s.call('open_review', { paths: ['Notes/a.md', 'Notes/b.md'], title: 'Two notes' });
  assert.equal(r.isError, false, textOf(r));
  assert.match(textOf(r), /^The review view opens in the app on 2 file\(s\)\./);
  r = await s.call('open_review', { paths: [' '] });
  assert.deepEqual(r, {
    content: [{ type: 'text', text: 'Could not open the review view: no file to show' }],
    isError: true,
  });

  r = await s.call('open_transcription', { path: 'Media/memo.wav' });
  assert.equal(r.isError, false, textOf(r));
  assert.equal(textOf(r), `The app opens its transcription viewer on ${v.memo}.`);
  const { requests } = await (await fetch(`http://127.0.0.1:${service.port}/review/requests`)).json();
  assert.ok(
    requests.some((q) => q.kind === 'transcription' && q.files.includes(v.memo)),
    JSON.stringify(requests),
  );

  // The vault's sync: an outcome and the snapshot; the worker may still be starting (503).
  r = await waitFor(
    async () => {
      const answer = await s.call('vault_sync');
      return textOf(answer).startsWith('The app answered 503') ? null : answer;
    },
    120,
    'sync answer',
  );
  assert.equal(r.isError, false, textOf(r));
  const [outcome, snapshot] = textOf(r).split('\n\n');
  assert.match(outcome, /^Synced: this vault and the remote are at the same commit; \d+ file\(s\) left uncommitted\.$/);
  assert.equal(JSON.parse(snapshot).push_enabled, true);
  assert.match(snapshot, /^\{\n {2}"commit_enabled": true,\n/);
  assert.equal(git(['log', '-1', '--format=%an', 'main'], join(v.root, 'remote.git')).trim(), 'quobel daemon');

  v.setPush(false);
  r = await s.call('vault_sync');
  assert.equal(r.isError, true);
  assert.match(
    textOf(r),
    /^The app does not pull or push this vault \(vault_sync_push is off\), so nothing was synced\./,
  );
  assert.equal(JSON.parse(textOf(r).split('\n\n')[1]).push_enabled, false);

  await service.stop();
  r = await s.call('attach_photo', { uuid: v.uuid });
  assert.equal(r.isError, true);
  assert.match(textOf(r), noDaemon);
  const { error: rescan } = await s.call('rescan_photos');
  assert.equal(rescan.code, -32603);
  assert.match(rescan.message, noDaemon);
  assert.equal((await s.close()).code, 0);
});

test('parse_tslog and month_timeline', async (t) => {
  const v = serviceVault(t);
  const log = join(v.vault, 'Notes', 'work.ts');
  writeFileSync(log, 'start 2024-01-15 09:00\n10:30, first day\nstart 2024-01-16 09:00\n09:45, second day\n');
  const service = await runningService(t, v);
  const s = await initialized(t, quobeld, v.env);

  let r = await s.call('parse_tslog', { file_path: log, timezone: 'UTC' });
  assert.equal(r.isError, false, textOf(r));
  const lines = textOf(r).split('\n');
  assert.equal(lines[0], `## Parse Result: ${log}`);
  assert.match(lines[1], /^Status: OK \| Entries: 2 \| Sessions: 2 \| Errors: 0$/);
  const summary = lines.indexOf('### Per-Day Summary');
  assert.deepEqual(lines.slice(summary + 1, summary + 4), [
    '  2024-01-15: 1.50h tracked, 1.50h rounded',
    '  2024-01-16: 0.75h tracked, 0.75h rounded',
    '',
  ]);
  assert.equal(
    JSON.parse(
      textOf(r)
        .split('```json\n')[1]
        .replace(/\n```$/, ''),
    ).length,
    2,
  );

  const missing = join(v.vault, 'Notes', 'missing.ts');
  const { error } = await s.call('parse_tslog', { file_path: missing });
  assert.equal(error.code, -32603);
  assert.ok(error.message.startsWith(`Failed to read file '${missing}': `), error.message);

  const privateLog = join(v.env.HOME, 'Documents', 'work.ts');
  writeFileSync(privateLog, 'start 2024-01-15 09:00\n10:30, secret\n');
  r = await s.call('parse_tslog', { file_path: privateLog });
  assert.equal(r.isError, true);
  assert.match(textOf(r), /^Refused: `.*Documents\/work\.ts` is one of the person's private folders/);
  // A link in the vault does not carry the read into the private folder.
  const link = join(v.vault, 'Notes', 'linked.ts');
  symlinkSync(privateLog, link);
  r = await s.call('parse_tslog', { file_path: link });
  assert.equal(r.isError, true);
  assert.match(textOf(r), /^Refused: `.*Notes\/linked\.ts` is one of the person's private folders/);

  // The month of the fixture photo: keys in the record's order, at every level.
  r = await s.call('month_timeline', { month: ' 2024-07 ' });
  assert.equal(r.isError, false, textOf(r));
  assert.match(textOf(r), /^\{\n {2}"month": "2024-07",\n {2}"days": \[\n/);
  const month = JSON.parse(textOf(r));
  assert.deepEqual(Object.keys(month), ['month', 'days', 'empty_days', 'sources_this_month', 'not_connected']);
  assert.deepEqual(Object.keys(month.days[0]), [
    'date',
    'weekday',
    'photos',
    'videos',
    'voice_memos',
    'work_log',
    'breadcrumbs',
    'places',
    'first',
    'last',
    'hours',
    'gaps',
  ]);
  assert.equal(month.days[0].photos, 1);
  r = await s.call('month_timeline', { month: ' 2026-05 ' });
  assert.equal(r.isError, false, textOf(r));
  assert.equal(JSON.parse(textOf(r)).empty_days.length, 31);
  r = await s.call('month_timeline', { month: 'May 2026' });
  assert.deepEqual(r, { content: [{ type: 'text', text: 'not a month: May 2026 (YYYY-MM)' }], isError: true });

  await service.stop();
  assert.equal((await s.close()).code, 0);
});
