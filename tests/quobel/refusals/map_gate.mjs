// The map commands' edition gate through the page bridge (see map_gate_test.sh).
import assert from 'node:assert/strict';
import { notBackground, openScreens, standInRequests } from '../screens.mjs';

const refusal = (name) => `${name} is a map command and this is a Quobel build`;
const refused = [
  ['map_view', { view: 'map', today: '2026-03-01' }],
  ['map_view', { view: 'map', today: '2026-03-01', opts: { who_pays: 'yes' } }],
  ['map_home', { today: '2026-03-01', offsetMin: 60 }],
  ['map_party', { party: 'ana', today: '2026-03-01' }],
  ['map_manage', { action: 'list' }],
  ['map_say', { map: 'acme', words: 'hello' }],
  ['map_say', { map: '../x', words: 'hello' }],
];
const argumentErrors = [
  [
    'map_view',
    { view: 'map' },
    'invalid args `today` for command `map_view`: command map_view missing required key today',
  ],
  [
    'map_home',
    { today: '2026-03-01', offsetMin: 'x' },
    'invalid args `offsetMin` for command `map_home`: invalid type: string "x", expected i64',
  ],
  [
    'map_say',
    { map: 'acme' },
    'invalid args `words` for command `map_say`: command map_say missing required key words',
  ],
];

const s = await openScreens();
try {
  const shown = [];
  const replies = {};
  const before = standInRequests().length;
  for (const [name, args] of refused) {
    const reply = await s.invoke(name, args);
    const label = `${name} ${JSON.stringify(args)}`;
    replies[label] = reply;
    assert.deepEqual(reply, { error: refusal(name) }, label);
    shown.push([label, reply]);
  }
  for (const [name, args, text] of argumentErrors) {
    const reply = await s.invoke(name, args);
    const label = `${name} ${JSON.stringify(args)}`;
    replies[label] = reply;
    assert.deepEqual(reply, { error: text }, label);
    shown.push([label, reply]);
  }
  // Only what the application asks in the background reached the stand-in.
  const heard = standInRequests().slice(before);
  const sent = notBackground(heard);
  assert.deepEqual(sent, [], 'a refused map command reached the service');
  replies['stand-in heard'] = heard.map((r) => `${r.method} ${r.path}`);
  shown.push(['stand-in service heard', { value: replies['stand-in heard'] }]);
  s.save('map-gate', replies);
  await s.showReplies('The map commands in this edition', shown);
  await s.shot('map-gate');
} finally {
  await s.close();
}
console.log('map gate passed');
