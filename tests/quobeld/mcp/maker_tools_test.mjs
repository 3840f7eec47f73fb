// The tools that send to the maker, through the real `quobeld mcp-server`: the problem report's
// preview and submission, the favour and the favour ask's switch. The installation's
// bug-report.json names the stand-in endpoint of tests/common/fakes, which checks every signature with
// the test key and records each request; the refused port is one nobody listens on.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';
import { initialized, scratchSetup } from './quobeld_session.mjs';

const quobeld = process.argv[2];
if (!quobeld) throw new Error('usage: maker_tools_test.mjs <quobeld>');
const fakes = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'common', 'fakes');
const key = '5eed5eed0123456789abcdef0123456789abcdef0123456789abcdefc0ffee00';

const text = (r) => {
  assert.equal(r.content.length, 1, JSON.stringify(r));
  return r.content[0].text;
};
const answerOf = (r) => {
  assert.equal(r.isError, false, JSON.stringify(r));
  return JSON.parse(text(r));
};

// A port that refuses connections: bound, then let go.
async function closedPort() {
  const probe = createServer();
  await new Promise((resolve) => probe.listen(0, '127.0.0.1', resolve));
  const { port } = probe.address();
  await new Promise((resolve) => probe.close(resolve));
  return port;
}

// The scratch installation, its stand-in endpoint and its settings.
async function makerSetup(t) {
  const setup = scratchSetup(t, { current_account_token: 'tok-secret-123' });
  mkdirSync(join(setup.vault, 'Registry'), { recursive: true });
  const script = join(setup.root, 'endpoint.json');
  const record = join(setup.root, 'requests.jsonl');
  const answer = (reply) => {
    writeFileSync(`${script}.new`, JSON.stringify({ key, record, answer: reply }));
    // Renamed into place: the stand-in reads the script again for every request.
    renameSync(`${script}.new`, script);
  };
  answer({ status: 201, body: '{"id":"r-77"}' });
  const child = spawn('python3', [join(fakes, 'fake_bug_report_endpoint.py'), script], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  t.after(() => child.kill());
  const port = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once('line', (line) => resolve(JSON.parse(line).port));
    child.on('exit', (code) => reject(new Error(`the stand-in endpoint ended (${code})`)));
  });
  const settings = join(setup.env.XDG_CONFIG_HOME, 'Quobel', 'bug-report.json');
  const settingsFor = (origin) => {
    mkdirSync(dirname(settings), { recursive: true });
    writeFileSync(settings, JSON.stringify({ endpoint: origin, signing_key: key }));
    chmodSync(settings, 0o600);
  };
  settingsFor(`http://127.0.0.1:${port}`);
  const requests = () =>
    existsSync(record)
      ? readFileSync(record, 'utf8')
          .split('\n')
          .filter(Boolean)
          .map((line) => JSON.parse(line))
      : [];
  return { setup, answer, settingsFor, requests, port };
}

const refusalFor = (askedBy) =>
  `Refused: submit_bug_report was called from dreamer context (asked_by=${askedBy}) without user_approved=true. ` +
  'Dreamer sessions must not autonomously submit bug reports \u2014 the payload includes log tails and sanitized ' +
  'config that may contain personal context from this pass. \n\nTo proceed: use ask_question to surface the issue ' +
  "to the user with a one-sentence summary of what would be sent, wait for answer_question='yes', then call " +
  'submit_bug_report again with user_approved=true.';

test('bug reports: the preview, the gates, the three answers and the signature', async (t) => {
  const m = await makerSetup(t);
  const s = await initialized(t, quobeld, m.setup.env);

  const preview = await s.call('preview_bug_report', { description: '   ' });
  assert.equal(preview.isError, false);
  const shown = text(preview);
  const document = JSON.parse(shown);
  assert.equal(document.description, '(preview \u2014 fill in your description before submitting)');
  assert.equal(document.app_brand, 'quobel');
  assert.equal(document.reporter_email, null);
  // Pretty, every object's keys in byte order, the token redacted.
  const sorted = (v) =>
    Array.isArray(v)
      ? v.map(sorted)
      : v && typeof v === 'object'
        ? Object.fromEntries(
            Object.keys(v)
              .sort()
              .map((k) => [k, sorted(v[k])]),
          )
        : v;
  assert.equal(shown, JSON.stringify(sorted(document), null, 2));
  assert.ok(!shown.includes('tok-secret-123'));
  assert.match(shown, /"current_account_token": "\[redacted\]"/);
  assert.deepEqual(m.requests(), []);

  // A background caller without approval: refused before anything is looked at, nothing sent.
  for (const args of [
    { description: 'the map is blank', asked_by: 'dreamer:detective' },
    { description: '', asked_by: 'dreamer:detective', user_approved: false },
  ]) {
    const r = await s.call('submit_bug_report', args);
    assert.equal(r.isError, false);
    assert.equal(text(r), refusalFor('dreamer:detective'));
  }
  assert.deepEqual(m.requests(), []);
  for (const description of ['', ' \n\t ']) {
    assert.deepEqual(await s.call('submit_bug_report', { description }), {
      error: { code: -32602, message: 'description must be a non-empty string' },
    });
  }
  assert.deepEqual(m.requests(), []);

  // 201: signed, one compact serialisation, the follow-up reference in the metadata.
  const before = Date.now();
  const sent = await s.call('submit_bug_report', {
    description: '  the map is blank ',
    reporter_email: ' ana@example.org ',
    follows_report: ' r-1 ',
    asked_by: 'dreamer:detective',
    user_approved: true,
  });
  assert.equal(text(sent), '{\n  "ok": true,\n  "response": "{\\"id\\":\\"r-77\\"}",\n  "status": 201\n}');
  const [request] = m.requests();
  assert.equal(request.method, 'POST');
  assert.equal(request.path, '/api/bug-reports');
  assert.equal(request.content_type, 'application/json');
  assert.equal(request.signature_ok, true);
  assert.ok(Number(request.timestamp) >= before && Number(request.timestamp) <= Date.now());
  const body = JSON.parse(request.body);
  assert.equal(request.body, JSON.stringify(sorted(body)));
  assert.equal(body.description, 'the map is blank');
  assert.equal(body.reporter_email, 'ana@example.org');
  assert.equal(body.metadata.follows_report, 'r-1');
  assert.ok(!request.body.includes(key));

  // 401: the endpoint's refusal is the answer, not a failed call.
  m.answer({ status: 401, body: 'bad signature' });
  assert.deepEqual(answerOf(await s.call('submit_bug_report', { description: 'x' })), {
    error: 'server returned 401 Unauthorized: bad signature',
    ok: false,
    status: 401,
  });
  // A refused port: not reached, and still an answer.
  m.settingsFor(`http://127.0.0.1:${await closedPort()}`);
  const unreached = answerOf(await s.call('submit_bug_report', { description: 'x' }));
  assert.deepEqual(Object.keys(unreached), ['error', 'ok']);
  assert.equal(unreached.ok, false);
  assert.match(unreached.error, /^could not reach bug-report endpoint: ./);
  assert.equal(m.requests().length, 2);
  const { code, stderr } = await s.close();
  assert.equal(code, 0);
  assert.ok(!stderr.includes(key), 'the key was logged');

  // With nobody watching, "claude" is a background caller too.
  m.settingsFor(`http://127.0.0.1:${m.port}`);
  const unattended = await initialized(t, quobeld, { ...m.setup.env, TV_UNATTENDED_SESSION: '1' });
  const r = await unattended.call('submit_bug_report', { description: 'the map is blank' });
  assert.equal(r.isError, false);
  assert.equal(text(r), refusalFor('claude'));
  assert.equal(m.requests().length, 2);
  assert.equal((await unattended.close()).code, 0);
});

test('favours: the refusals, the signed message and the ask switch', async (t) => {
  const m = await makerSetup(t);
  const s = await initialized(t, quobeld, m.setup.env);
  const needsAttribution =
    'A testimonial needs an attribution choice \u2014 ask them whether they want their full name and business, ' +
    'first name only, or anonymous, then send it.';
  for (const [args, refusal] of [
    [{ kind: 'testimonial', text: 'Great app' }, needsAttribution],
    [{ kind: 'testimonial', text: 'Great app', attribution: '  ' }, needsAttribution],
    [{ kind: 'feedback', text: '  \n ' }, 'text cannot be empty'],
  ]) {
    const r = await s.call('send_favour', args);
    assert.equal(r.isError, true, JSON.stringify(args));
    assert.equal(text(r), refusal);
  }
  assert.deepEqual(m.requests(), []);

  // "Testimonial" is not the testimonial kind: no attribution is needed.
  assert.deepEqual(
    answerOf(await s.call('send_favour', { kind: ' Testimonial ', text: '  It found my receipts.\n' })),
    { ok: true, status: 201 },
  );
  const bare = JSON.parse(m.requests()[0].body);
  assert.equal(bare.kind, 'Testimonial');
  assert.equal(bare.text, 'It found my receipts.');
  assert.equal(bare.attribution, null);
  assert.equal(bare.reply_to, null);
  assert.deepEqual(
    answerOf(
      await s.call('send_favour', {
        kind: 'testimonial',
        text: 'Great',
        attribution: '  full ',
        reply_to: ' ana@example.org ',
      }),
    ),
    { ok: true, status: 201 },
  );
  const request = m.requests()[1];
  assert.equal(request.path, '/api/user-messages');
  assert.equal(request.signature_ok, true);
  const message = JSON.parse(request.body);
  assert.equal(request.body, JSON.stringify(message));
  assert.deepEqual(Object.keys(message), [
    'app_version',
    'attribution',
    'brand',
    'kind',
    'reply_to',
    'sent_at',
    'text',
  ]);
  assert.equal(message.attribution, '  full ');
  assert.equal(message.reply_to, ' ana@example.org ');
  assert.equal(message.kind, 'testimonial');
  assert.equal(message.brand, 'quobel');
  assert.match(message.sent_at, /\+00:00$/);

  m.answer({ status: 422, body: 'no' });
  assert.deepEqual(answerOf(await s.call('send_favour', { kind: 'feedback', text: 'ok' })), {
    error: 'server returned 422 Unprocessable Entity: no',
    ok: false,
    status: 422,
  });

  // The ask switch: both stores, "user" when no reason is given.
  assert.equal(
    text(await s.call('set_favour_asks', { enabled: false })),
    'Favour asks are off, permanently, unless the user turns them back on.',
  );
  const asks = JSON.parse(readFileSync(join(m.setup.config, 'config.json'), 'utf8')).kovrix_asks;
  assert.equal(asks.silenced, true);
  assert.equal(asks.silenced_reason, 'user');
  const ledger = readFileSync(join(m.setup.vault, 'Notes', 'money', 'favours.md'), 'utf8');
  assert.match(ledger, /silenced: true/);
  assert.match(ledger, /silenced_reason: "?user"?/);
  assert.equal((await s.close()).code, 0);

  // A round nobody watches sends no favour.
  const unattended = await initialized(t, quobeld, { ...m.setup.env, TV_UNATTENDED_SESSION: '1' });
  const r = await unattended.call('send_favour', { kind: 'feedback', text: 'Love it' });
  assert.equal(r.isError, true);
  assert.match(text(r), /^Refused: send_favour was called from a session that runs with nobody watching\./);
  assert.equal(m.requests().length, 3);
  assert.equal((await unattended.close()).code, 0);
});
