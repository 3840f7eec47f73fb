// `quobeld mcp-server` as an agent's client meets it: a slow call holds nothing else up, a port
// file that names a port that never answers holds the session no more than its own call, and
// the small rules of the exchange (ids, protocol versions).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { dirname, join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { makeIndex, scratchSetup, sdkSession, server } from './quobeld_session.mjs';

const quobeld = process.argv[2];
if (!quobeld) throw new Error('usage: connection_test.mjs <quobeld>');

// Runs until its 10-second limit interrupts it.
const endless = 'WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c';

// How long `request` takes to be answered, in milliseconds, and its answer.
async function timed(request) {
  const start = performance.now();
  const answer = await request();
  return { ms: performance.now() - start, answer };
}

test('a ping and a list are answered at once while slow queries run, and slow queries run side by side', async (t) => {
  const setup = scratchSetup(t);
  makeIndex(quobeld, setup);
  const { client } = await sdkSession(t, quobeld, setup.env);

  const sent = performance.now();
  let slowDone = false;
  const slow = client
    .callTool({ name: 'query_assets', arguments: { query: endless } })
    .finally(() => (slowDone = true));
  const ping = await timed(() => client.ping());
  const list = await timed(() => client.listTools());
  const quick = await timed(() => client.callTool({ name: 'query_assets', arguments: { query: 'SELECT 1 AS one' } }));
  assert.equal(slowDone, false, 'the slow query ended before the others were asked');
  assert.ok(ping.ms < 200, `ping took ${ping.ms} ms`);
  assert.ok(list.ms < 200, `tools/list took ${list.ms} ms`);
  assert.equal(list.answer.tools.length, 69);
  assert.deepEqual(JSON.parse(quick.answer.content[0].text), [{ one: 1 }]);

  const second = client.callTool({ name: 'query_assets', arguments: { query: endless } });
  const answers = await Promise.all([slow, second]);
  const both = performance.now() - sent;
  for (const answer of answers) {
    assert.equal(answer.isError, true);
    assert.equal(answer.content[0].text, 'Row read error: interrupted');
  }
  // One after the other they would take 20 s.
  assert.ok(both < 17_000, `the two slow queries took ${both} ms`);
});

test('a port file naming a port that never answers holds only the call that probes it', async (t) => {
  const setup = scratchSetup(t);
  const index = makeIndex(quobeld, setup);
  // Accepts and then says nothing.
  const sockets = [];
  const silent = createServer((socket) => sockets.push(socket));
  await new Promise((resolve) => silent.listen(0, '127.0.0.1', resolve));
  t.after(() => {
    for (const socket of sockets) socket.destroy();
    silent.close();
  });
  writeFileSync(join(dirname(index), 'daemon.port'), String(silent.address().port));
  const { client } = await sdkSession(t, quobeld, setup.env);

  let probing = true;
  const note = client
    .callTool({ name: 'send_dreamer_message', arguments: { text: 'hello' } })
    .then(
      () => assert.fail('a service answered'),
      (e) => e,
    )
    .finally(() => (probing = false));
  await new Promise((resolve) => silent.once('connection', resolve));
  const ping = await timed(() => client.ping());
  assert.ok(probing, 'the probe ended before the ping');
  assert.ok(ping.ms < 200, `ping took ${ping.ms} ms`);
  const error = await note;
  assert.equal(error.code, -32603);
  assert.match(error.message, /No Quobel daemon answered for this vault within 5 seconds\./);
});

test('ids come back as they were sent, and the version answered is the lower one', async (t) => {
  const setup = scratchSetup(t);
  const s = server(t, quobeld, setup.env);
  const init = await s.exchange({
    id: 0.5,
    method: 'initialize',
    params: { protocolVersion: '2025-03-26', capabilities: {} },
  });
  assert.equal(init.id, 0.5);
  s.send({ method: 'notifications/initialized' });
  for (const [id, back] of [
    [1.5, 1.5],
    ['1.5', '1.5'],
    [-0.25, -0.25],
    [7, 7],
    [1e21, 1e21],
  ]) {
    const answer = await s.exchange({ id, method: 'ping' });
    assert.equal(answer.id, back, JSON.stringify(id));
    assert.deepEqual(answer.result, {}, JSON.stringify(id));
  }
  assert.equal((await s.close()).code, 0);

  for (const [asked, answered] of [
    ['2024-10-07', '2024-10-07'],
    ['2024-11-05', '2024-11-05'],
    ['2025-03-26', '2025-03-26'],
    ['2025-06-18', '2025-03-26'],
    ['next', '2025-03-26'],
  ]) {
    const v = server(t, quobeld, setup.env);
    const hello = await v.exchange({
      id: 1,
      method: 'initialize',
      params: { protocolVersion: asked, capabilities: {} },
    });
    assert.equal(hello.result.protocolVersion, answered, asked);
    assert.equal((await v.close()).code, 0);
  }
});
