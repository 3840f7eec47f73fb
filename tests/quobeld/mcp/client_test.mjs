// The MCP server core, served over standard streams by the stub program given as the first
// argument, checked with the protocol's own TypeScript client and with raw lines.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const server = process.argv[2];
if (!server) throw new Error('usage: client_test.mjs <mcp stub server>');

// A server driven line by line: every line it writes is kept and must be JSON. It is killed when
// the test ends, so a failed check never leaves it waiting for input.
function rawServer(t) {
  const child = spawn(server, [], { stdio: ['pipe', 'pipe', 'ignore'] });
  t.after(() => child.kill());
  const lines = [];
  const waiters = [];
  createInterface({ input: child.stdout }).on('line', (line) => {
    lines.push(JSON.parse(line)); // stdout carries protocol only: anything else fails here
    for (const w of waiters.splice(0)) w();
  });
  const ended = new Promise((resolve) => child.on('close', (code) => resolve(code)));
  return {
    send(text) {
      child.stdin.write(text + '\n');
    },
    request(id, method, params = {}) {
      this.send(JSON.stringify({ jsonrpc: '2.0', id, method, params }));
    },
    async waitFor(count) {
      while (lines.length < count) await new Promise((resolve) => waiters.push(resolve));
      return lines;
    },
    async close() {
      child.stdin.end();
      return ended;
    },
    lines,
  };
}

async function initialized(s, version = '2025-03-26') {
  s.request(1, 'initialize', { protocolVersion: version, capabilities: {}, clientInfo: { name: 't', version: '1' } });
  const [answer] = await s.waitFor(1);
  s.send(JSON.stringify({ jsonrpc: '2.0', method: 'notifications/initialized' }));
  return answer;
}

test("the protocol's client connects, lists and calls", async () => {
  const transport = new StdioClientTransport({ command: server, stderr: 'ignore' });
  let negotiated;
  transport.setProtocolVersion = (v) => {
    negotiated = v;
  };
  const client = new Client({ name: 'sdk-test', version: '1.0.0' });
  await client.connect(transport);
  try {
    assert.deepEqual(client.getServerVersion(), { name: 'quobel', version: '0.2.2' });
    assert.equal(negotiated, '2025-03-26');
    assert.deepEqual(client.getServerCapabilities(), { tools: {} });
    const instructions = client.getInstructions();
    assert.ok(instructions.startsWith('Tavrin MCP server \u2014 '));
    assert.ok(instructions.endsWith('Use update_config to change app settings.'));
    assert.equal([...instructions].length, 569);

    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name).sort(), ['echo_tool', 'failing_tool', 'release_tool', 'slow_tool']);

    const echoed = await client.callTool({ name: 'echo_tool', arguments: { text: 'ab', count: 2 } });
    assert.deepEqual(echoed.content, [{ type: 'text', text: 'abab' }]);
    assert.equal(echoed.isError, false);

    const failed = await client.callTool({ name: 'failing_tool', arguments: {} });
    assert.equal(failed.isError, true);
    assert.deepEqual(failed.content, [{ type: 'text', text: 'it broke' }]);

    await assert.rejects(client.callTool({ name: 'echo_tool', arguments: { count: 2 } }), (e) => {
      assert.equal(e.code, -32602);
      assert.match(e.message, /failed to deserialize parameters: missing field `text`/);
      return true;
    });
  } finally {
    await client.close();
  }
});

test("versions: the lower of the client's and 2025-03-26", async (t) => {
  for (const [asked, answered] of [
    ['2024-11-05', '2024-11-05'],
    ['2025-03-26', '2025-03-26'],
    ['2099-01-01', '2025-03-26'],
    ['2024-01-01', '2024-01-01'],
    ['2024-10-07', '2024-10-07'],
    ['draft', '2025-03-26'],
  ]) {
    const s = rawServer(t);
    const answer = await initialized(s, asked);
    assert.equal(answer.result.protocolVersion, answered, asked);
    assert.equal(answer.result.serverInfo.name, 'quobel');
    // A second initialize answers the server's own version.
    s.request(2, 'initialize', {
      protocolVersion: '2024-11-05',
      capabilities: {},
      clientInfo: { name: 'u', version: '2' },
    });
    const lines = await s.waitFor(2);
    assert.equal(lines[1].result.protocolVersion, '2025-03-26');
    assert.equal(await s.close(), 0);
  }
});

test('bad lines, batches and unknown tools are answered and the connection goes on', async (t) => {
  const s = rawServer(t);
  await initialized(s);
  s.send('this is not json');
  s.request(2, 'ping');
  let lines = await s.waitFor(3);
  assert.deepEqual(lines[1], { jsonrpc: '2.0', id: null, error: { code: -32700, message: lines[1].error.message } });
  assert.deepEqual(lines[2], { jsonrpc: '2.0', id: 2, result: {} });

  s.send(
    JSON.stringify([
      { jsonrpc: '2.0', id: 3, method: 'ping' },
      { jsonrpc: '2.0', method: 'notifications/progress', params: { progressToken: 1, progress: 1 } },
      { jsonrpc: '2.0', id: 4, method: 'tools/list' },
    ]),
  );
  lines = await s.waitFor(4);
  assert.ok(Array.isArray(lines[3]));
  assert.deepEqual(lines[3].map((r) => r.id).sort(), [3, 4]);

  s.send('[]');
  s.request(5, 'tools/call', { name: 'Echo_Tool', arguments: { nonsense: [1, 2] } });
  s.request(6, 'no/such/method');
  s.send(JSON.stringify({ jsonrpc: '1.0', id: 7, method: 'ping' }));
  lines = await s.waitFor(8);
  const byId = new Map(lines.slice(4).map((r) => [r.id, r]));
  assert.equal(byId.get(null).error.code, -32600);
  assert.deepEqual(byId.get(5).error, { code: -32602, message: 'tool not found' });
  assert.deepEqual(byId.get(6).error, { code: -32601, message: 'no/such/method' });
  assert.equal(byId.get(7).error.code, -32600);
  for (const r of lines.slice(1)) for (const one of [].concat(r)) assert.ok(!one.error || !('data' in one.error));
  assert.equal(await s.close(), 0);
});

test('a slow call is answered after a later fast one', async (t) => {
  const s = rawServer(t);
  await initialized(s);
  s.request(10, 'tools/call', { name: 'slow_tool' });
  s.request(11, 'tools/call', { name: 'echo_tool', arguments: { text: 'fast' } });
  let lines = await s.waitFor(2);
  assert.equal(lines[1].id, 11);
  assert.equal(lines[1].result.content[0].text, 'fast');
  // Only now is the slow call let go.
  s.request(12, 'tools/call', { name: 'release_tool' });
  lines = await s.waitFor(4);
  assert.deepEqual(
    lines
      .slice(2)
      .map((r) => r.id)
      .sort(),
    [10, 12],
  );
  assert.equal(await s.close(), 0);
});

test('a line over 16 MiB is refused and skipped to its line feed', async (t) => {
  const s = rawServer(t);
  await initialized(s);
  s.send('{"jsonrpc":"2.0","id":20,"method":"ping","params":{"pad":"' + 'x'.repeat(17 * 1024 * 1024) + '"}}');
  s.request(21, 'ping');
  const lines = await s.waitFor(3);
  assert.deepEqual(lines[1].id, null);
  assert.equal(lines[1].error.code, -32700);
  assert.deepEqual(lines[2], { jsonrpc: '2.0', id: 21, result: {} });
  assert.equal(await s.close(), 0);
});

test('calls in flight answer before the connection ends at the end of input', async (t) => {
  const s = rawServer(t);
  await initialized(s);
  s.request(30, 'tools/call', { name: 'echo_tool', arguments: { text: 'last' } });
  assert.equal(await s.close(), 0);
  assert.equal(s.lines[1].id, 30);
  assert.equal(s.lines[1].result.content[0].text, 'last');
});
