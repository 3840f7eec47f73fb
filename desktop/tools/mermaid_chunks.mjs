// Build-time tool: from esbuild's metafile of the split Mermaid bundle, writes
//   <outdir>/order.js   the order its pieces are loaded in, one task each: `first`, the pieces the
//                       entry imports, each after what it imports, the entry last; `kinds`, for
//                       each diagram kind Mermaid names, the pieces its first diagram would bring
//                       with it; `layout`, those of the layout the diagrams use (dagre)
//   <list>              "<key>=<file>" a line for every piece the package carries, for the asset
//                       packer
//   node mermaid_chunks.mjs <metafile> <outdir> <key prefix> <list> <mermaid's own module>
// A kind whose loader is not found in Mermaid's module (a later Mermaid may write it otherwise)
// is left out: its pieces then come in the one go Mermaid loads them in itself.
import { readFileSync, writeFileSync } from 'node:fs';
import { basename, join, resolve } from 'node:path';

const [metafile, outdir, prefix, list, mermaidModule] = process.argv.slice(2);
const { outputs } = JSON.parse(readFileSync(metafile, 'utf8'));
const names = Object.keys(outputs).filter((k) => k.endsWith('.js'));
const entry = names.find((k) => outputs[k].entryPoint && outputs[k].entryPoint.endsWith('review-mermaid.js'));
if (!entry) throw new Error(`${metafile} holds no entry`);

// `from` and what it imports, each after what it imports itself, leaving out what `done` holds.
function chain(from, done) {
  const out = [];
  const visit = (k) => {
    if (done.has(k)) return;
    done.add(k);
    for (const i of outputs[k].imports) if (i.kind === 'import-statement') visit(i.path);
    out.push(basename(k));
  };
  visit(from);
  return out;
}
const first = chain(entry, new Set());
const firstKeys = () => new Set(first.map((n) => names.find((m) => basename(m) === n)));
// The piece made of one of Mermaid's own modules, by that module's path.
const pieceOf = (source) =>
  names.find((k) => outputs[k].entryPoint && resolve(outputs[k].entryPoint) === resolve(source));

// Mermaid names each kind ("var idN = \"flowchart-v2\";") just before its loader imports it.
const kinds = {};
const text = readFileSync(mermaidModule, 'utf8');
const named = /var id\d* = "([\w-]+)";(?:(?!var id\d* = )[\s\S])*?await import\("(\.[^"]+)"\)/g;
for (const [, kind, file] of text.matchAll(named)) {
  const piece = pieceOf(join(mermaidModule, '..', file));
  if (piece && !kinds[kind]) kinds[kind] = chain(piece, firstKeys());
}
const dagre = names.find((k) => /^dagre-/.test(basename(k)));
const layout = dagre ? chain(dagre, firstKeys()) : [];
writeFileSync(join(outdir, 'order.js'), `export default ${JSON.stringify({ first, kinds, layout })};\n`);
// What the package carries: every piece the entry reaches through its imports, loaded at once or
// later, except the ELK layout and what only it reaches: no diagram kind draws with it, and its
// 1.5 MB would be carried for nothing.
const carried = new Set();
const reach = (k) => {
  if (carried.has(k) || /^elk-/.test(basename(k))) return;
  carried.add(k);
  for (const i of outputs[k].imports) if (names.includes(i.path)) reach(i.path);
};
reach(entry);
const files = [...names.filter((k) => carried.has(k)).map((k) => basename(k)), 'order.js'];
writeFileSync(list, files.map((f) => `${prefix}${f}=${join(outdir, f)}\n`).join(''));
