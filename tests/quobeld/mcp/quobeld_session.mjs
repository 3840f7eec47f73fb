// `quobeld mcp-server` sessions for the case files: a scratch home, configuration and vault, so
// the server touches nothing of the machine's, and a line-by-line client in which every line on
// standard output must be a JSON-RPC message.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

// The programs started for each scratch folder (by its configuration folder), so the folder is
// removed only once they have ended: one still running would write into it again.
const programs = new Map();
export function started(env, child) {
  const key = env.TV_CONFIG_DIR;
  const ended = new Promise((resolve) => child.once('exit', resolve));
  if (!programs.has(key)) programs.set(key, []);
  programs.get(key).push({ child, ended });
}

// Where scratch folders go: straight beneath /tmp (or /var/tmp), whatever TMPDIR says, as for
// every other test (tests/common/scratch_root.sh): a round's sandbox binds back only the top folder of
// its private /tmp that holds a place it works in, so a deeper one would show it the others.
function scratchRoot() {
  const set = tmpdir();
  return set === '/tmp' || set === '/var/tmp' ? set : '/tmp';
}

// `config` adds keys to the configuration file (or makes them from the scratch folder's path).
// `atEnd` takes what must end before the folder goes (a tmux server whose socket lies in it).
export function scratchSetup(t, config = {}) {
  const root = mkdtempSync(join(scratchRoot(), 'quobeld-mcp-'));
  const configDir = join(root, 'config');
  const atEnd = [];
  t.after(async () => {
    for (const end of atEnd) await end();
    for (const { child, ended } of programs.get(configDir) ?? []) {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
      await ended;
    }
    programs.delete(configDir);
    rmSync(root, { recursive: true, force: true });
  });
  const vault = join(root, 'vault');
  mkdirSync(configDir);
  mkdirSync(vault);
  // A runtime folder of the test's own: what the service keeps there goes with the scratch folder.
  mkdirSync(join(root, 'run'), { mode: 0o700 });
  writeFileSync(
    join(configDir, 'config.json'),
    JSON.stringify({
      onboarding_complete: true,
      onboarding_step: 0,
      tavrin_path: vault,
      selected_assets: [],
      photos_permission_granted: false,
      full_disk_access_granted: false,
      ...(typeof config === 'function' ? config(root) : config),
    }),
  );
  const env = {
    ...process.env,
    HOME: join(root, 'home'),
    TV_CONFIG_DIR: configDir,
    XDG_CONFIG_HOME: join(root, 'xdg-config'),
    XDG_CACHE_HOME: join(root, 'xdg-cache'),
    XDG_DATA_HOME: join(root, 'xdg-data'),
    XDG_STATE_HOME: join(root, 'xdg-state'),
    XDG_RUNTIME_DIR: join(root, 'run'),
    SPDLOG_LEVEL: 'error',
  };
  return { root, config: configDir, vault, env, atEnd };
}

// Every feature that would start work of its own, off.
export const quiet = {
  capture_voice_memos: false,
  capture_photos: false,
  capture_videos: false,
  caption_photos: false,
  transcribe_audio: false,
  capture_time_logs: false,
  time_reporting: false,
  claude_code: false,
  generate_rollups: false,
  capture_breadcrumbs: false,
};

// A scratch vault with the identity "me" (active unless `identity` is null), every feature that
// would start work off, and its questions folder; `cards()` lists that folder's files.
export function questionVault(t, identity = 'me') {
  const setup = scratchSetup(t, {
    identities: [{ id: 'me', display_name: 'Me', created_at: '2024-01-01T00:00:00+00:00' }],
    ...(identity ? { active_identity_id: identity } : {}),
    features: quiet,
  });
  // The temporary folder is one of the app's places; the scratch home must not lie inside it.
  mkdirSync(join(setup.root, 'tmp'));
  setup.env = { ...setup.env, TMPDIR: join(setup.root, 'tmp') };
  setup.questions = join(setup.vault, 'Registry', 'me', 'questions');
  setup.cards = () => {
    try {
      return readdirSync(setup.questions).sort();
    } catch {
      return [];
    }
  };
  return setup;
}

// The frontmatter of a note as PyYAML reads it.
export function pyyaml(file) {
  const read = spawnSync(
    'python3',
    [
      '-c',
      "import json, sys, yaml\nprint(json.dumps(yaml.safe_load(open(sys.argv[1]).read().split('---\\n')[1]), default=str))",
      file,
    ],
    { encoding: 'utf8' },
  );
  assert.equal(read.status, 0, read.stderr);
  return JSON.parse(read.stdout);
}

export function scratchEnvironment(t) {
  return scratchSetup(t).env;
}

// The registry index of the scratch vault, made by `quobeld stats`, with `sql` run on it by the
// sqlite3 program. Answers the index's path.
export function makeIndex(quobeld, setup, sql = '') {
  mkdirSync(join(setup.vault, 'Registry'), { recursive: true });
  const stats = spawnSync(quobeld, ['stats', '--json'], { env: setup.env, encoding: 'utf8' });
  assert.equal(stats.status, 0, stats.stderr);
  const index = JSON.parse(stats.stdout).index_path;
  if (sql) {
    const run = spawnSync('sqlite3', [index], { input: sql, encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
  }
  return index;
}

// Polls until `check` answers something, for at most `seconds`: a service starting in another
// process tells us nothing else.
export async function waitFor(check, seconds, what) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`no ${what} within ${seconds} s`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

// The `daemon.port` file below `dir` (the scratch XDG_DATA_HOME), or null while there is none.
export function findDaemonPortFile(dir) {
  if (!existsSync(dir)) return null;
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.name === 'daemon.port') return path;
    const found = entry.isDirectory() ? findDaemonPortFile(path) : null;
    if (found) return found;
  }
  return null;
}

// `quobeld daemon` for the vault of `setup`, once it has finished its start (its log says so)
// and answers /status on the port of its port file. Answers the port.
export async function runningService(t, quobeld, setup) {
  const env = { ...setup.env };
  delete env.SPDLOG_LEVEL;
  const child = spawn(quobeld, ['daemon'], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  started(env, child);
  t.after(() => child.kill('SIGKILL'));
  let log = '';
  await new Promise((resolve, reject) => {
    child.stderr.on('data', (d) => {
      log += d;
      if (log.includes('Watching for changes')) resolve();
    });
    child.on('exit', (code) => reject(new Error(`the service ended (${code}) during its start: ${log}`)));
  });
  const port = Number(readFileSync(findDaemonPortFile(setup.env.XDG_DATA_HOME), 'utf8'));
  assert.ok((await fetch(`http://127.0.0.1:${port}/status`)).ok);
  return port;
}

// `quobeld daemon --port 0` for `env`, once its port file names a port for which `ready(port)`
// answers true (`what` names that in a time-out). Answers the port, the port file and a way to
// stop the service, which must then end with status 0.
export async function portedService(t, quobeld, env, ready, what) {
  const child = spawn(quobeld, ['daemon', '--port', '0'], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  started(env, child);
  let log = '';
  child.stderr.on('data', (d) => (log += d));
  let ended = false;
  const exited = new Promise((resolve) =>
    child.on('exit', (code) => {
      ended = true;
      resolve(code);
    }),
  );
  t.after(() => child.kill('SIGKILL'));
  let portFile = null;
  const port = await waitFor(
    async () => {
      if (ended) throw new Error(`the service ended during its start: ${log}`);
      const file = findDaemonPortFile(env.XDG_DATA_HOME);
      const text = file ? readFileSync(file, 'utf8').trim() : '';
      if (!/^\d+$/.test(text) || !(await ready(Number(text)))) return null;
      portFile = file;
      return Number(text);
    },
    120,
    what,
  );
  return {
    port,
    portFile,
    async stop() {
      child.kill('SIGINT');
      assert.equal(await exited, 0, log);
    },
  };
}

export function server(t, quobeld, env) {
  const child = spawn(quobeld, ['mcp-server'], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  started(env, child);
  t.after(() => child.kill());
  const byId = new Map();
  const waiters = [];
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  createInterface({ input: child.stdout }).on('line', (line) => {
    const message = JSON.parse(line);
    assert.equal(message.jsonrpc, '2.0');
    byId.set(message.id, message);
    for (const w of waiters.splice(0)) w();
  });
  let exited = false;
  let signal = null;
  const ended = new Promise((resolve) =>
    child.on('close', (code, by) => {
      exited = true;
      signal = by;
      for (const w of waiters.splice(0)) w();
      resolve(code);
    }),
  );
  let nextId = 1;
  return {
    send(message) {
      child.stdin.write(JSON.stringify({ jsonrpc: '2.0', ...message }) + '\n');
    },
    // Sends a request and waits for its response.
    async request(method, params) {
      const id = nextId++;
      this.send(params === undefined ? { id, method } : { id, method, params });
      while (!byId.has(id)) {
        if (exited) throw new Error(`the server ended before answering ${method}: ${stderr}`);
        await new Promise((resolve) => waiters.push(resolve));
      }
      return byId.get(id);
    },
    // Sends `message` with the id it names and waits for the answer to that id.
    async exchange(message) {
      this.send(message);
      while (!byId.has(message.id)) {
        if (exited) throw new Error(`the server ended before answering ${message.method}: ${stderr}`);
        await new Promise((resolve) => waiters.push(resolve));
      }
      return byId.get(message.id);
    },
    // A tool's answer: the result, or the protocol error.
    async call(name, args) {
      const answer = await this.request('tools/call', { name, arguments: args });
      return answer.error ? { error: answer.error } : answer.result;
    },
    async stillAnswers() {
      assert.deepEqual((await this.request('ping')).result, {});
    },
    // `signal` names what ended the server when `code` is null.
    async close() {
      child.stdin.end();
      return { code: await ended, signal, stderr };
    },
  };
}

export async function initialized(t, quobeld, env) {
  const s = server(t, quobeld, env);
  const init = await s.request('initialize', {
    protocolVersion: '2024-11-05',
    capabilities: { roots: {} },
    clientInfo: { name: 'first-client', version: '1' },
  });
  assert.equal(init.result.protocolVersion, '2024-11-05');
  s.send({ method: 'notifications/initialized' });
  return s;
}

// `quobeld mcp-server` for `env` behind the protocol's own TypeScript client, connected (the
// handshake done). Answers the client and the server's process id.
export async function sdkSession(t, quobeld, env) {
  const transport = new StdioClientTransport({ command: quobeld, args: ['mcp-server'], env, stderr: 'pipe' });
  let stderr = '';
  transport.stderr.on('data', (d) => (stderr += d));
  const client = new Client({ name: 'quobel-tests', version: '1.0.0' });
  await client.connect(transport);
  // The scratch folder goes only once the server has ended.
  started(env, transport._process);
  t.after(() => client.close());
  return { client, pid: transport.pid, stderr: () => stderr };
}

// The most memory the process `pid` has held so far, in bytes (VmHWM).
export function peakMemory(pid) {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8')
    .split('\n')
    .find((l) => l.startsWith('VmHWM:'));
  return Number(line.match(/(\d+) kB/)[1]) * 1024;
}
