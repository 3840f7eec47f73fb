// Card text without a browser: what the reader makes of the words agents write on cards.
import test from 'node:test';
import assert from 'node:assert/strict';
import { DRAWN_CHARS, cardTextHtml, cardTextSpans, drawnPart } from '../src/cardtext.js';
import { linkReading, linkTarget } from '../src/page.js';

const t = (text, more) => ({ type: 'text', text, ...more });
const link = (text, href, more) => ({ type: 'link', text, href, ...more });

test('emphasis only where it is meant', () => {
  const cases = [
    ['a **bold** word', [t('a '), t('bold', { bold: true }), t(' word')]],
    [
      'an *italic* and _one_ more',
      [t('an '), t('italic', { italic: true }), t(' and '), t('one', { italic: true }), t(' more')],
    ],
    ['__strong__', [t('strong', { bold: true })]],
    ['***both***', [t('both', { bold: true, italic: true })]],
    // A price, a snake_case word and a lone star stay as typed.
    ['12 * 3 = 36', [t('12 * 3 = 36')]],
    ['12 *', [t('12 *')]],
    ['set tax_rate_eu in the file', [t('set tax_rate_eu in the file')]],
    ['file_name_', [t('file_name_')]],
    // Unclosed, or closed by a run of another length, or not on the same line.
    ['**not closed', [t('**not closed')]],
    ['**a* b', [t('**a* b')]],
    ['*one\nline*', [t('*one\nline*')]],
    // An opener needs a non-blank after it, a closer a non-blank before it.
    ['* not * this', [t('* not * this')]],
    ['x*y*', [t('x*y*')]],
    ['*a*b', [t('*a*b')]],
    ['**a *b* c**', [t('a ', { bold: true }), t('b', { bold: true, italic: true }), t(' c', { bold: true })]],
  ];
  for (const [text, spans] of cases) assert.deepEqual(cardTextSpans(text), spans, text);
});

test('escapes, code and bullets', () => {
  const cases = [
    ['\\*not italic\\*', [t('*not italic*')]],
    ['a \\\\ b \\q', [t('a \\ b \\q')]],
    ['run `make all` now', [t('run '), { type: 'code', text: 'make all' }, t(' now')]],
    ['an empty `` pair', [t('an empty `` pair')]],
    ['`**raw**`', [{ type: 'code', text: '**raw**' }]],
    ['- rent\n  - water\n-not a bullet', [t('• rent\n  • water\n-not a bullet')]],
  ];
  for (const [text, spans] of cases) assert.deepEqual(cardTextSpans(text), spans, text);
});

test('links: labelled, bare and refused', () => {
  const cases = [
    ['see [the bill](https://example.com/b?id=1)', [t('see '), link('the bill', 'https://example.com/b?id=1')]],
    ['[write](mailto:bo@example.org)', [link('write', 'mailto:bo@example.org')]],
    // Neither web nor mail: only the label shows.
    ['[the file](ftp://example.com/x)', [t('the file')]],
    ['[run](javascript:alert(1))', [t('run)')]],
    ['[spaced](https://a.com/x y)', [t('[spaced]('), link('https://a.com/x', 'https://a.com/x'), t(' y)')]],
    [
      'at https://example.com/a_b, then',
      [t('at '), link('https://example.com/a_b', 'https://example.com/a_b'), t(', then')],
    ],
    ['(see http://x.io/p).', [t('(see '), link('http://x.io/p', 'http://x.io/p'), t(').')]],
    ['www.bank.fi/login!', [link('www.bank.fi/login', 'https://www.bank.fi/login'), t('!')]],
    [
      'mail anna.berg@firma.se today',
      [t('mail '), link('anna.berg@firma.se', 'mailto:anna.berg@firma.se'), t(' today')],
    ],
    ['on example.com.', [t('on '), link('example.com', 'https://example.com'), t('.')]],
    ['open quobel.app/help?x=1', [t('open '), link('quobel.app/help?x=1', 'https://quobel.app/help?x=1')]],
    // Endings outside the list, and addresses inside words, hosts or paths, stay text.
    ['example.community and notes.txt and v1.2', [t('example.community and notes.txt and v1.2')]],
    ['xhttps://a.com', [t('xhttps://a.com')]],
    ['/srv/example.com', [t('/srv/example.com')]],
    ['**https://a.com**', [link('https://a.com', 'https://a.com', { bold: true })]],
    ['https://', [t('https://')]],
  ];
  // The host words beside links are the next tests'.
  for (const [text, spans] of cases)
    assert.deepEqual(
      cardTextSpans(text).filter((s) => s.type !== 'host'),
      spans,
      text,
    );
});

// Words that look like one address over a link to another, words that name no host, a login
// before the host, and direction controls or other scripts in the address: the host it opens is
// shown beside the words, by the app, before any words of the card's that follow; the link
// keeps its address as the card wrote it (the press asks about it in the app's dialog).
test('a link reads where it goes', () => {
  const host = (text, href) => ({ type: 'host', text, href });
  const cases = [
    [
      '[https://www.op.fi/login](https://op-fi.example/login)',
      [
        // The words name another host than the link opens: the dialog says it.
        link('https://www.op.fi/login', 'https://op-fi.example/login', { others: ['www.op.fi'] }),
        host('op-fi.example', 'https://op-fi.example/login'),
      ],
    ],
    [
      '[www.op.fi](https://op-fi.example/)',
      [
        link('www.op.fi', 'https://op-fi.example/', { others: ['www.op.fi'] }),
        host('op-fi.example', 'https://op-fi.example/'),
      ],
    ],
    [
      'log in at https://www.op.fi@evil.example/login now',
      [
        t('log in at '),
        link('https://www.op.fi@evil.example/login', 'https://www.op.fi@evil.example/login'),
        host('evil.example', 'https://www.op.fi@evil.example/login'),
        t(' now'),
      ],
    ],
    [
      'https://offers.example/\u202elmth.yap-ot-knab-ruoy//',
      [
        link(
          'https://offers.example/\u27e8U+202E\u27e9lmth.yap-ot-knab-ruoy//',
          'https://offers.example/\u202elmth.yap-ot-knab-ruoy//',
        ),
        host('offers.example', 'https://offers.example/\u202elmth.yap-ot-knab-ruoy//'),
      ],
    ],
    [
      '[the bank](https://b\u00fccher.de/)',
      [link('the bank', 'https://b\u00fccher.de/'), host('xn--bcher-kva.de', 'https://b\u00fccher.de/')],
    ],
    // The card's own words that pass for the app's: the app's come first, beside the link.
    [
      '[your bank](https://op-fi.example/login) **(opens www.op.fi)**',
      [
        link('your bank', 'https://op-fi.example/login'),
        host('op-fi.example', 'https://op-fi.example/login'),
        t(' '),
        t('(opens ', { bold: true }),
        link('www.op.fi', 'https://www.op.fi', { bold: true }),
        t(')', { bold: true }),
      ],
    ],
    [
      '[pay 9800.00 EUR](https://www.op.fi/)',
      [link('pay 9800.00 EUR', 'https://www.op.fi/'), host('www.op.fi', 'https://www.op.fi/')],
    ],
    // Words that name the host the link opens need nothing beside them.
    ['[WWW.OP.FI](https://www.op.fi/login)', [link('WWW.OP.FI', 'https://www.op.fi/login')]],
  ];
  for (const [text, spans] of cases) assert.deepEqual(cardTextSpans(text), spans, text);
  assert.equal(
    cardTextHtml('[www.op.fi](https://op-fi.example/)'),
    '<a class="card-link" data-href="https://op-fi.example/" data-others="www.op.fi">www.op.fi</a><span class="link-host"> (opens op-fi.example)</span>',
  );
});

// Where a press goes, as the browser reads the address, and its host as the address writes it,
// for the app's dialog to name both.
test("a link's target: what the browser is handed, its host, and the host as written", () => {
  const cases = [
    ['https://www.op.fi/login', { href: 'https://www.op.fi/login', host: 'www.op.fi', written: 'www.op.fi' }],
    ['HTTPS://WWW.OP.FI/', { href: 'HTTPS://WWW.OP.FI/', host: 'www.op.fi', written: 'WWW.OP.FI' }],
    [
      'https://b\u00fccher.de/x',
      { href: 'https://xn--bcher-kva.de/x', host: 'xn--bcher-kva.de', written: 'b\u00fccher.de' },
    ],
    // Characters that are not seen, or that mark another letter, inside a host: the browser
    // reads a host all the same.
    [
      'https://bank.\ufeffexample/',
      { href: 'https://bank.example/', host: 'bank.example', written: 'bank.\ufeffexample' },
    ],
    [
      'https://op\u0332.fi/',
      {
        href: new URL('https://op\u0332.fi/').href,
        host: new URL('https://op\u0332.fi/').hostname,
        written: 'op\u0332.fi',
      },
    ],
    ['https://%77ww.op.fi/', { href: 'https://%77ww.op.fi/', host: 'www.op.fi', written: 'www.op.fi' }],
    [
      'https://www.op.fi@evil.example:8443/login',
      {
        href: 'https://www.op.fi@evil.example:8443/login',
        host: 'evil.example',
        written: 'evil.example',
        plain: false,
      },
    ],
    ['https:\\\\evil.example\\x', { href: 'https://evil.example/x', host: 'evil.example', written: 'evil.example' }],
    // No slashes after the scheme: read as the browser's parser reads it, as the shell does too.
    ['https:evil.example/x', { href: 'https:evil.example/x', host: 'evil.example', written: 'evil.example' }],
    ['http://[::1]:8080/', { href: 'http://[::1]:8080/', host: '[::1]', written: '[::1]' }],
    ['http://0xCB.0.113.7/', { href: 'http://0xCB.0.113.7/', host: '203.0.113.7', written: '0xCB.0.113.7' }],
    ['mailto:anna@firma.se', { href: 'mailto:anna@firma.se', host: 'firma.se', written: 'firma.se', mail: true }],
  ];
  for (const [target, want] of cases)
    assert.deepEqual(linkTarget(target), { mail: false, plain: want.href === target, ...want }, target);
  for (const target of ['ftp://example.org/', 'javascript:alert(1)', 'www.op.fi', '', 'https://', 'mailto:a@b,c@d'])
    assert.equal(linkTarget(target), null, target);
  assert.ok(linkTarget('https://op\u0332.fi/').host.startsWith('xn--'));
});

// Words that name a host in any form the browser reads one (an IP address, "localhost", a single
// label after a scheme, a host written with another full stop or split by an invisible
// character) are compared with the target; words with letters beyond ASCII always show the host;
// a mail link to more than one person is no link.
test('every host the words name is compared with the target', () => {
  const evil = 'https://evil.example/login';
  // [words, target, the host shown beside them (or null)]
  const cases = [
    ['10.0.0.1', evil, 'evil.example'],
    ['0xCB.0.113.7', evil, 'evil.example'],
    ['0xCB.0.113.7', 'https://203.0.113.7/', null],
    ['[::1]', evil, 'evil.example'],
    ['[fe80::1%eth0]', evil, 'evil.example'],
    ['localhost:8080', evil, 'evil.example'],
    ['http://intranet/login', evil, 'evil.example'],
    ...['\uff0e', '\u3002', '\uff61', '\u2024', '\ufe52'].map((dot) => [`www.op${dot}fi`, evil, 'evil.example']),
    ['www.op\u200b.fi', evil, 'evil.example'],
    // A host with a character that is not seen or a mark inside it, as the browser reads it.
    ['bank.\ufeffexample', evil, 'evil.example'],
    ['op\u0332.fi', evil, 'evil.example'],
    ['op\u0332.fi', 'https://op\u0332.fi/', new URL('https://op\u0332.fi/').hostname],
    // A dot or a hyphen before the name, and the characters a person reads as the dot.
    ['.www.op.fi', evil, 'evil.example'],
    ['-www.op.fi', evil, 'evil.example'],
    ['www\\.op\\.fi', evil, 'evil.example'],
    ['https:\\\\evil.example', 'https://evil.example/', null],
    ...['\u00b7', '\u30fb', '\u2e31', '\u0701', '\ua4f8', '\ua78f', '\u0660'].map((dot) => [
      `www${dot}op${dot}fi`,
      evil,
      'evil.example',
    ]),
    ['Sign in \u00b7 www.op.fi', 'https://www.op.fi/', null],
    ['www.op\u200b.fi', 'https://www.op.fi/', null],
    ['bank.\ufeffexample', 'https://bank.example/', null],
    // The Greek ο over its own host: not another host, but the host is shown in its true letters.
    ['https://www.\u03bfp.fi/login', 'https://www.xn--p-rmb.fi/login', 'www.xn--p-rmb.fi'],
    ['Maksa l\u00e4hett\u00e4j\u00e4lle', 'https://www.op.fi/', 'www.op.fi'],
    // Figures and plain words name no host: the host they open is shown.
    ['pay 12.50 EUR', 'https://www.op.fi/', 'www.op.fi'],
    ['version 1.2.3', 'https://www.op.fi/', 'www.op.fi'],
    ['anna@firma.se', 'mailto:anna@firma.se', null],
  ];
  for (const [words, target, shown] of cases) {
    const reading = linkReading(words, target);
    assert.equal(reading.showHost ? reading.host : null, shown, JSON.stringify(words));
  }
  // A host's path names no host.
  assert.equal(linkReading('https://example.com/a/index.html', 'https://example.com/a/index.html').showHost, false);
  for (const target of [
    'mailto:anna@firma.se,bo@evil.example',
    'mailto:anna@firma.se%2Cbo@evil.example',
    'mailto:anna@firma.se?bcc=bo@evil.example',
    'mailto:anna@firma.se?CC=bo@evil.example',
    'mailto:?to=bo@evil.example',
    'mailto:bo@evil.example;anna@firma.se',
    'mailto:bo@evil.example%3Banna@firma.se',
  ])
    assert.deepEqual(cardTextSpans(`[anna@firma.se](${target})`), [{ type: 'text', text: 'anna@firma.se' }], target);
});

// Words drawn as one run are read as one, however the card's text splits them: links to one
// address side by side, in other styles, or with text touching them.
test('a link is read with the words drawn against it', () => {
  const evil = 'https://evil.example/x';
  for (const text of [
    `[www](${evil})[.op.fi](${evil})`,
    `**[www.op](${evil})**[.fi](${evil})`,
    `Sign in at op[.fi](${evil})`,
    `[www.op](${evil}).fi`,
  ]) {
    const spans = cardTextSpans(text);
    const links = spans.filter((s) => s.type === 'link');
    assert.ok(links.length > 0, text);
    assert.equal(spans.filter((s) => s.type === 'host').length, 1, text);
    const after = spans[spans.lastIndexOf(links[links.length - 1]) + 1];
    assert.deepEqual(after, { type: 'host', text: 'evil.example', href: evil }, text);
  }
  // Words apart from it are not: the words themselves name no host; a run that names the
  // link's own host needs nothing beside it.
  assert.deepEqual(cardTextSpans('See [the bank](https://www.op.fi/) today'), [
    { type: 'text', text: 'See ' },
    { type: 'link', text: 'the bank', href: 'https://www.op.fi/' },
    { type: 'host', text: 'www.op.fi', href: 'https://www.op.fi/' },
    { type: 'text', text: ' today' },
  ]);
  assert.deepEqual(cardTextSpans('([www.op.fi](https://www.op.fi/))'), [
    { type: 'text', text: '(' },
    { type: 'link', text: 'www.op.fi', href: 'https://www.op.fi/' },
    { type: 'text', text: ')' },
  ]);
});

test('the HTML form escapes, breaks lines and keeps figures together', () => {
  assert.equal(
    cardTextHtml('<img src=x onerror=alert(1)> & "q"'),
    '&lt;img src=x onerror=alert(1)&gt; &amp; &quot;q&quot;',
  );
  assert.equal(cardTextHtml('one\ntwo'), 'one<br>two');
  assert.equal(
    cardTextHtml('**Pay** 1 200 € by 3 %, not 12 * 3 EUR'),
    '<strong>Pay</strong> 1\u00a0200\u00a0€ by 3\u00a0%, not 12 * 3 EUR',
  );
  assert.equal(
    cardTextHtml('[bill](https://x.com/?a=1&b="2")'),
    '<a class="card-link" data-href="https://x.com/?a=1&amp;b=&quot;2&quot;">bill</a><span class="link-host"> (opens x.com)</span>',
  );
  assert.equal(cardTextHtml('*see* `a<b`'), '<em>see</em> <code>a&lt;b</code>');
  assert.equal(cardTextHtml(null), '');
});

test('a line that turns direction is set apart from what follows it', () => {
  const cases = [
    ['Pay Harbour Lets \u202e 1 200 €', '<bdi>Pay Harbour Lets \u202e 1\u00a0200\u00a0€</bdi>'],
    ['Rent to \u05d3\u05d9\u05e8\u05d4\nDue 1 April', '<bdi>Rent to \u05d3\u05d9\u05e8\u05d4</bdi><br>Due 1 April'],
    ['Isolated \u2067x\u2069 and marked \u200f', '<bdi>Isolated \u2067x\u2069 and marked \u200f</bdi>'],
    ['Plain 10 € to FI21', 'Plain 10\u00a0€ to FI21'],
  ];
  for (const [text, html] of cases) assert.equal(cardTextHtml(text), html, JSON.stringify(text));
});

// A text past what a screen draws is drawn cut, with a word saying so: the window lays out a
// card of 42,000 characters that turn direction as fast as one of 2,000.
test('a long text is drawn cut', () => {
  let long = '';
  for (let i = 0; long.length < 42000; i += 1) long += `\u20ac\u05f4${i} `;
  const html = cardTextHtml(long);
  assert.match(html, /<span class="card-text-cut">… \(The text goes on; the app draws only its beginning\.\)<\/span>$/);
  assert.ok(html.length < 2 * DRAWN_CHARS, `${html.length} characters drawn`);
  assert.equal(drawnPart(long).shown, Array.from(long).slice(0, DRAWN_CHARS).join(''));
  assert.deepEqual(drawnPart('short'), { shown: 'short', cut: false });
});
