// The edition gates through the page bridge (see desktop_edition_gates_test.sh).
// Usage: node desktop_edition_gates.mjs service|stand-in
import assert from 'node:assert/strict';
import { openScreens, standInRequests } from './desktop_screens.mjs';

const mode = process.argv[2];
const screenGate = (name) => `${name} belongs to Tavrin and Sorvel, and this is a Quobel build`;

// Each command with arguments it reads without complaint.
const screenCalls = [
  ['screen_years', {}],
  ['screen_year_applies', { target: 'timeline', title: 'Timeline' }],
  ['screen_year_next', { years: [2019, 2021], current: 2019 }],
  ['screen_timeline', {}],
  ['screen_timeline_rows', { year: 2019, types: ['photo'], onlyFailed: false, query: 'bakery' }],
  ['screen_processing', {}],
  ['screen_gpu', {}],
  ['screen_daemon_state', {}],
  ['screen_daemon_action', { action: 'restart' }],
  ['screen_daemon_post', { path: '/retry', body: { kind: 'audio' } }],
  ['screen_reveal', { path: 'Registry/me/notes/bakery-lease.md' }],
];
// Arguments the dispatcher refuses before the gate.
const argumentErrors = [
  ['screen_year_next', { current: 2019 },
    'invalid args `years` for command `screen_year_next`: command screen_year_next missing required key years'],
  ['screen_timeline_rows', { types: [], onlyFailed: 'yes', query: '' },
    'invalid args `onlyFailed` for command `screen_timeline_rows`: invalid type: string "yes", expected a boolean'],
];

const s = await openScreens();
try {
  const shown = [];
  if (mode === 'service') {
    // The service the screens would read is up and answering.
    const stage = await s.invoke('stage');
    assert.equal(stage.value.daemon_ok, true, JSON.stringify(stage));
    assert.equal(stage.value.first_run_done, true);
    shown.push(['stage → daemon_ok', { value: stage.value.daemon_ok }]);
  }
  const before = standInRequests().length;
  const replies = {};
  for (const [name, args] of screenCalls) {
    const reply = await s.invoke(name, args);
    replies[name] = reply;
    assert.deepEqual(reply, { error: screenGate(name) }, name);
    shown.push([name, reply]);
  }
  for (const [name, args, text] of argumentErrors) {
    const reply = await s.invoke(name, args);
    replies[`${name} ${JSON.stringify(args)}`] = reply;
    assert.deepEqual(reply, { error: text }, name);
    shown.push([`${name} (bad arguments)`, reply]);
  }
  if (mode === 'stand-in') {
    // What the application itself asks in the background is all the stand-in heard.
    const background = new Set(['/status', '/health', '/progress']);
    const heard = standInRequests().slice(before);
    replies['stand-in heard'] = heard.map((r) => `${r.method} ${r.path}`);
    const sent = heard.filter((r) => !(r.method === 'GET' && background.has(r.path)));
    assert.deepEqual(sent, [], 'a refused call reached the service');
    // The stand-in is the service the application talks to: it has been asked for its status.
    assert.ok(standInRequests().some((r) => r.method === 'GET' && r.path === '/status'));
    shown.push(['stand-in service heard', { value: replies['stand-in heard'] }]);
  }
  s.save(`edition-gates-${mode}`, replies);
  await s.showReplies(`Service screens in this edition (${mode === 'service' ? 'real quobeld' : 'stand-in service'})`, shown);
  await s.shot(`edition-gates-${mode}`);
} finally {
  await s.close();
}
console.log(`edition gates (${mode}) passed`);
