// The real `quobeld mcp-server` with its full catalogue, on a scratch vault and configuration:
// what the server answers to each kind of request, what it refuses and how, and that a refused
// request never ends the session.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  initialized as sessionInitialized,
  scratchEnvironment,
  server as sessionServer,
  started,
} from './quobeld_session.mjs';

const quobeld = process.argv[2];
if (!quobeld) throw new Error('usage: quobeld_test.mjs <quobeld>');
const sentences = JSON.parse(
  readFileSync(join(dirname(fileURLToPath(import.meta.url)), 'catalogue_sentences.json'), 'utf8'),
);

function server(t) {
  return sessionServer(t, quobeld, scratchEnvironment(t));
}

async function initialized(t) {
  return sessionInitialized(t, quobeld, scratchEnvironment(t));
}

test('the catalogue: 69 tools whatever the cursor, each described by its own first sentence', async (t) => {
  const s = await initialized(t);
  const { result } = await s.request('tools/list', { cursor: 'page-2' });
  assert.ok(!('nextCursor' in result));
  const names = result.tools.map((tool) => tool.name);
  assert.equal(names.length, 69);
  assert.deepEqual([...names].sort(), Object.keys(sentences).sort());
  for (const tool of result.tools) {
    assert.ok(tool.description.startsWith(sentences[tool.name]), tool.name);
    assert.deepEqual(Object.keys(tool).sort(), ['description', 'inputSchema', 'name'], tool.name);
    assert.equal(tool.inputSchema.type, 'object', tool.name);
  }
  const schema = (name) => result.tools.find((tool) => tool.name === name).inputSchema;
  assert.deepEqual(schema('remove_cloud_source'), schema('remove_device_source'));
  assert.deepEqual(schema('get_stats'), { type: 'object', properties: {} });
  assert.equal((await s.close()).code, 0);
});

test('methods the server does not offer, refused calls and a second initialize leave the session serving', async (t) => {
  const s = await initialized(t);
  const cases = [
    ['logging/setLevel', { level: 'debug' }, { code: -32601, message: 'logging/setLevel' }],
    ['resources/read', { uri: 'file:///etc/passwd' }, { code: -32601, message: 'resources/read' }],
    ['prompts/get', { name: 'x' }, { code: -32601, message: 'prompts/get' }],
    // The map family is withheld in this edition, whatever the arguments.
    ...['naf_map', 'create_map', 'archive_map', 'naf_review', 'create_studio', 'studio_brief', 'naf_companies'].map(
      (name) => [
        'tools/call',
        { name, arguments: { map: 'acme', name: 'x', path: 'Notes/brimlo/x.md' } },
        { code: -32602, message: 'tool not found' },
      ],
    ),
    // The name is looked up before any argument is read.
    [
      'tools/call',
      { name: 'no_such_tool', arguments: { slug: [1, { deep: null }] } },
      { code: -32602, message: 'tool not found' },
    ],
    [
      'tools/call',
      { name: 'get_entity' },
      { code: -32602, message: 'failed to deserialize parameters: missing field `slug`' },
    ],
    [
      'tools/call',
      { name: 'get_stats', task: { ttl: 1 } },
      { code: -32603, message: 'Task processing not implemented' },
    ],
  ];
  for (const [method, params, error] of cases) {
    const answer = await s.request(method, params);
    assert.deepEqual(answer.error, error, `${method} ${JSON.stringify(params)}`);
    await s.stillAnswers();
  }

  const again = await s.request('initialize', {
    protocolVersion: '2024-11-05',
    capabilities: {},
    clientInfo: { name: 'second-client', version: '2' },
  });
  assert.equal(again.result.protocolVersion, '2025-03-26');
  assert.equal(again.result.serverInfo.name, 'quobel');
  await s.stillAnswers();
  assert.equal((await s.close()).code, 0);
});

test('a tool without parameters runs whatever the arguments; a body not built answers a readable error', async (t) => {
  const s = await initialized(t);
  // The body runs and looks for the index, which this vault does not have yet.
  for (const args of [{ unknown: true, limit: 'x' }, undefined]) {
    const { error } = await s.call('get_stats', args);
    assert.equal(error.code, -32603, JSON.stringify(args));
    assert.match(
      error.message,
      /^SQLite index not found at .*registry_index\.sqlite\. Run the app first to build the index\.$/,
    );
    await s.stillAnswers();
  }
  // A record without fields reads from any object: vault_sync runs and finds no service here.
  const sync = await s.request('tools/call', { name: 'vault_sync', arguments: { any: ['keys'] } });
  assert.equal(sync.error.code, -32603);
  assert.match(sync.error.message, /^No Quobel daemon answered for this vault within 5 seconds\./);
  assert.equal((await s.close()).code, 0);
});

test("versions: the lower of the client's and 2025-03-26", async (t) => {
  for (const [asked, answered] of [
    ['2025-03-26', '2025-03-26'],
    ['2024-11-05', '2024-11-05'],
    ['2025-06-18', '2025-03-26'],
    ['2024-10-07', '2024-10-07'],
    ['1999-01-01', '1999-01-01'],
  ]) {
    const s = server(t);
    const init = await s.request('initialize', {
      protocolVersion: asked,
      capabilities: {},
      clientInfo: { name: 'v', version: '1' },
    });
    assert.equal(init.result.protocolVersion, answered, asked);
    assert.equal((await s.close()).code, 0);
  }
});

test('standard input closed at once: the probes, the error, exit 1 and nothing on standard output', async (t) => {
  const env = scratchEnvironment(t);
  const child = spawn(quobeld, ['mcp-server'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  started(env, child);
  let out = '';
  let err = '';
  child.stdout.on('data', (d) => (out += d));
  child.stderr.on('data', (d) => (err += d));
  const code = await new Promise((resolve) => child.on('close', resolve));
  assert.equal(code, 1);
  assert.equal(out, '');
  const lines = err.trimEnd().split('\n');
  assert.equal(lines.filter((l) => l.startsWith('[FDA] ')).length, 4);
  assert.match(lines.at(-1), /^Error: MCP server error: /);
});
