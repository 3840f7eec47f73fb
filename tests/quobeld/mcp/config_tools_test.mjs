// The configuration, identity, source and language tools and the log tool of the real
// `quobeld mcp-server`, on a scratch configuration, vault and log folder: each case is one call
// and what it must answer, and what the file and the Registry folder hold afterwards.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { initialized, scratchSetup } from './quobeld_session.mjs';

const quobeld = process.argv[2];
if (!quobeld) throw new Error('usage: config_tools_test.mjs <quobeld>');

const text = (r) => {
  assert.equal(r.content.length, 1);
  return r.content[0].text;
};
const configFile = (setup) => join(setup.config, 'config.json');
const stored = (setup) => JSON.parse(readFileSync(configFile(setup), 'utf8'));

// Runs `cases` in order on one server: each a call and a check of its answer (`r`: the result,
// or { error } for a protocol error), with the setup to look at files.
async function runCases(t, setup, cases) {
  const s = await initialized(t, quobeld, setup.env);
  for (const [name, tool, args, check] of cases) {
    const r = await s.call(tool, args);
    try {
      check(r, setup);
    } catch (e) {
      e.message = `${name}: ${e.message}\nanswer: ${JSON.stringify(r)}`;
      throw e;
    }
  }
  assert.equal((await s.close()).code, 0);
}

const ok = (expected) => (r) => {
  assert.equal(r.isError, false);
  if (expected instanceof RegExp) assert.match(text(r), expected);
  else if (expected !== undefined) assert.equal(text(r), expected);
};
const refused = (expected) => (r) => {
  assert.equal(r.isError, true);
  if (expected instanceof RegExp) assert.match(text(r), expected);
  else assert.equal(text(r), expected);
};

test('get_config: a missing file, then secrets redacted and keys sorted', async (t) => {
  const setup = scratchSetup(t, {
    current_account_token: 'tok-123',
    cloud_sources: [
      {
        id: 'icloud-1',
        identity_id: 'me',
        provider: 'icloud',
        label: 'L',
        auth_token: 'auth-456',
        known_tokens: ['old-789'],
        created_at: 't',
        last_seen: 't',
      },
    ],
    zz_unknown: { nested_secret: 's-000' },
  });
  const saved = readFileSync(configFile(setup));
  rmSync(configFile(setup));
  await runCases(t, setup, [
    ['missing file', 'get_config', {}, refused(`Config file not found at: ${configFile(setup)}`)],
  ]);
  writeFileSync(configFile(setup), saved);
  await runCases(t, setup, [
    [
      'redacted and sorted',
      'get_config',
      {},
      (r) => {
        ok()(r);
        const head = `## App Config\nPath: ${configFile(setup)}\n\n\`\`\`json\n`;
        assert.ok(text(r).startsWith(head));
        const json = text(r).slice(head.length, -'\n```'.length);
        for (const secret of ['tok-123', 'auth-456', 'old-789', 's-000']) assert.ok(!json.includes(secret), secret);
        const shown = JSON.parse(json);
        assert.equal(shown.current_account_token, '[redacted]');
        assert.equal(shown.cloud_sources[0].auth_token, '[redacted]');
        assert.equal(shown.cloud_sources[0].known_tokens, '[redacted]');
        assert.equal(shown.zz_unknown.nested_secret, '[redacted]');
        const keys = Object.keys(shown);
        assert.deepEqual(keys, [...keys].sort());
        assert.deepEqual(Object.keys(shown.cloud_sources[0]), [...Object.keys(shown.cloud_sources[0])].sort());
      },
    ],
  ]);
});

test('update_config: merge, refusals that leave the file as it was, and unsetting', async (t) => {
  const setup = scratchSetup(t, {
    active_identity_id: 'me',
    identities: [{ id: 'me', display_name: 'Me', created_at: '2026-01-01T00:00:00+00:00' }],
  });
  const unchanged = (check) => (r, s) => {
    const before = readFileSync(configFile(s));
    check(r);
    assert.deepEqual(readFileSync(configFile(s)), before);
  };
  let before;
  await runCases(t, setup, [
    ['updates [1]', 'update_config', { updates: [1] }, unchanged(refused('updates must be a JSON object'))],
    ['updates "x"', 'update_config', { updates: 'x' }, unchanged(refused('updates must be a JSON object'))],
    ['snapshot', 'get_config', {}, (_r, s) => (before = readFileSync(configFile(s)))],
    [
      'identities "x"',
      'update_config',
      { updates: { identities: 'x' } },
      (r, s) => {
        assert.equal(r.error.code, -32603);
        assert.match(r.error.message, /^Invalid config after merge: /);
        assert.deepEqual(readFileSync(configFile(s)), before);
      },
    ],
    [
      'vlm_provider dropped',
      'update_config',
      { updates: { whisper_model: 'large-v3-turbo', vlm_provider: 'ollama' } },
      (r, s) => {
        ok('Config updated successfully. Use get_config to verify.')(r);
        const config = stored(s);
        assert.equal(config.whisper_model, 'large-v3-turbo');
        assert.ok(!('vlm_provider' in config));
      },
    ],
    [
      'account keys',
      'update_config',
      { updates: { current_account_id: 'x' } },
      unchanged(refused(/^Refused: the app's sign-in keeps `current_account_id`, which no tool may set\./)),
    ],
    [
      'active_identity_id null',
      'update_config',
      { updates: { active_identity_id: null } },
      (r, s) => {
        ok()(r);
        assert.ok(stored(s).active_identity_id == null);
      },
    ],
  ]);
});

test('identities and cloud sources: first identity, ids, one folder, reused numbers', async (t) => {
  const setup = scratchSetup(t);
  let folder;
  await runCases(t, setup, [
    [
      'none yet',
      'list_identities',
      {},
      ok('## Identities\n\nNo identities configured. Use `create_identity` to create one.\n'),
    ],
    [
      'first with set_active false',
      'create_identity',
      { id: 'ana', display_name: 'Ana', set_active: false },
      (r, s) => {
        ok("Created identity 'Ana' (ana) — set as active")(r);
        const config = stored(s);
        assert.equal(config.active_identity_id, 'ana');
        assert.equal(config.identities[0].is_default, true);
        assert.match(
          config.identities[0].created_at,
          /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00$/,
        );
      },
    ],
    ['a bad id', 'create_identity', { id: '../up', display_name: 'Up' }, refused(/^The identity id '\.\.\/up' cannot/)],
    [
      'icloud-1',
      'add_cloud_source',
      { identity_id: 'ana', provider: 'icloud', label: 'iCloud Photos', content_types: ['photos', 'voice'] },
      (r, s) => {
        ok(/^Added cloud source 'iCloud Photos' \(icloud-1\) to identity 'ana'\nRegistry path: (.*)$/)(r);
        folder = text(r).split('Registry path: ')[1];
        assert.ok(folder.startsWith(s.vault) && folder.endsWith('/ana/cloud/icloud'), folder);
        assert.ok(statSync(folder).isDirectory());
      },
    ],
    [
      'icloud-2, same folder',
      'add_cloud_source',
      { identity_id: 'ana', provider: 'icloud', label: 'Second' },
      (r) => ok(`Added cloud source 'Second' (icloud-2) to identity 'ana'\nRegistry path: ${folder}`)(r),
    ],
    ['remove icloud-1', 'remove_cloud_source', { source_id: 'icloud-1' }, ok("Removed cloud source 'icloud-1'")],
    [
      'icloud-1 again',
      'add_cloud_source',
      { identity_id: 'ana', provider: 'icloud', label: 'Third' },
      (r, s) => {
        ok(`Added cloud source 'Third' (icloud-1) to identity 'ana'\nRegistry path: ${folder}`)(r);
        assert.deepEqual(
          stored(s).cloud_sources.map((c) => c.id),
          ['icloud-2', 'icloud-1'],
        );
      },
    ],
    [
      '../x provider',
      'add_cloud_source',
      { identity_id: 'ana', provider: '../x', label: 'X' },
      (r, s) => {
        refused(/^The provider '\.\.\/x' cannot be used as a folder name/)(r);
        assert.ok(!existsSync(join(folder, '..', '..', 'x')));
        assert.ok(!existsSync(join(folder, '..', '..', '..', 'x')));
        assert.equal(stored(s).cloud_sources.length, 2);
      },
    ],
    [
      'a second identity',
      'create_identity',
      { id: 'bo', display_name: 'Bo' },
      (r, s) => {
        ok("Created identity 'Bo' (bo)")(r);
        assert.equal(stored(s).active_identity_id, 'bo');
        assert.equal(stored(s).identities[1].is_default, false);
      },
    ],
    [
      'listed',
      'list_identities',
      {},
      (r, s) => {
        const [ana, bo] = stored(s).identities;
        ok(
          '## Identities\n\n' +
            `### Ana (ana)\nCreated: ${ana.created_at}\n\n**Cloud Sources:**\n` +
            '- Second (icloud-2) — icloud | tokens: 0 historical\n- Third (icloud-1) — icloud | tokens: 0 historical\n\n' +
            `### Bo (bo) ✦ ACTIVE\nCreated: ${bo.created_at}\n\n`,
        )(r);
      },
    ],
  ]);
});

test('device sources: slugs and folders, and an unattended round refused', async (t) => {
  const setup = scratchSetup(t, { identities: [{ id: 'ana', display_name: 'Ana', created_at: 't' }] });
  await runCases(t, setup, [
    [
      'Backup Disk 2!',
      'add_device_source',
      {
        identity_id: 'ana',
        device_name: 'Backup Disk 2!',
        label: 'Backup',
        partitions: [{ name: 'Main', mount_point: '/media/ana/Backup' }, { name: 'Photos Backup' }],
      },
      (r, s) => {
        ok(/^Added device source 'Backup' \(backup-disk-2-1\) to identity 'ana'\nRegistry paths:\n/)(r);
        const paths = text(r).split('\n').slice(2);
        assert.equal(paths.length, 2);
        for (const [line, partition] of paths.map((line, i) => [line, ['main', 'photos-backup'][i]])) {
          assert.ok(
            line.startsWith(`  - ${s.vault}/`) && line.endsWith(`/ana/devices/backup-disk-2/${partition}`),
            line,
          );
          assert.ok(statSync(line.slice(4)).isDirectory(), line);
        }
        const source = stored(s).device_sources[0];
        assert.equal(source.device_name, 'backup-disk-2');
        assert.deepEqual(
          source.partitions.map((p) => p.name),
          ['main', 'photos-backup'],
        );
      },
    ],
    [
      'no partitions',
      'add_device_source',
      { identity_id: 'ana', device_name: 'USB', label: 'Stick', partitions: [] },
      ok("Added device source 'Stick' (usb-1) to identity 'ana'\nRegistry paths:\n"),
    ],
    ['unknown removal', 'remove_device_source', { source_id: 'nope' }, refused("Device source 'nope' not found")],
  ]);

  const unattended = scratchSetup(t, { identities: [{ id: 'ana', display_name: 'Ana', created_at: 't' }] });
  unattended.env.TV_UNATTENDED_SESSION = '1';
  const before = readFileSync(configFile(unattended));
  await runCases(t, unattended, [
    [
      'device source',
      'add_device_source',
      { identity_id: 'ana', device_name: 'Disk', label: 'D', partitions: [{ name: 'main' }] },
      refused(
        "Refused: this session runs with nobody watching, and adding a source is the person's decision. " +
          'Ask them with a question card instead.',
      ),
    ],
    [
      'tavrin_path',
      'update_config',
      { updates: { tavrin_path: '/elsewhere' } },
      refused(/^Refused: this session runs with nobody watching, and only the person may change `tavrin_path`:/),
    ],
    ['a setting of its own', 'get_config', {}, ok()],
  ]);
  assert.deepEqual(readFileSync(configFile(unattended)), before);
});

test('set_language: trimmed, folded, repeats dropped; a bad country refused', async (t) => {
  const setup = scratchSetup(t);
  await runCases(t, setup, [
    [
      'sv|FI,SE',
      'set_language',
      { language: ' SV ', countries: [' fi ', 'FI', 'se'] },
      (r, s) => {
        ok('Language set to sv|FI,SE. The app picks it up within a few seconds.')(r);
        assert.equal(stored(s).locale, 'sv|FI,SE');
      },
    ],
    [
      'FIN',
      'set_language',
      { language: 'fi', countries: ['FIN'] },
      (r, s) => {
        refused("'FIN' is not a country code. Use two letters, like FI or SE.")(r);
        assert.equal(stored(s).locale, 'sv|FI,SE');
      },
    ],
  ]);
});

test('read_app_logs: a log with a byte-order mark, then both logs missing', async (t) => {
  const setup = scratchSetup(t);
  delete setup.env.TAVRIN_APP_NAME;
  const logs = join(setup.env.XDG_DATA_HOME, 'Quobel', 'Logs');
  mkdirSync(logs, { recursive: true });
  const lines = Array.from({ length: 10 }, (_, i) => `line ${i + 1}`);
  writeFileSync(join(logs, 'Quobel.log'), '\uFEFF' + lines.join('\n') + '\n');
  await runCases(t, setup, [
    [
      'ten lines',
      'read_app_logs',
      { lines: 100 },
      ok(
        `## App log (last 10 of 10 lines)\nPath: ${join(logs, 'Quobel.log')}\n\n${lines.join('\n')}\n\n` +
          `## Daemon log\nPath: ${join(logs, 'daemon.log')}\n\n(no file at this path — not the same as an empty log)`,
      ),
    ],
  ]);
  rmSync(join(logs, 'Quobel.log'));
  await runCases(t, setup, [
    [
      'both missing',
      'read_app_logs',
      {},
      (r) => {
        assert.equal(r.isError, true);
        assert.match(text(r), /^## App log\nPath: .*Quobel\.log\n\n\(no file at this path/);
      },
    ],
  ]);
});
