// The round tools through `quobeld mcp-server`: starting a round and sending it a note through a
// real `quobeld daemon` (the stand-in session agent as `claude`, real tmux on a server private to
// the test), listing the rounds that run, setting and cancelling wake-ups; then the replies the
// real service does not give, from the scripted stand-in service on the same port file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, linkSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { initialized, portedService, quiet, scratchSetup, sdkSession, waitFor } from './quobeld_session.mjs';
import { installStandIn } from '../../common/stand_in.mjs';

const quobeld = process.argv[2];
if (!quobeld) throw new Error('usage: round_tools_test.mjs <quobeld>');
const fakes = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'common', 'fakes');

const features = quiet;
const textOf = (r) => r.content[0].text;
const noDaemon = /^No Quobel daemon answered for this vault within 5 seconds\./;

// The tag round session names carry for the vault folder: FNV-1a 64 folded to 32 bits.
function vaultTag(path) {
  let h = 0xcbf29ce484222325n;
  for (const b of Buffer.from(path)) h = ((h ^ BigInt(b)) * 0x100000001b3n) & 0xffffffffffffffffn;
  return 'v' + (((h >> 32n) ^ h) & 0xffffffffn).toString(16).padStart(8, '0');
}

// A vault whose person gave consent (unless `consent` is false), the stand-in agent as `claude`
// and a private tmux server.
function roundsVault(t, { consent = true } = {}) {
  const setup = scratchSetup(t, {
    identities: [{ id: 'ana', display_name: 'Ana', created_at: '2024-01-01T00:00:00+00:00' }],
    active_identity_id: 'ana',
    features,
  });
  const { root, vault } = setup;
  for (const dir of ['tmp', 'tmux', 'bin', 'run', 'home']) mkdirSync(join(root, dir), { recursive: true, mode: 0o700 });
  mkdirSync(join(vault, '.quobel'));
  if (consent) writeFileSync(join(vault, '.quobel', 'browser-handover.json'), '{"acceptedAt": "2026-12-18T10:00:00Z"}');
  writeFileSync(join(root, 'home', '.claude.json'), '{"hasCompletedOnboarding": true}');
  // The stand-in's log lies in the test's folder, read-only inside a session, and is hard-linked
  // into every kind's engine cache, where a stand-in that cannot write the test's copy writes the
  // same name (as tests/common/engine_logs.sh does for the shell tests).
  const engineLogs = join(root, 'logs');
  mkdirSync(engineLogs, { recursive: true, mode: 0o700 });
  writeFileSync(join(engineLogs, 'agent.jsonl'), '');
  for (const kind of ['round', 'attended', 'steps', 'check']) {
    const cache = join(root, 'xdg-data', 'Quobel', 'engines', 'cache', kind);
    mkdirSync(cache, { recursive: true, mode: 0o700 });
    linkSync(join(engineLogs, 'agent.jsonl'), join(cache, 'agent.jsonl'));
  }
  // A round writes only its own space, where its engine cache lies: its lines are copied here as
  // they come (tests/common/space_log_mirror.py).
  const mirror = spawn(
    '/usr/bin/python3',
    [join(fakes, '..', 'space_log_mirror.py'), join(root, 'xdg-data', 'Quobel', 'round-layers'), engineLogs],
    { stdio: 'ignore' },
  );
  setup.atEnd.push(() => mirror.kill());
  installStandIn(join(fakes, 'fake_session_agent.py'), join(root, 'bin', 'claude'));
  const socket = `qbl-round-tools-${process.pid}`;
  setup.env = {
    ...setup.env,
    PATH: `${join(root, 'bin')}:${process.env.PATH}`,
    TMPDIR: join(root, 'tmp'),
    TMUX_TMPDIR: join(root, 'tmux'),
    XDG_RUNTIME_DIR: join(root, 'run'),
    QUOBEL_TMUX_SOCKET: socket,
    FAKE_AGENT_LOG: join(engineLogs, 'agent.jsonl'),
  };
  delete setup.env.TMUX;
  const tmux = (...args) => spawnSync('tmux', ['-L', socket, ...args], { env: setup.env, encoding: 'utf8' });
  setup.atEnd.push(() => tmux('kill-server'));
  const sessions = () => (tmux('list-sessions', '-F', '#{session_name}').stdout || '').split('\n').filter(Boolean);
  const agentLog = () =>
    existsSync(setup.env.FAKE_AGENT_LOG)
      ? readFileSync(setup.env.FAKE_AGENT_LOG, 'utf8')
          .split('\n')
          .filter(Boolean)
          .map((l) => JSON.parse(l))
      : [];
  return { ...setup, tag: vaultTag(vault), tmux, sessions, agentLog };
}

// `quobeld daemon --port 0` on the vault, once its port file names a port that answers.
function runningService(t, v) {
  return portedService(
    t,
    quobeld,
    v.env,
    async (port) => {
      const status = await fetch(`http://127.0.0.1:${port}/status`).catch(() => null);
      return status?.ok === true;
    },
    'running service',
  );
}

test('rounds started, told and listed through the real service; wake-ups set and cancelled', async (t) => {
  const v = roundsVault(t);
  const service = await runningService(t, v);
  const s = await initialized(t, quobeld, v.env);
  const prefix = `qbl-dreamer-narrative-${v.tag}-`;

  let r = await s.call('round_status', {});
  assert.deepEqual(r, { content: [{ type: 'text', text: 'No rounds are running in this vault.' }], isError: false });

  // No arguments: a narrative round, and the service's own words as the answer.
  r = await s.call('trigger_dreamer', {});
  assert.deepEqual(r, { content: [{ type: 'text', text: 'Started a new narrative round.' }], isError: false });
  const round = v.sessions().find((name) => name.startsWith(prefix));
  assert.ok(round, JSON.stringify(v.sessions()));

  // Its line, read from its name: the scope, the local start and the session.
  const started = new Date(Number(round.slice(prefix.length)) * 1000);
  const pad = (n) => String(n).padStart(2, '0');
  const local =
    `${started.getFullYear()}-${pad(started.getMonth() + 1)}-${pad(started.getDate())} ` +
    `${pad(started.getHours())}:${pad(started.getMinutes())}`;
  r = await s.call('round_status', {});
  assert.equal(textOf(r), `1 round(s) running:\n- narrative · no map or period · started ${local} (${round})`);

  // A note reaches the running round.
  r = await s.call('send_dreamer_message', { text: 'Look at the March statement', cadence: 'narrative' });
  assert.deepEqual(r, {
    content: [{ type: 'text', text: `Sent note to the running session. Daemon: {"ok":true,"session":"${round}"}` }],
    isError: false,
  });
  await waitFor(
    () =>
      v
        .agentLog()
        .some((e) => e.submitted === '[Note from an agent round, not from the user] Look at the March statement'),
    60,
    'the note in the agent',
  );

  // A round that signalled its end shows as finishing.
  const sentinel = v.agentLog().find((e) => e.argv)?.env?.TV_COMPLETION_SENTINEL;
  assert.ok(sentinel?.endsWith(`/${round}/done`), JSON.stringify(v.agentLog()[0]));
  writeFileSync(sentinel, '');
  r = await s.call('round_status', {});
  assert.equal(
    textOf(r),
    `1 round(s) running:\n- narrative · no map or period · started ${local}, finishing (${round})`,
  );
  rmSync(sentinel);
  v.tmux('kill-session', '-t', `=${round}`);

  // A round of either prefix counts; a session of anything else does not.
  const rounds = [`qbl-dreamer-weekly-${v.tag}-1767225600`, `tv-dreamer-monthly-2026-05-${v.tag}-1767312000`];
  for (const name of [...rounds, 'scratch-shell'])
    assert.equal(v.tmux('new-session', '-d', '-s', name, 'sleep 600').status, 0);
  r = await s.call('round_status', {});
  const lines = textOf(r).split('\n');
  assert.equal(lines[0], '2 round(s) running:', textOf(r));
  assert.deepEqual(
    lines
      .slice(1)
      .map((l) => l.replace(/ · started .+? \(/, ' ('))
      .sort(),
    [`- monthly · period 2026-05 (${rounds[1]})`, `- weekly · no map or period (${rounds[0]})`],
  );
  for (const name of [...rounds, 'scratch-shell']) v.tmux('kill-session', '-t', `=${name}`);
  r = await s.call('round_status', {});
  assert.equal(textOf(r), 'No rounds are running in this vault.');

  // Wake-ups: a date alone wakes at 09:00; the answers are pretty JSON of the stored record.
  r = await s.call('schedule_round', { at: '2026-11-02', instruction: 'Check the rent came in.' });
  assert.equal(r.isError, false, textOf(r));
  assert.match(textOf(r), /^\{\n {2}"scheduled": \{\n {4}"at": "2026-11-02T09:00",\n/);
  const scheduled = JSON.parse(textOf(r)).scheduled;
  assert.equal(scheduled.cadence, 'money-round');
  assert.equal(scheduled.instruction, 'Check the rent came in.');
  assert.ok(!('map' in scheduled) && !('last_fired' in scheduled), textOf(r));
  r = await s.call('schedule_round', { action: ' list ' });
  assert.deepEqual(JSON.parse(textOf(r)), { wakeups: [scheduled] });

  const refusals = [
    [{ action: 'List' }, '`action: List` is add, list or cancel'],
    [{ action: 'cancel', id: '   ' }, "`cancel` needs the wake-up's `id` (from `action: list`)"],
    [{ instruction: 'no time' }, '`at` is the local time to wake up, e.g. 2026-11-02T09:00'],
  ];
  for (const [args, message] of refusals)
    assert.deepEqual((await s.call('schedule_round', args)).error, { code: -32602, message }, JSON.stringify(args));
  // The store's own refusal passes as it is.
  const { error: badTime } = await s.call('schedule_round', { at: 'tomorrow', instruction: 'x' });
  assert.equal(badTime.code, -32602);

  r = await s.call('schedule_round', { action: 'cancel', id: ` ${scheduled.id} ` });
  assert.deepEqual(JSON.parse(textOf(r)), { cancelled: scheduled });
  r = await s.call('schedule_round', { action: 'list' });
  assert.equal(textOf(r), '{\n  "wakeups": []\n}');
  const { error: again } = await s.call('schedule_round', { action: 'cancel', id: scheduled.id });
  assert.equal(again.code, -32602);

  await service.stop();
  assert.equal((await s.close()).code, 0);
});

test('the replies the real service does not give, from the stand-in service', async (t) => {
  const v = roundsVault(t);
  // The real service once, for where this vault's port file lies.
  const service = await runningService(t, v);
  const portFile = service.portFile;
  await service.stop();

  const record = join(v.root, 'requests.jsonl');
  const script = join(v.root, 'service.json');
  const okBody = '{"ok":  true ,"outcome":"started"}';
  writeFileSync(
    script,
    JSON.stringify({
      port_file: portFile,
      vault_path: v.vault,
      record,
      replies: {
        'POST /dreamer/trigger': [
          { text: okBody },
          { text: '{"ok":false}' },
          { text: '{"ok":"yes","error":"the round could not start"}' },
          { text: 'not json' },
          { status: 409, text: 'a round is starting' },
        ],
        'POST /dreamer/message': { text: '{"ok":false,"no_session":true}' },
      },
    }),
  );
  rmSync(portFile, { force: true });
  const fake = spawn('python3', [join(fakes, 'fake_quobel_service.py')], {
    env: { ...v.env, FAKE_SERVICE_SCRIPT: script },
    stdio: 'ignore',
  });
  t.after(() => fake.kill('SIGKILL'));
  await waitFor(() => existsSync(portFile), 60, 'stand-in port file');
  const s = await initialized(t, quobeld, v.env);
  const posted = () =>
    readFileSync(record, 'utf8')
      .split('\n')
      .filter(Boolean)
      .map((l) => JSON.parse(l))
      .filter((q) => q.method === 'POST')
      .map((q) => ({ path: q.path, body: JSON.parse(q.body) }));

  const cases = [
    // A blank note is no note, a padded map is trimmed; ok without message: the body as it came.
    [
      { note: ' \t ', map: '  rent  ' },
      { cadence: 'narrative', map: 'rent' },
      { text: `Triggered dreamer cadence 'narrative'. Daemon: ${okBody}`, isError: false },
    ],
    // A padded period is kept as given; not ok and no error: the body.
    [
      { cadence: 'period-close', period: ' 2026-05 ' },
      { cadence: 'period-close', period: ' 2026-05 ' },
      { text: '{"ok":false}', isError: true },
    ],
    [
      { cadence: '', note: ' Look at May ' },
      { cadence: '', note: 'Look at May' },
      { text: 'the round could not start', isError: true },
    ],
    [{ period: '' }, { cadence: 'narrative' }, { text: 'not json', isError: true }],
  ];
  for (const [args, body, answer] of cases) {
    const r = await s.call('trigger_dreamer', args);
    assert.deepEqual(
      r,
      { content: [{ type: 'text', text: answer.text }], isError: answer.isError },
      JSON.stringify(args),
    );
    assert.deepEqual(posted().at(-1), { path: '/dreamer/trigger', body }, JSON.stringify(args));
  }
  const { error: conflict } = await s.call('trigger_dreamer', { cadence: 'weekly' });
  assert.deepEqual(conflict, {
    code: -32603,
    message: 'Daemon returned 409 Conflict for /dreamer/trigger: a round is starting',
  });

  // An empty cadence is sent; a reply that says ok false is a failure, its body the reason when it
  // gives no error text.
  const r = await s.call('send_dreamer_message', { text: ' hi ', cadence: '', map: ' rent ' });
  assert.deepEqual(r, { content: [{ type: 'text', text: '{"ok":false,"no_session":true}' }], isError: true });
  assert.deepEqual(posted().at(-1), { path: '/dreamer/message', body: { text: ' hi ', cadence: '', map: 'rent' } });

  // No service: the port lookup's own words.
  fake.kill('SIGKILL');
  for (const [tool, args] of [
    ['trigger_dreamer', {}],
    ['send_dreamer_message', { text: 'x' }],
  ]) {
    const { error } = await s.call(tool, args);
    assert.equal(error.code, -32603);
    assert.match(error.message, noDaemon);
  }
  assert.equal((await s.close()).code, 0);
});

test("a note sent before the person agreed to rounds is refused with the service's reason", async (t) => {
  const v = roundsVault(t, { consent: false });
  const service = await runningService(t, v);
  const direct = await (
    await fetch(`http://127.0.0.1:${service.port}/dreamer/message`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ text: 'hello' }),
    })
  ).json();
  assert.equal(direct.ok, false);
  assert.equal(typeof direct.error, 'string');
  const { client } = await sdkSession(t, quobeld, v.env);
  const r = await client.callTool({ name: 'send_dreamer_message', arguments: { text: 'Look at the March statement' } });
  assert.deepEqual(r, { content: [{ type: 'text', text: direct.error }], isError: true });
  assert.deepEqual(v.sessions(), []);
  await service.stop();
});
