// The edition gates through the page bridge (see edition_gates_test.sh).
// Usage: node edition_gates.mjs service|stand-in
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { notBackground, openScreens, standInRequests } from '../screens.mjs';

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
const lifeGate = (name) => `${name} is a Tavrin command and this is a Quobel build`;
const lifeCalls = [
  ['tv_shell', {}],
  ['tv_shell_words', {}],
  ['tv_pane_attach', { name: 'qbl-dreamer-x', cols: 80, rows: 24 }],
  ['tv_dreamer_message', { text: 'Add the bakery lease to May', cadence: 'money-round' }],
  [
    'tv_dreamer_trigger',
    { cadence: 'money-round', era: { slug: 'bakery-years' }, period: '2019-06', note: 'the lease' },
  ],
  ['tv_dreamer_kill', { name: 'qbl-dreamer-x' }],
  ['tv_knowledge', { segment: 'people', year: 2019 }],
  ['tv_what_it_reads', {}],
  ['tv_life_book', {}],
  ['tv_eras', {}],
  ['tv_home', { year: 2021 }],
  // The home panels, trails, life map, media folders and pickers, month photos and story.
  ['tv_home_copy', {}],
  ['tv_reading', {}],
  ['tv_questions', {}],
  ['tv_in_play', {}],
  ['tv_trails', {}],
  ['tv_trail_add', { source: { kind: 'gpx', path: '/home/ana/walks' } }],
  ['tv_trail_remove', { id: 'walks' }],
  ['tv_trail_toggle', { id: 'walks', enabled: false }],
  ['tv_trail_sync', { id: 'walks' }],
  ['tv_trail_setup', { kind: 'strava' }],
  ['tv_life_map', { view: 'people', focus: 'ana', sync: true }],
  ['tv_life_person', { slug: 'ana' }],
  ['tv_life_say', { slug: 'ana', who: 'me', words: 'Ana moved to Porto' }],
  ['tv_media_folders', {}],
  ['tv_set_media_folders', { folders: ['/home/ana/Pictures'] }],
  ['tv_pick_media_folder', {}],
  ['tv_pick_file', {}],
  ['tv_month_photos', { period: '2019-06', limit: 4 }],
  ['tv_story', { now: '2026-03' }],
  ['tv_story_month', { period: '2019-06' }],
  ['tv_story_save', { period: '2019-06', body: 'The bakery year.' }],
];
// Arguments the dispatcher refuses before the gate.
const argumentErrors = [
  [
    'screen_year_next',
    { current: 2019 },
    'invalid args `years` for command `screen_year_next`: command screen_year_next missing required key years',
  ],
  [
    'screen_timeline_rows',
    { types: [], onlyFailed: 'yes', query: '' },
    'invalid args `onlyFailed` for command `screen_timeline_rows`: invalid type: string "yes", expected a boolean',
  ],
  [
    'tv_knowledge',
    { year: 2019 },
    'invalid args `segment` for command `tv_knowledge`: command tv_knowledge missing required key segment',
  ],
  [
    'tv_pane_attach',
    { name: 'qbl-dreamer-x', cols: 70000, rows: 24 },
    'invalid args `cols` for command `tv_pane_attach`: invalid value: integer `70000`, expected u16',
  ],
  [
    'tv_dreamer_message',
    { text: 5, cadence: 'money-round' },
    'invalid args `text` for command `tv_dreamer_message`: invalid type: integer `5`, expected a string',
  ],
  [
    'tv_set_media_folders',
    { folders: '/home/ana/Pictures' },
    'invalid args `folders` for command `tv_set_media_folders`: invalid type: string "/home/ana/Pictures", expected a sequence',
  ],
  [
    'tv_month_photos',
    { period: '2019-06', limit: -1 },
    'invalid args `limit` for command `tv_month_photos`: invalid value: integer `-1`, expected u32',
  ],
  [
    'tv_trail_toggle',
    { id: 'walks' },
    'invalid args `enabled` for command `tv_trail_toggle`: command tv_trail_toggle missing required key enabled',
  ],
  [
    'tv_story_save',
    { period: '2019-06' },
    'invalid args `body` for command `tv_story_save`: command tv_story_save missing required key body',
  ],
];

// The X server's top-level windows: a file chooser would be a new one.
function topWindows() {
  const tree = execFileSync('xwininfo', ['-root', '-children'], { encoding: 'utf8' });
  return tree
    .split('\n')
    .filter((l) => /^\s+0x[0-9a-f]+ /.test(l))
    .map((l) => l.trim().split(' ')[0])
    .sort();
}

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
  // A terminal the page would see: its output and its end.
  await s.page.evaluate(() => {
    window.terminalEvents = [];
    for (const name of ['session:data', 'session:exit'])
      window.quobel.listen(name, (e) => window.terminalEvents.push(e.event));
  });
  const before = standInRequests().length;
  const replies = {};
  for (const [name, args] of screenCalls) {
    const reply = await s.invoke(name, args);
    replies[name] = reply;
    assert.deepEqual(reply, { error: screenGate(name) }, name);
    shown.push([name, reply]);
  }
  const windowsBefore = topWindows();
  for (const [name, args] of lifeCalls) {
    const reply = await s.invoke(name, args);
    replies[name] = reply;
    assert.deepEqual(reply, { error: lifeGate(name) }, name);
    shown.push([name, reply]);
  }
  for (const [name, args, text] of argumentErrors) {
    const reply = await s.invoke(name, args);
    replies[`${name} ${JSON.stringify(args)}`] = reply;
    assert.deepEqual(reply, { error: text }, name);
    shown.push([`${name} (bad arguments)`, reply]);
  }
  // Nothing announces that no terminal or chooser opened: give a stray one a moment to show.
  await s.page.waitForTimeout(1000);
  assert.deepEqual(topWindows(), windowsBefore, 'a window appeared (a file chooser?)');
  shown.push(['X windows before and after the pickers', { value: `${windowsBefore.length} = ${topWindows().length}` }]);
  assert.deepEqual(await s.page.evaluate(() => window.terminalEvents), [], 'a terminal opened');
  if (mode === 'stand-in') {
    // What the application itself asks in the background is all the stand-in heard.
    const heard = standInRequests().slice(before);
    replies['stand-in heard'] = heard.map((r) => `${r.method} ${r.path}`);
    const sent = notBackground(heard);
    assert.deepEqual(sent, [], 'a refused call reached the service');
    // The stand-in is the service the application talks to: it has been asked for its status.
    assert.ok(standInRequests().some((r) => r.method === 'GET' && r.path === '/status'));
    shown.push(['stand-in service heard', { value: replies['stand-in heard'] }]);
  }
  s.save(`edition-gates-${mode}`, replies);
  await s.showReplies(
    `Other editions' screens in this edition (${mode === 'service' ? 'real quobeld' : 'stand-in service'})`,
    shown,
  );
  await s.shot(`edition-gates-${mode}`);
} finally {
  await s.close();
}
console.log(`edition gates (${mode}) passed`);
