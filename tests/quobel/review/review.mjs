// The review window's commands and problem reports through the page bridge (see
// review_test.sh). `stand-in <log>` or `real <vault> <outside> <endpoint record> <log>`.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, utimesSync, existsSync } from 'node:fs';
import { openScreens, standInRequests, until } from '../screens.mjs';

const [mode, ...rest] = process.argv.slice(2);
const readLog = (log) => (existsSync(log) ? readFileSync(log, 'utf8') : '');
const sent = "Sent. Thank you — that's reached us.";
// A "bug-report" line of the app log (tagged with the vault's name too) saying `message`.
const logged = (log, message) =>
  readLog(log)
    .split('\n')
    .some((l) => /\[bug-report[ \]]/.test(l) && l.endsWith(`] ${message}`));

async function standIn(s, [log]) {
  const shown = [];
  const posts = (path) =>
    standInRequests()
      .filter((r) => r.method === 'POST' && r.path === path)
      .map((r) => JSON.parse(r.body));

  // Steering: the note goes to the money round; blank words post nothing.
  const steer = await s.invoke('review_steer', { path: '/v/Notes/drafts/letter.md', words: '  Shorter, please \n' });
  assert.deepEqual(steer, { value: null });
  assert.deepEqual(posts('/dreamer/trigger'), [
    {
      cadence: 'money-round',
      note: 'About /v/Notes/drafts/letter.md: Shorter, please',
      about: '/v/Notes/drafts/letter.md',
    },
  ]);
  const blank = await s.invoke('review_steer', { path: '/v/Notes/drafts/letter.md', words: ' \t\n ' });
  assert.deepEqual(blank, { error: 'nothing to send' });
  assert.equal(posts('/dreamer/trigger').length, 1);
  shown.push(['review_steer', steer], ['review_steer of blanks', blank]);

  // A report: the context line, a blank line and the trimmed words; a picture within the cap.
  const report = await s.invoke('problem_report_submit', {
    description: '  The letter shows last month. ',
    place: 'sessions',
    email: ' ana@example.org ',
    reportRef: '  ',
    screenshot: 'A'.repeat(900000),
    followUpOffered: true,
    followUp: true,
    locale: 'en',
  });
  assert.deepEqual(report, { value: { message: sent } });
  let body = posts('/bug-report/submit').at(-1);
  assert.equal(body.description, 'Reported from Sessions and Claude Code.\n\nThe letter shows last month.');
  assert.equal(body.reporter_email, 'ana@example.org');
  assert.equal('report_ref' in body, false);
  assert.equal(body.screenshot_jpeg_base64.length, 900000);
  assert.equal(posts('/troubleshoot/follow-up').length, 0, 'a blank reference starts no follow-up');
  shown.push(['problem_report_submit', report]);

  // The endpoint refuses over its clock.
  const clock = await s.invoke('problem_report_submit', { description: 'x' });
  assert.deepEqual(clock, {
    error:
      "This computer's clock is too far out for the server to accept the report (server returned 401 Unauthorized: TimeStamp outside the window). Set the time automatically in your system settings and try again.",
  });
  shown.push(['problem_report_submit, clock refused', clock]);

  // A picture one character too long is left out, and said so; the follow-up starts.
  const follow = await s.invoke('problem_report_submit', {
    description: 'It froze',
    place: 'engine',
    reportRef: ' r-42 ',
    screenshot: 'A'.repeat(900001),
    followUpOffered: true,
    followUp: true,
  });
  assert.match(follow.value?.message || '', /^Sent\. Thank you — that's reached us\. .* is looking into it/);
  body = posts('/bug-report/submit').at(-1);
  assert.equal('screenshot_jpeg_base64' in body, false);
  assert.equal(body.report_ref, 'r-42');
  const ask = posts('/troubleshoot/follow-up');
  assert.equal(ask.length, 1);
  assert.equal(ask[0].screen, 'the engine on Sessions and Claude Code');
  assert.equal(ask[0].follows_report, 'r-42');
  assert.equal(ask[0].prompt_preamble, 'It froze');
  assert.match(ask[0].stamp, /^[0-9a-f]{64}$/);
  shown.push(['problem_report_submit with a follow-up', follow]);

  // Offered but not ticked: the report goes, the follow-up does not.
  const unticked = await s.invoke('problem_report_submit', {
    description: 'It froze again',
    reportRef: 'r-43',
    followUpOffered: true,
  });
  assert.deepEqual(unticked, { value: { message: sent } });
  assert.equal(posts('/bug-report/submit').at(-1).report_ref, 'r-43');
  assert.equal(posts('/troubleshoot/follow-up').length, 1, 'an unticked follow-up is not asked for');
  for (const line of [
    'posted via the daemon (69 chars, screenshot: true)',
    'refused: server returned 401 Unauthorized: TimeStamp outside the window',
    'screenshot left out: 900001 characters',
    'posted via the daemon (63 chars, screenshot: false)',
    'follow-up for r-42 started',
  ])
    assert.ok(logged(log, line), `log line ${line} in:\n${readLog(log)}`);

  s.save('review-stand-in', shown);
  await s.showReplies('Review and reports (stand-in service)', shown);
  await s.shot('review-stand-in');
}

async function real(s, [vault, outside, endpointRecord, log]) {
  const drafts = `${vault}/Notes/drafts`;
  const shown = [];
  const letter = `${drafts}/letter.md`;
  utimesSync(letter, 1700000000, 1700000000);
  const first = await s.invoke('review_render', { path: letter });
  assert.deepEqual(first, {
    value: { kind: 'md', text: '# May letter\n\n![receipt](my%20pic.PNG)\n', stamp: 1700000000000, steer: true },
  });
  assert.deepEqual(Object.keys(first.value), ['kind', 'text', 'stamp', 'steer']);
  writeFileSync(letter, '# May letter, shorter\n');
  const rewritten = await s.invoke('review_render', { path: letter });
  assert.equal(rewritten.value?.text, '# May letter, shorter\n');
  assert.notEqual(rewritten.value.stamp, first.value.stamp);
  const html = await s.invoke('review_render', { path: `${drafts}/page.html` });
  assert.equal(html.value?.kind, 'html');
  shown.push(['review_render letter.md', first], ['after a rewrite', rewritten]);

  const refused = [
    [`${drafts}/notes.MD`, `${drafts}/notes.MD is not a Markdown file`],
    [`${drafts}/.md`, `${drafts}/.md is not a Markdown file`],
    [`${drafts}/x.md`, `cannot read ${drafts}/x.md: Is a directory (os error 21)`],
    [`${drafts}/gone.md`, `${drafts}/gone.md does not exist`],
    [`${outside}/secret.md`, `${outside}/secret.md is not in this vault`],
  ];
  for (const [path, error] of refused) {
    const got = await s.invoke('review_render', { path });
    assert.deepEqual(got, { error }, path);
    shown.push([`review_render ${path.slice(path.lastIndexOf('/') + 1)}`, got]);
  }

  const srcs = [`file://${drafts}/my%20pic.PNG`, 'old.bmp', 'big.png', 'empty.png', `file://${outside}/secret.png`];
  const images = await s.invoke('review_images', { path: letter, srcs });
  const pic = readFileSync(`${drafts}/my pic.PNG`).toString('base64');
  assert.deepEqual(images, {
    value: { [srcs[0]]: `data:image/png;base64,${pic}`, 'empty.png': 'data:image/png;base64,' },
  });
  shown.push(['review_images', images]);

  const link = await s.invoke('review_link', { current: letter, href: 'plan.md#next-steps' });
  assert.deepEqual(link, { value: `${vault}/Notes/campaigns/plan.md` });
  const moved = await s.invoke('review_render', { path: link.value });
  assert.equal(moved.value?.text, '# Moved\n');
  shown.push(['review_link plan.md#next-steps', link]);

  s.save('review-real', shown);
  await s.page.evaluate(
    ([src]) => {
      const img = document.createElement('img');
      img.id = 'review-image';
      img.src = src;
      img.style.cssText =
        'position:fixed;right:40px;bottom:40px;width:160px;height:120px;image-rendering:pixelated;z-index:100000;border:1px solid #999';
      document.body.append(img);
    },
    [images.value[srcs[0]]],
  );
  await s.showReplies('Review window commands (real service)', shown);
  await s.shot('review-real');
  await s.page.evaluate(() => document.getElementById('review-image').remove());

  // Reports: the preview of what would go, no picture from a page outside the window, and a
  // report that reaches the endpoint signed.
  const reports = [];
  const open = await s.invoke('problem_report_open', { place: 'home', answers: true, locale: 'en' });
  assert.equal(open.value?.context, "Reported from Quobel's home screen.");
  const preview = await s.invoke('problem_report_preview', { description: 'The totals look wrong' });
  assert.equal(preview.value?.heading, 'What will be sent');
  assert.ok(preview.value.text.startsWith('{\n  "'), preview.value.text.slice(0, 40));
  assert.equal(JSON.parse(preview.value.text).description, 'The totals look wrong');
  assert.ok(preview.value.items.length > 0);
  const shot = await s.invoke('problem_report_screenshot', { locale: 'en' });
  assert.equal(shot.value?.state, 'capture_failed');
  const report = await s.invoke('problem_report_submit', { description: ' The totals look wrong ', reportRef: 'r-9' });
  assert.deepEqual(report, { value: { message: sent } });
  const received = await until(
    'the report at the endpoint',
    () =>
      existsSync(endpointRecord) &&
      readFileSync(endpointRecord, 'utf8')
        .trim()
        .split('\n')
        .map((l) => JSON.parse(l))
        .at(-1),
  );
  assert.equal(received.signature_ok, true);
  assert.equal(JSON.parse(received.body).description, "Reported from Quobel's home screen.\n\nThe totals look wrong");
  assert.ok(logged(log, 'screenshot: capture returned nothing'));
  reports.push(
    ['problem_report_open', open],
    ['problem_report_preview (items)', { value: preview.value.items }],
    ['problem_report_screenshot', shot],
    ['problem_report_submit', report],
    ['the endpoint received', { value: JSON.parse(received.body).description }],
  );
  s.save('report-real', reports);
  await s.showReplies('Problem reports (real service)', reports);
  await s.shot('report-real');
}

const s = await openScreens();
try {
  if (mode === 'stand-in') await standIn(s, rest);
  else await real(s, rest);
} finally {
  await s.close();
}
console.log(`review ${mode} passed`);
