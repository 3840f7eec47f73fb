// The tools that read or list a path an agent names, or a row of the index names, through
// `quobeld mcp-server`: a FIFO never hangs them, a link out of the vault is not followed, a NUL
// is refused, a cut-off file is read as far as it goes or refused, and a huge file is refused by
// its size without being held in memory.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, symlinkSync, truncateSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeIndex, peakMemory, scratchSetup, sdkSession } from './quobeld_session.mjs';

const quobeld = process.argv[2];
if (!quobeld) throw new Error('usage: peer_paths_test.mjs <quobeld>');

const log = 'start 2024-01-15 09:00\n10:30, first day\n';

test('parse_tslog, explore_path, find_vault_files and get_entity on a FIFO, a link out, a NUL, a cut-off and a huge file', async (t) => {
  const setup = scratchSetup(t);
  mkdirSync(join(setup.root, 'tmp'));
  setup.env.TMPDIR = join(setup.root, 'tmp');
  const notes = join(setup.vault, 'Notes');
  mkdirSync(notes);
  mkdirSync(join(setup.root, 'outside'));
  writeFileSync(join(setup.root, 'outside', 'secret.ts'), log);
  const at = (name) => join(notes, name);
  assert.equal(spawnSync('mkfifo', [at('pipe.ts')]).status, 0);
  symlinkSync(join(setup.root, 'outside', 'secret.ts'), at('out.ts'));
  symlinkSync(join(setup.root, 'outside'), at('outdir'));
  writeFileSync(at('cut.ts'), 'start 2024-01-15 09:00\n10:30, first d');
  // The last character stops after its first byte.
  writeFileSync(
    at('cut-utf8.ts'),
    Buffer.concat([Buffer.from('start 2024-01-15 09:00\n10:30, caf'), Buffer.from([0xc3])]),
  );
  writeFileSync(at('huge.ts'), '');
  truncateSync(at('huge.ts'), 3 * 1024 ** 3);
  makeIndex(
    quobeld,
    setup,
    ['pipe', 'out', 'cut', 'huge']
      .map(
        (slug) =>
          `INSERT INTO entities (file_path, entity_type, name, slug) VALUES ('${at(`${slug}.ts`)}', 'person', '${slug}', '${slug}');`,
      )
      .join('\n'),
  );

  for (const env of [setup.env, { ...setup.env, TV_UNATTENDED_SESSION: '1' }]) {
    const round = env.TV_UNATTENDED_SESSION ? 'unattended' : 'attended';
    const { client, pid } = await sdkSession(t, quobeld, env);
    // A tool's text and whether it is an error; a protocol error as its message.
    const call = async (name, args) => {
      try {
        const r = await client.callTool({ name, arguments: args });
        return [r.isError, r.content[0].text];
      } catch (e) {
        return ['protocol', e.message];
      }
    };
    const outside = /^Refused: `.*` is outside the vault, and this session runs with nobody watching/;
    const viaLink = /passes through a link or leaves the vault/;
    // Refused by the parameters' reader, before any tool sees it.
    const nul = /failed to deserialize parameters: \w+: must not contain a NUL character/;
    const cases = [
      ['parse_tslog', { file_path: at('pipe.ts') }, 'protocol', /not a regular file/],
      [
        'parse_tslog',
        { file_path: at('out.ts') },
        round === 'attended' ? 'protocol' : true,
        round === 'attended' ? viaLink : outside,
      ],
      ['parse_tslog', { file_path: `${at('a')}\u0000x.ts` }, 'protocol', nul],
      [
        'parse_tslog',
        { file_path: at('cut.ts') },
        false,
        /^## Parse Result: .*\nStatus: OK \| Entries: 1 \| Sessions: 1/,
      ],
      ['parse_tslog', { file_path: at('cut-utf8.ts') }, 'protocol', /did not contain valid UTF-8/],
      ['parse_tslog', { file_path: at('huge.ts') }, 'protocol', /file is larger than 1073741824 bytes/],
      ['explore_path', { path: at('pipe.ts') }, true, /pipe\.ts is not a file or directory$/],
      [
        'explore_path',
        { path: at('out.ts') },
        true,
        round === 'attended' ? /out\.ts is not a file or directory$/ : outside,
      ],
      [
        'explore_path',
        { path: at('outdir') },
        true,
        round === 'attended' ? /outdir is not a file or directory$/ : outside,
      ],
      ['explore_path', { path: `${at('a')}\u0000x.ts` }, 'protocol', nul],
      ['explore_path', { path: at('huge.ts') }, false, /huge\.ts 3\.0GB /],
      [
        'find_vault_files',
        { under: 'Notes/outdir' },
        true,
        round === 'attended' ? /^`under` must be inside the vault/ : outside,
      ],
      ['find_vault_files', { under: 'Notes/a\u0000x.ts' }, 'protocol', nul],
      [
        'get_entity',
        { slug: 'pipe' },
        true,
        /^Entity 'pipe' is indexed but file could not be read at .*: not a regular file$/,
      ],
      ['get_entity', { slug: 'out' }, true, round === 'attended' ? viaLink : outside],
      ['get_entity', { slug: 'cut' }, false, /10:30, first d$/],
      ['get_entity', { slug: 'huge' }, true, /: file is larger than 16777216 bytes$/],
    ];
    for (const [name, args, isError, pattern] of cases) {
      const [error, text] = await call(name, args);
      assert.equal(error, isError, `${round}: ${name} ${JSON.stringify(args)}: ${text}`);
      assert.match(text, pattern, `${round}: ${name} ${JSON.stringify(args)}`);
      assert.ok(!text.includes('secret') || name === 'explore_path', `${round}: ${name} read past the link: ${text}`);
    }
    // The walk above lists the FIFO, the links and the huge file without opening any of them.
    const [error, listing] = await call('explore_path', { path: notes, depth: 2, compute_sizes: true });
    assert.equal(error, false, listing);
    assert.match(listing, /\n {2}pipe\.ts/);
    assert.ok(!listing.includes('secret.ts'), listing);
    assert.ok(peakMemory(pid) < 512 * 1024 ** 2, `${round}: the server held ${peakMemory(pid)} bytes`);
  }
});
