// The agent session commands through the page bridge (see sessions_test.sh).
// Usage: node sessions.mjs stand-in <app log> <own session's start> | stopped <app log> | real <vault>
import assert from 'node:assert/strict';
import { readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openScreens, standInRequests, until } from '../screens.mjs';

const [mode, place, spawned] = process.argv.slice(2);
const household = { books: 'household', period: '2026-05' };
const noAnswer = { ok: false, empty: "Couldn't ask the daemon what's running, so this list is not an answer." };
const idle = 'Nothing running just now — nothing is waiting on one.';
// The app log's lines under the tag "sessions" (the vault's name follows the tag) that hold `words`.
const linesOf = (words) =>
  readFileSync(place, 'utf8')
    .split('\n')
    .filter((l) => /\[sessions( @ [^\]]*)?\] /.test(l) && l.includes(`] ${words}`));

// The stand-in's answer to GET /dreamer/sessions from now on: one of the named replies.
const answerSessions = (name) => {
  const named = JSON.parse(readFileSync(process.env.DREAMER_SESSIONS_NAMED, 'utf8'));
  const file = process.env.DREAMER_SESSIONS_REPLY;
  writeFileSync(`${file}.new`, JSON.stringify({ status: 200, body: named[name] }));
  renameSync(`${file}.new`, file);
};

const s = await openScreens();
try {
  const shown = [];
  if (mode === 'stand-in') {
    const screen = await s.invoke('sessions_screen', {});
    s.save('sessions-screen', screen);
    const v = screen.value;
    assert.deepEqual(Object.keys(v), ['empty', 'now', 'ok', 'rows']);
    assert.equal(v.ok, true);
    assert.equal(v.empty, 'Nothing is running right now.');
    const row = (name, title, detail, spawnedAt, activity, state, badge, why) => ({
      activity,
      badge_key: badge,
      detail,
      name,
      spawned_at: spawnedAt,
      state,
      title,
      why,
    });
    assert.deepEqual(v.rows, [
      row(
        'qbl-studio-1',
        "It hasn't said which period yet",
        'studio · started at an unknown time',
        null,
        null,
        'working',
        null,
        null,
      ),
      row(
        'qbl-own-7',
        'A session you started',
        `${Math.floor((v.now - Number(spawned)) / 60)} min ago`,
        Number(spawned),
        null,
        'working',
        null,
        null,
      ),
      row(
        'qbl-period-close-household-2026-05',
        '2026-05',
        'period-close · started at an unknown time',
        null,
        null,
        'signed_out',
        'badge_needs_sign_in',
        'Please run /login',
      ),
      row(
        'qbl-money-round-2026-03',
        '2026-03',
        'money-round · started at an unknown time',
        null,
        ' Reading March ',
        'parked',
        'badge_waiting_capacity',
        'Usage limit reached',
      ),
    ]);
    for (const r of v.rows) {
      const badge = r.badge_key ? ` (${r.badge_key}: ${r.why})` : '';
      const activity = r.activity ? ` · activity "${r.activity}"` : '';
      shown.push([
        `sessions_screen → ${r.name}`,
        { value: `${r.title} — ${r.detail} — ${r.state}${badge}${activity}` },
      ]);
    }

    // The same counts again write no second summary line; a refusal gives the no-answer object
    // and no line at all.
    assert.deepEqual((await s.invoke('sessions_screen', {})).value.rows, v.rows);
    answerSessions('refused');
    const refused = await s.invoke('sessions_screen', {});
    assert.deepEqual(refused, { value: noAnswer });
    shown.push(['sessions_screen, the service refusing', refused]);
    assert.equal(linesOf('running=4 parked=1 signed_out=1').length, 1);
    assert.deepEqual(linesOf('could not ask the daemon'), []);

    // Two live sessions and a vault no service has indexed: the run has no activity of its own.
    answerSessions('two');
    const live = await s.invoke('run_liveness', household);
    assert.deepEqual(live, {
      value: { line: 'Got it — going back in now.', stopped: false, working: true, sessions_known: true },
    });
    shown.push(['run_liveness, two sessions', live]);
    const missing = await s.invoke('run_liveness', { books: 'household' });
    assert.deepEqual(missing, {
      error: 'invalid args `period` for command `run_liveness`: command run_liveness missing required key period',
    });

    const starts = [];
    for (let i = 0; i < 3; i++) starts.push(await s.invoke('session_start', {}));
    assert.deepEqual(starts, [
      { value: 'qbl-own-7' },
      { error: 'could not read the config' },
      { error: 'Could not start a session' },
    ]);
    starts.forEach((r) => shown.push(['session_start', r]));

    // The sessions were asked for at least once per call (the money home asks too); each start
    // was posted once.
    const asked = standInRequests().filter((r) => r.path.startsWith('/dreamer/'));
    assert.ok(asked.filter((r) => r.method === 'GET' && r.path === '/dreamer/sessions').length >= 4);
    assert.deepEqual(
      asked.filter((r) => r.method === 'POST').map((r) => `${r.method} ${r.path} ${r.body}`),
      ['POST /dreamer/sessions/start {}', 'POST /dreamer/sessions/start {}', 'POST /dreamer/sessions/start {}'],
    );
  } else if (mode === 'stopped') {
    const screen = await s.invoke('sessions_screen', {});
    assert.deepEqual(screen, { value: noAnswer });
    s.save('sessions-screen-stopped', screen);
    shown.push(['sessions_screen, the service stopped', screen]);
    const lines = linesOf('could not ask the daemon: ');
    assert.equal(lines.length, 1, lines.join('\n'));
    assert.match(lines[0], /could not ask the daemon: the service is not answering$/);
    shown.push(['Quobel.log', { value: lines[0].replace(/^.*\] /, '') }]);
    const live = await s.invoke('run_liveness', household);
    assert.deepEqual(live, { value: { line: idle, stopped: false, working: false, sessions_known: false } });
    shown.push(['run_liveness, the service stopped', live]);
    const start = await s.invoke('session_start', {});
    // The person reads words; the address is the log's.
    assert.equal(start.error, 'the service is not answering');
    const logged = readFileSync(place, 'utf8')
      .split('\n')
      .filter((l) => /\[service( @ [^\]]*)?\] POST http:\/\/127\.0\.0\.1:\d+\/dreamer\/sessions\/start: /.test(l));
    assert.equal(logged.length, 1, readFileSync(place, 'utf8'));
    shown.push(['session_start, the service stopped', start]);
  } else if (mode === 'real') {
    // The service indexes the fixture after it starts: wait for the run row.
    await until('the indexed run', async () => (await s.invoke('letter', household)).value?.status === 'review', 120);
    const screen = await s.invoke('sessions_screen', {});
    s.save('sessions-screen-real', screen);
    assert.equal(screen.value.ok, true, JSON.stringify(screen));
    assert.deepEqual(screen.value.rows, []);
    assert.equal(screen.value.empty, 'Nothing is running right now.');
    shown.push(['sessions_screen', screen]);
    const quiet = await s.invoke('run_liveness', household);
    assert.deepEqual(quiet, { value: { line: idle, stopped: false, working: false, sessions_known: true } });
    shown.push(['run_liveness, status review', quiet]);

    // The run says it is running, but no session works on it: it stopped.
    const run = join(place, 'Notes/bookkeeping/household/2026-05/run.md');
    writeFileSync(run, readFileSync(run, 'utf8').replace('status: review', 'status: running'));
    await until(
      'the re-indexed run',
      async () => (await s.invoke('letter', household)).value?.status === 'running',
      120,
    );
    const stopped = await s.invoke('run_liveness', household);
    assert.deepEqual(stopped, {
      value: {
        line: 'It stopped. Nothing it had already found is lost.',
        stopped: true,
        working: false,
        sessions_known: true,
      },
    });
    shown.push(['run_liveness, status running', stopped]);

    // The person's own session: listed, and the run counts as worked on again.
    const started = await s.invoke('session_start', {});
    assert.match(started.value ?? '', /^qbl-yours-/, JSON.stringify(started));
    shown.push(['session_start', started]);
    const listed = await until('the own session listed', async () => {
      const r = (await s.invoke('sessions_screen', {})).value;
      return r.rows.length ? r : null;
    });
    s.save('sessions-screen-own', { value: listed });
    assert.deepEqual(
      listed.rows.map((r) => [r.name, r.title, r.state, r.badge_key]),
      [[started.value, 'A session you started', 'working', null]],
    );
    shown.push([
      `sessions_screen → ${listed.rows[0].name}`,
      { value: `${listed.rows[0].title} — ${listed.rows[0].detail}` },
    ]);
    const working = await s.invoke('run_liveness', household);
    assert.deepEqual(working, {
      value: { line: 'Writing the letter to Ledger & Co', stopped: false, working: true, sessions_known: true },
    });
    shown.push(['run_liveness, own session live', working]);
  } else {
    throw new Error(`unknown mode ${mode}`);
  }
  await s.showReplies(`The agent session commands (${mode})`, shown);
  await s.shot(`sessions-${mode}`);
} finally {
  await s.close();
}
