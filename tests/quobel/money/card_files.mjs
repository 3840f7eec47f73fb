// The card writers, the card files and the page server (see card_files_test.sh).
// Arguments: QUESTIONS (the active person's questions folder) PORT (quobeld's) QUOBELD (its program)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { join } from 'node:path';
import { openScreens, until } from '../screens.mjs';

const [questions, , quobeld] = process.argv.slice(2);
const s = await openScreens();
const { replies, call } = s;

// The card's frontmatter as PyYAML reads it (cut where the card rule cuts: the first line, after
// a byte-order mark, and the next line that begin with "---"), or the reason it does not read.
const yamlOf = (file) =>
  JSON.parse(
    execFileSync(
      '/usr/bin/python3',
      [
        '-c',
        `
import json, sys, yaml
text = open(sys.argv[1], encoding="utf-8", newline="").read().lstrip("\\ufeff")
lines = text.split("\\n")
close = next(i for i in range(1, len(lines)) if lines[i].startswith("---"))
try:
    print(json.dumps({"yaml": yaml.safe_load("\\n".join(lines[1:close]))}, default=str))
except yaml.YAMLError as e:
    print(json.dumps({"error": str(e)}))
`,
        file,
      ],
      { encoding: 'utf8' },
    ),
  );

// Whether every line of `before` but those in `gone` stands in `after`, in order.
const keepsLines = (before, after, gone) => {
  const have = after.split('\n');
  let at = 0;
  for (const line of before.split('\n')) {
    if (gone.includes(line)) continue;
    while (at < have.length && have[at] !== line) at += 1;
    if (at === have.length) return false;
    at += 1;
  }
  return true;
};

// What the page server answers to the bytes of one raw request (status line's code), or
// 'closed' when it ends the connection without an answer.
const pageUrl = new URL(process.env.QUOBEL_PAGE_URL);
const token = pageUrl.pathname.split('/')[1];
const rawAnswer = (bytes) =>
  new Promise((resolve, reject) => {
    const socket = net.connect(Number(pageUrl.port), '127.0.0.1');
    let got = '';
    socket.setTimeout(15000, () => {
      socket.destroy();
      reject(new Error('the page server did not answer'));
    });
    socket.on('data', (d) => {
      got += d.toString('latin1');
    });
    socket.on('error', () => {});
    socket.on('close', () => {
      const m = /^HTTP\/1\.1 (\d{3})/.exec(got);
      resolve(m ? Number(m[1]) : 'closed');
    });
    socket.end(bytes);
  });

try {
  // Set-up cards: a FIFO among them does not hang `stage`, and a card that is a link to a file
  // outside the vault is not followed (the outside file says the question was answered).
  const stage = await call('stage (a FIFO and a link among the set-up cards)', 'stage', {});
  assert.ok(stage.value, JSON.stringify(stage));
  assert.equal(stage.value.setup_asked, false, 'the linked card was read');
  assert.equal(stage.value.setup_answered, false);

  // The page server answers a request it cannot read, and refuses an unclear one.
  const host = `127.0.0.1:${pageUrl.port}`;
  const target = `/${token}/index.html`;
  const requests = [
    ['a head over the limit', `GET ${target} HTTP/1.1\r\nHost: ${host}\r\nX-Big: ${'a'.repeat(20000)}\r\n\r\n`, 431],
    [
      'two Content-Length',
      `POST /${token}/invoke/stage HTTP/1.1\r\nHost: ${host}\r\nContent-Length: 2\r\n` + 'Content-Length: 3\r\n\r\n{}',
      400,
    ],
    [
      'a bad chunk size',
      `POST /${token}/invoke/stage HTTP/1.1\r\nHost: ${host}\r\nTransfer-Encoding: chunked\r\n\r\n` +
        'zz\r\n{}\r\n0\r\n\r\n',
      400,
    ],
    ['no HTTP at all', 'hello\r\n\r\n', 400],
    ['two Host headers', `GET ${target} HTTP/1.1\r\nHost: ${host}\r\nHost: evil.example\r\n\r\n`, 400],
    [
      'two Host headers, the foreign one first',
      `GET ${target} HTTP/1.1\r\nHost: evil.example\r\nHost: ${host}\r\n\r\n`,
      400,
    ],
    [
      'two Origin headers',
      `GET ${target} HTTP/1.1\r\nHost: ${host}\r\nOrigin: http://${host}\r\n` + 'Origin: http://evil.example\r\n\r\n',
      400,
    ],
    [
      'one Host, one Origin of ours',
      `GET ${target} HTTP/1.1\r\nHost: ${host}\r\nOrigin: http://${host}\r\n` + 'Connection: close\r\n\r\n',
      200,
    ],
    ['a foreign Host', `GET ${target} HTTP/1.1\r\nHost: evil.example\r\n\r\n`, 403],
  ];
  for (const [what, bytes, want] of requests) {
    const got = await rawAnswer(bytes);
    replies.push([`page server: ${what}`, { value: got }]);
    assert.equal(got, want, what);
  }

  // A NUL is refused by both writers and the card stays byte for byte.
  const plainCard = '---\nslug: nul-card\nquestion: "Which?"\nstatus: open\nkind: judgment\n---\n\nBody.\n';
  writeFileSync(join(questions, 'nul-card.md'), plainCard);
  const nulAnswer = await call('answer_question with a NUL', 'answer_question', { slug: 'nul-card', text: 'a\u0000b' });
  assert.match(nulAnswer.error ?? '', /text must not contain a NUL character/);
  const nulReason = await call('dismiss_question, a NUL in the reason', 'dismiss_question', {
    slug: 'nul-card',
    reason: 'no\u0000pe',
  });
  assert.match(nulReason.error ?? '', /reason must not contain a NUL character/);
  assert.equal(readFileSync(join(questions, 'nul-card.md'), 'utf8'), plainCard);

  // Hostile cards, answered and dismissed: every other line stays, the reader reads what was
  // written, and the card is YAML (where its other lines were).
  const given = 'Yes \u001b[1mbold\u007f \ufffe \u0085 \u2028 \u{1fffe}\tdone';
  const tail = 'question: "Why?"\nkind: judgment\nasked_at: 2026-04-01T09:00:00Z\n';
  const hostile = [
    // A quote never closed swallows the lines after it, as YAML reads them: no writer can
    // rewrite such a card exactly, so both refuse and leave it as it is.
    [
      'an open quote on the status',
      (slug) => `---\nstatus: "open\nslug: ${slug}\n${tail}---\n\nBody\n`,
      ['status: "open'],
      'refused',
    ],
    [
      'an open quote before the status, closed later',
      (slug) => `---\nslug: ${slug}\nnote: "see below\nand more"\nstatus: open\n${tail}---\nBody\n`,
      ['status: open'],
      true,
    ],
    [
      'an open quote before the status, never closed',
      (slug) => `---\nslug: ${slug}\nnote: "see below\nstatus: open\n${tail}---\nBody\n`,
      ['status: open'],
      'refused',
    ],
    [
      'a multi-line answer',
      (slug) => `---\nslug: ${slug}\nstatus: open\nanswer: |\n  old one\n\n  old two\n${tail}---\nBody\n`,
      ['status: open', 'answer: |', '  old one', '', '  old two'],
      true,
    ],
    [
      // YAML readers refuse a tab where a value starts, so the app leaves the card as it is.
      'a tab after the colon',
      (slug) => `---\nslug: ${slug}\nstatus:\topen\n${tail}---\nBody\n`,
      ['status:\topen'],
      'refused',
    ],
    [
      // A line that only begins with "---" is no fence: YAML front-matter readers read on past it.
      'closed by ---extra',
      (slug) => `---\nslug: ${slug}\nstatus: open\n${tail}---extra\n\nBody\n`,
      ['status: open'],
      'refused',
    ],
    [
      'closed by a fence with blanks after it',
      (slug) => `---\nslug: ${slug}\nstatus: open\n${tail}---  \n\nBody\n`,
      ['status: open'],
      true,
    ],
    [
      'blank lines after the fence',
      (slug) => `---\nslug: ${slug}\n\nstatus: open\n${tail}\n---\n\n\nBody\n`,
      ['status: open'],
      true,
    ],
    [
      'CR LF lines',
      (slug) => `---\r\nslug: ${slug}\r\nstatus: open\r\n${tail.replaceAll('\n', '\r\n')}---\r\n\r\nBody\r\n`,
      ['status: open\r'],
      true,
    ],
  ];
  for (const [i, [what, make, goes, yamlAfter]] of hostile.entries()) {
    for (const how of ['answer', 'dismiss']) {
      const slug = `hostile-${i}-${how}`;
      const file = join(questions, `${slug}.md`);
      const before = make(slug);
      writeFileSync(file, before);
      const reply =
        how === 'answer'
          ? await call(`answer ${what}`, 'answer_question', { slug, text: given })
          : await call(`dismiss ${what}`, 'dismiss_question', { slug, reason: 'Not \u001b mine' });
      if (yamlAfter === 'refused') {
        assert.ok('error' in reply, `${how} ${what} was written: ${JSON.stringify(reply)}`);
        assert.equal(readFileSync(file, 'utf8'), before, `${how} ${what} changed the card`);
        continue;
      }
      assert.ok(!('error' in reply), `${how} ${what}: ${JSON.stringify(reply)}`);
      const after = readFileSync(file, 'utf8');
      // The old answer goes when the card is answered; a dismissal replaces the status alone.
      const gone = how === 'answer' ? goes : goes.filter((l) => l.startsWith('status'));
      assert.ok(keepsLines(before, after, gone), `${how} ${what} lost a line:\n${after}`);
      // The frontmatter holds no raw control (the dismissal's section in the body is the person's text).
      const front = after.slice(0, after.search(/\n---[ \t]*\r?\n/));
      assert.ok(
        // eslint-disable-next-line no-control-regex -- the raw controls are what is looked for
        !/[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f\u0085\ufffe]/.test(front),
        `${how} ${what} wrote a raw control:\n${after}`,
      );
      assert.equal(before.includes('\r\n'), after.includes('\r\n'), `${how} ${what} changed its line ends`);
      assert.ok(
        after.includes(before.includes('---extra') ? '---extra\n\nBody' : 'Body'),
        `${how} ${what} lost its body`,
      );
      const open = JSON.parse((await s.invoke('open_questions', {})).value);
      assert.ok(!open.some((c) => c.slug === slug), `${how} ${what} still reads as open`);
      if (!yamlAfter) continue;
      const read = yamlOf(file);
      assert.ok(read.yaml, `${how} ${what} is no YAML: ${read.error}\n${after}`);
      assert.equal(read.yaml.status, how === 'answer' ? 'answered' : 'dismissed', `${how} ${what}`);
      assert.equal(read.yaml.slug, slug);
      assert.equal(read.yaml.kind, 'judgment');
      if (how === 'answer') assert.equal(read.yaml.answer, given, `${how} ${what}`);
      else assert.equal(read.yaml.dismiss_reason, 'Not \u001b mine');
    }
  }

  // The app's own reader reads the escaped answer back as given: the card opened again shows it.
  const again = join(questions, 'hostile-1-answer.md');
  writeFileSync(again, readFileSync(again, 'utf8').replace('status: answered', 'status: open'));
  const reopened = JSON.parse((await s.invoke('open_questions', {})).value).find((c) => c.slug === 'hostile-1-answer');
  assert.equal(reopened?.answer, given);
  replies.push(['the answer read back', { value: reopened.answer }]);

  // A card closed by a fence with blanks after it is among the service's open questions
  // without any writer touching it.
  writeFileSync(
    join(questions, 'extra-fence.md'),
    '---\nentity_type: question\nslug: extra-fence\n' +
      'question: "Closed by a fence with blanks?"\nstatus: open\nasked_by: dreamer:money\n--- \t\n\nBody.\n',
  );
  const listed = await until(
    'the card closed by a fence with blanks among the open questions',
    () => {
      const out = execFileSync(quobeld, ['tool', 'list_open_questions'], {
        encoding: 'utf8',
        env: { ...process.env, TV_CONFIG_DIR: join(questions, '..', '..', '..', '.quobel') },
      });
      return out.includes('extra-fence') && out;
    },
    60,
  );
  replies.push([
    'quobeld tool list_open_questions',
    { value: listed.split('\n').find((l) => l.includes('extra-fence')) },
  ]);

  s.save('card-files', Object.fromEntries(replies));
  await s.showReplies('Card writers, card files and the page server', replies);
  await s.shot('card-files');
} finally {
  await s.close();
}
