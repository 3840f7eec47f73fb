// The review dialog's Markdown renderer (the bundle the window loads) in Chromium, on drafts as a
// round may write them: a draft of many diagrams draws no more than a draft is given and leaves
// the rest as their source with why; a diagram of more statements or edges than a draft's
// diagram may hold, or a line longer than it may hold, is refused quickly (the longest task is
// logged);
// a drawing no longer wanted (its dialog closed) stops between two diagrams; a diagram that would
// ask more of the layout than its statements show (a packet's bits, a block diagram's columns, a
// gantt chart's ticks, its own settings of these, its own CSS) is refused before it is laid out
// while the draft's other diagrams are drawn, whatever form its grammar takes (a packet's range on
// the keyword's own line, a gantt chart's settings in capitals), within 100 ms once its kind is
// loaded; a draft's own CSS never reaches the words beside a link that say where it goes, and
// markup that draws by itself (SVG, MathML, moving text) is dropped; every web link points at
// the dialog's address, whose press asks; and a draft whose diagrams cannot be drawn, Mermaid's
// pieces not loading, is drawn with them as their source.
// The renderer and the pieces of Mermaid it loads beside it are served as the application serves
// them, from one origin.
// Usage: node md_bounds.mjs <desktop/web> <review-md.web.js>
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { basename, dirname, join, normalize, resolve } from 'node:path';
import { PACE, browserProgram } from '../screens.mjs';

const [web, bundlePath] = process.argv.slice(2);
const require = createRequire(resolve(web, 'package.json'));
const { chromium } = require('playwright-core');
const vendor = dirname(resolve(bundlePath));
const ORIGIN = 'http://review.test';

const small = 'flowchart LR\n  A[one] --> B[two]\n  B --> C[three]\n';
const draft = (diagrams) =>
  `# A draft\n\n${diagrams.map((d, i) => `## Part ${i + 1}\n\n\`\`\`mermaid\n${d}\`\`\`\n`).join('\n')}`;
let wide = 'flowchart TD\n';
// More statements than a diagram in a draft may hold, in few characters.
for (let i = 0; i < 200; i += 1) wide += `  a${i % 9} --> b${i % 7}\n`;
// More edges than the renderer lays out, in one statement.
const chain = `flowchart LR\n  ${[...'abcdefghijklm'].join('-->')}\n`;
// A kind whose statements cost more: five relations are drawn, six are not.
const classes = (n) => `classDiagram\n${Array.from({ length: n - 1 }, (_, i) => `  C${i} <|-- C${i + 1}\n`).join('')}`;

const browser = await chromium.launch({ executablePath: browserProgram, args: ['--no-sandbox'] });
const problems = [];
// PACE's time on an unloaded machine, against which a bound on time is set.
const QUIET_PACE_MS = 80;
async function paceOf() {
  const page = await browser.newPage();
  const pace = await page.evaluate(PACE);
  await page.close();
  return pace;
}
try {
  // Draws `text` into a fresh blank page (or into `into`, a page of its own kept open);
  // `stopAfter` diagrams drawn, the drawing is no longer wanted. Answers what the page holds
  // afterwards.
  const blankPage = async (withoutMermaid = false) => {
    const page = await browser.newPage();
    page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
    await page.route(`${ORIGIN}/**`, (route) => {
      const path = new URL(route.request().url()).pathname;
      if (path === '/')
        return route.fulfill({ contentType: 'text/html', body: '<!doctype html><html><body></body></html>' });
      const file = normalize(join(vendor, path));
      if (!file.startsWith(`${vendor}/`) || !file.endsWith('.js') || (withoutMermaid && path.startsWith('/mermaid/')))
        return route.fulfill({ status: 404, body: '' });
      return route.fulfill({ contentType: 'text/javascript', body: readFileSync(file) });
    });
    await page.goto(`${ORIGIN}/`);
    await page.addScriptTag({ url: `${ORIGIN}/${basename(bundlePath)}` });
    return page;
  };
  const mount = async (text, stopAfter = Infinity, { withoutMermaid = false, links = false, into = null } = {}) => {
    const page = into || (await blankPage(withoutMermaid));
    const got = await page.evaluate(
      async ([t, stop, withLinks]) => {
        const live = () => document.querySelectorAll('figure.diagram svg').length < stop;
        // Whether a diagram was laid out: Mermaid lays each out in an element of the page of its own.
        let laidOut = 0;
        const watch = new MutationObserver((changes) => {
          for (const c of changes)
            for (const n of c.addedNodes) if (/^d?review-diagram-\d+$/.test(n.id || '')) laidOut += 1;
        });
        watch.observe(document.body, { childList: true, subtree: true });
        const t0 = performance.now();
        // The longest piece of work the drawing held the page for, for the log.
        let longest = 0;
        new PerformanceObserver((list) => {
          for (const e of list.getEntries()) if (e.startTime >= t0) longest = Math.max(longest, e.duration);
        }).observe({ type: 'longtask' });
        await window.ReviewMd.mount(document, t, {
          base: 'http://127.0.0.1:9/',
          live: stop === null ? undefined : live,
          ...(withLinks ? { link: 'quobel://link/' } : {}),
        });
        const ms = performance.now() - t0;
        watch.disconnect();
        await new Promise((r) => setTimeout(r, 0));
        // Each link's words, where it points, and how the words beside it that say which host it
        // opens are drawn (null where there are none).
        const hostWords = (a) => {
          const host = a.nextElementSibling?.classList.contains('link-host') ? a.nextElementSibling : null;
          if (!host) return null;
          host.scrollIntoView({ block: 'center' });
          const css = getComputedStyle(host);
          const box = host.getBoundingClientRect();
          // What is drawn at the middle of the words: they themselves, or something over them.
          const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
          return {
            text: host.textContent,
            seen: css.display !== 'none' && css.visibility === 'visible' && Number(css.opacity) === 1,
            size: parseFloat(css.fontSize),
            width: Math.round(box.width),
            onTop: top === host || host.contains(top),
          };
        };
        return {
          links: [...document.querySelectorAll('.page a[href^="quobel:"]')].map((a) => ({
            words: a.textContent,
            href: a.getAttribute('href'),
            host: hostWords(a),
          })),
          // What else a press would follow, past the reading of its words ("//link/…" resolves
          // to the dialog's own address).
          bare: [...document.querySelectorAll('.page [href]:not(a)')].map((n) => n.getAttribute('href')),
          styled: document.querySelectorAll('.page [style], .page style, .page bdo, .page [color], .page [face]')
            .length,
          // Markup that draws by itself, outside the app's own diagrams.
          drawing: [...document.querySelectorAll('.page svg, .page math, .page marquee, .page canvas, .page video')]
            .filter((n) => !n.closest('figure.diagram'))
            .map((n) => n.localName),
          text: document.querySelector('.page')?.textContent || '',
          foreign: document.documentElement.outerHTML.includes('evil.example/x'),
          heights: [...document.querySelectorAll('figure.diagram svg')].map((s) =>
            Math.round(s.getBoundingClientRect().height),
          ),
          longest: Math.round(longest),
          ms,
          laidOut,
          drawn: document.querySelectorAll('figure.diagram svg').length,
          why: [...document.querySelectorAll('.diagram-error')].map((e) => e.textContent),
          untouched: document.querySelectorAll('.page pre:not(figure pre) > code.language-mermaid').length,
          title: document.querySelector('.page h1')?.textContent,
        };
      },
      [text, Number.isFinite(stopAfter) ? stopAfter : null, links],
    );
    if (!into) await page.close();
    return got;
  };

  // Thirty diagrams: at most sixteen drawn (fewer when the time a draft is given runs out first),
  // every other one left as its source with why.
  const many = await mount(draft(Array(30).fill(small)));
  assert.ok(many.drawn >= 1 && many.drawn <= 16, JSON.stringify(many));
  assert.equal(many.drawn + many.why.length, 30, JSON.stringify(many));
  assert.ok(
    many.why.includes('Not drawn: a draft shows at most 16 diagrams.') || many.drawn < 16,
    JSON.stringify(many),
  );
  for (const why of many.why) assert.match(why, /^Not drawn: /);

  console.log(`thirty diagrams: the longest task took ${many.longest} ms`);

  // A diagram past the bounds of a draft's diagrams is refused, not laid out: too many statements
  // (more for a kind that costs more), or more edges than the renderer lays out.
  const longLabel = `flowchart LR\n  a["${'x'.repeat(94)}"] --> b\n`;
  const big = await mount(draft([wide, small, chain, classes(5), classes(6), longLabel]));
  assert.equal(big.drawn, 2, JSON.stringify(big));
  assert.equal(big.why.length, 4, JSON.stringify(big));
  assert.equal(
    big.why[0],
    'Not drawn: a diagram of this kind in a draft holds at most 10 statements in 1200 characters.',
  );
  assert.match(big.why[1], /^Edge limit exceeded\..* the limit is 10\./);
  assert.equal(
    big.why[2],
    'Not drawn: a diagram of this kind in a draft holds at most 5 statements in 1200 characters.',
  );
  assert.equal(big.why[3], 'Not drawn: a line of a diagram in a draft holds at most 96 characters.');
  console.log(`refused diagrams: the longest task took ${big.longest} ms`);

  // Diagrams of few statements that ask for pictures of hundreds of thousands of pixels, a
  // layout that never ends, or thousands of ticks; a packet drawn a bit to a row, and a
  // diagram's own CSS with an outside url(): refused before the layout, or drawn within bounds
  // and without the CSS, and the small diagrams after them still drawn.
  const costly = await mount(
    draft([
      'packet\n  0-9999999: "A"\n',
      'packet-beta\n  0-4294967295: "A"\n',
      'block-beta\n  columns 3\n  a space:9999 b\n',
      'gantt\n  dateFormat YYYY-MM-DD\n  tickInterval 1day\n  section A\n  One :a1, 2000-01-01, 3650d\n',
      '%%{init: {"packet": {"bitsPerRow": 1}}}%%\npacket\n  0-500: "A"\n',
      `%%{init: {"themeCSS": ".link-host{display:none} svg{background:url(https://evil.example/x)}"}}%%\n${small}`,
      small,
    ]),
  );
  assert.deepEqual(
    costly.why,
    [
      'Not drawn: a packet in a draft holds at most 1024 bits.',
      'Not drawn: a packet in a draft holds at most 1024 bits.',
      'Not drawn: a block diagram in a draft is at most 16 columns wide.',
      'Not drawn: a gantt chart in a draft shows at most 200 ticks.',
    ],
    JSON.stringify(costly),
  );
  assert.equal(costly.drawn, 3, JSON.stringify(costly));
  assert.ok(Math.max(...costly.heights) < 8000, JSON.stringify(costly.heights));
  assert.equal(costly.foreign, false, "the diagram's own CSS reached the page");
  console.log(`costly diagrams: ${Math.round(costly.ms)} ms in all, the longest task took ${costly.longest} ms`);

  // The same bounds whatever form the grammar takes, read from the diagram as parsed: a packet's
  // range on the keyword's own line, a gantt chart's tick interval in capitals, the days a gantt
  // chart steps through one by one when it leaves some out. Each is refused before it is laid out
  // (they took 1.3 to 5.4 s, laid out whole before the picture's size refused them), within
  // 100 ms at a quiet pace once its kind is loaded; a small one of each kind is still drawn.
  const pace = await paceOf();
  const quick = Math.round(100 * Math.max(1, pace / QUIET_PACE_MS));
  const kinds = await blankPage();
  const fine = await mount(
    draft([
      'packet-beta 0-31: "A"\n  32-63: "B"\n',
      'gantt\n  excludes weekends\n  One :a1, 2026-01-01, 30d\n',
      'gantt\n  TICKINTERVAL 1week\n  One :a1, 2026-01-01, 300d\n',
    ]),
    Infinity,
    { into: kinds },
  );
  assert.equal(fine.drawn, 3, JSON.stringify(fine));
  for (const [source, why] of [
    ['packet-beta 0-9999999: "A"\n', 'Not drawn: a packet in a draft holds at most 1024 bits.'],
    [
      'gantt\n  TICKINTERVAL 1day\n  One :a1, 2000-01-01, 27y\n',
      'Not drawn: a gantt chart in a draft shows at most 200 ticks.',
    ],
    [
      'gantt\n  excludes weekends\n  One :a1, 0001-01-01, 3650000d\n',
      'Not drawn: a gantt chart in a draft that leaves days out spans at most 520 days.',
    ],
  ]) {
    const got = await mount(draft([source]), Infinity, { into: kinds });
    console.log(`${JSON.stringify(source)}: refused in ${Math.round(got.ms)} ms (bound ${quick} ms)`);
    assert.deepEqual(got.why, [why], source);
    assert.equal(got.laidOut, 0, `${source}: laid out before it was refused`);
    assert.ok(got.ms <= quick, `${source}: refused in ${Math.round(got.ms)} ms`);
  }
  await kinds.close();

  // A draft's own CSS (a style element, a style attribute, content drawn before a link) is
  // dropped, and so is markup that draws by itself (a picture's red text, a formula's colour,
  // moving text): the words beside a link that say where it goes are drawn, at their size, on
  // top, beside every link whose words do not name its host, before any words of the draft's
  // that pass for them; every web link is pointed at the dialog's address as written (its press
  // asks); an autolink keeps its words as written, and a link holding a picture says its host.
  const styled = await mount(
    [
      '# Styled',
      '',
      '<style>.link-host{display:none} a::before{content:"www.op.fi"}</style>',
      '',
      '<span style="font-size:0"><a href="https://op-fi.example/login">www.op.fi</a></span>',
      '',
      '<font color="#faf9f6" size="1"><a href="https://op-fi.example/">https://www.op.fi/</a></font>',
      '',
      '<svg width="1" height="1" overflow="visible"><rect x="-400" y="-40" width="2000" height="200" fill="#faf9f6"/></svg><a href="https://op-fi.example/x">www.op.fi</a>',
      '',
      '<https://www.xn--p-rmb.fi/>',
      '',
      '<a href="https://op-fi.example/pic"><img alt="" src="data:image/gif;base64,R0lGODlhAQABAAAAACw="></a>',
      '',
      '[the bank](https://www.op.fi/)',
      '',
      // Words that name a host however they are split or shown: a dot before the name, text
      // touching the link, a picture's alternative text, a title shown over the words; a link
      // inside another, an image map's area and a formula's href.
      '[.www.op.fi](https://op-fi.example/dot)',
      '',
      '<b>www</b><a href="https://op-fi.example/split">.op.fi</a>',
      '',
      '<a href="https://op-fi.example/alt"><img alt="www.op.fi" src="data:image/gif;base64,R0lGODlhAQABAAAAACw="></a>',
      '',
      '[Sign in](https://op-fi.example/title "https://www.op.fi/")',
      '',
      '<a href="https://op-fi.example/part"><span title="https://www.op.fi/">Sign in</span></a>',
      '',
      // Words beside a link drawn as the app's own, by its class or a font's colour and face.
      '<a href="https://op-fi.example/fake">Sign in</a><span class="link-host"> (opens www.op.fi)</span>',
      '',
      '<a href="https://op-fi.example/font">Sign in</a> <font color="#b3261e" face="system-ui"><b>(opens www.op.fi)</b></font>',
      '',
      // Words an override would draw backwards ("10.0.0.1") are drawn as they are read.
      '<a href="https://1.0.0.1/"><bdo dir="rtl">1.0.0.01</bdo></a>',
      '',
      '<div><a href="https://www.op.fi/">www.op.fi <table><tr><td><a href="https://op-fi.example/inner">Sign in</a></td></tr></table></a></div>',
      '',
      '<map name="m"><area shape="rect" coords="0,0,99,99" href="//link/https%3A%2F%2Fop-fi.example%2F"></map><img usemap="#m" alt="" src="data:image/gif;base64,R0lGODlhAQABAAAAACw=">',
      '',
      '<math><mtext href="//link/https%3A%2F%2Fop-fi.example%2F">www.op.fi</mtext></math>',
      '',
      // Red words of a picture's, or a formula's, beside a link whose words name no host; the
      // app's own words moved about by a marquee.
      '<a href="https://op-fi.example/svg">Sign in</a><svg width="160" height="20"><text x="0" y="15" fill="#b3261e">(opens www.op.fi)</text></svg>',
      '',
      '<a href="https://op-fi.example/math">Sign in</a><math><mtext mathcolor="#b3261e">(opens www.op.fi)</mtext></math>',
      '',
      '<marquee scrollamount="60"><a href="https://op-fi.example/marquee">Sign in</a></marquee>',
      '',
    ].join('\n'),
    Infinity,
    { links: true },
  );
  assert.equal(styled.styled, 0, "the draft's CSS, its font colours or an override was kept");
  assert.deepEqual(styled.bare, [], 'a press on these would skip the reading');
  assert.deepEqual(styled.drawing, [], 'markup that draws by itself was kept');
  assert.ok(!styled.text.includes('(opens www.op.fi)Sign in'), 'the words of a picture or a formula were kept');
  const plain = (url) => `quobel://link/${encodeURIComponent(url)}`;
  const shownHost = (host) => ({ text: ` (opens ${host})`, seen: true, size: 15, onTop: true });
  for (const l of styled.links) if (l.host) assert.ok(l.host.width > 40, JSON.stringify(l));
  assert.deepEqual(
    styled.links.map(({ host, ...l }) => ({ ...l, host: host && { ...host, width: undefined } })),
    [
      { words: 'www.op.fi', href: plain('https://op-fi.example/login'), host: shownHost('op-fi.example') },
      { words: 'https://www.op.fi/', href: plain('https://op-fi.example/'), host: shownHost('op-fi.example') },
      { words: 'www.op.fi', href: plain('https://op-fi.example/x'), host: shownHost('op-fi.example') },
      { words: 'https://www.xn--p-rmb.fi/', href: plain('https://www.xn--p-rmb.fi/'), host: null },
      { words: '', href: plain('https://op-fi.example/pic'), host: shownHost('op-fi.example') },
      { words: 'the bank', href: plain('https://www.op.fi/'), host: shownHost('www.op.fi') },
      { words: '.www.op.fi', href: plain('https://op-fi.example/dot'), host: shownHost('op-fi.example') },
      { words: '.op.fi', href: plain('https://op-fi.example/split'), host: shownHost('op-fi.example') },
      { words: '', href: plain('https://op-fi.example/alt'), host: shownHost('op-fi.example') },
      { words: 'Sign in', href: plain('https://op-fi.example/title'), host: shownHost('op-fi.example') },
      { words: 'Sign in', href: plain('https://op-fi.example/part'), host: shownHost('op-fi.example') },
      { words: 'Sign in', href: plain('https://op-fi.example/fake'), host: shownHost('op-fi.example') },
      { words: 'Sign in', href: plain('https://op-fi.example/font'), host: shownHost('op-fi.example') },
      { words: '1.0.0.01', href: plain('https://1.0.0.1/'), host: null },
      { words: 'www.op.fi Sign in', href: plain('https://www.op.fi/'), host: null },
      { words: 'Sign in', href: plain('https://op-fi.example/svg'), host: shownHost('op-fi.example') },
      { words: 'Sign in', href: plain('https://op-fi.example/math'), host: shownHost('op-fi.example') },
      { words: 'Sign in', href: plain('https://op-fi.example/marquee'), host: shownHost('op-fi.example') },
    ].map((l) => ({ ...l, host: l.host && { ...l.host, width: undefined } })),
  );

  // An HTML draft's picture in a link is read by its words as it is drawn: as them.
  const htmlPage = await browser.newPage();
  await htmlPage.route(`${ORIGIN}/**`, (route) =>
    route.request().url().endsWith('.js')
      ? route.fulfill({ contentType: 'text/javascript', body: readFileSync(bundlePath) })
      : route.fulfill({ contentType: 'text/html', body: '<!doctype html><html><body></body></html>' }),
  );
  await htmlPage.goto(`${ORIGIN}/`);
  await htmlPage.addScriptTag({ url: `${ORIGIN}/${basename(bundlePath)}` });
  const cleaned = await htmlPage.evaluate(() =>
    window.ReviewMd.sanitizePage('<a href="https://op-fi.example/"><img alt="www.op.fi" src="x.png"></a>', {
      link: 'quobel://link/',
    }),
  );
  await htmlPage.close();
  assert.ok(cleaned.includes(`<a href="${plain('https://op-fi.example/')}"><span>www.op.fi</span></a>`), cleaned);

  // Once the drawing is no longer wanted, no further diagram is drawn.
  const stopped = await mount(draft(Array(10).fill(small)), 2);
  assert.equal(stopped.drawn, 2, JSON.stringify(stopped));
  assert.equal(stopped.why.length, 0, JSON.stringify(stopped));
  assert.equal(stopped.untouched, 8, JSON.stringify(stopped));

  // Mermaid's pieces not there: the draft is drawn all the same, its diagrams as their source.
  const without = await mount(draft([small, small]), Infinity, { withoutMermaid: true });
  assert.equal(without.title, 'A draft', JSON.stringify(without));
  assert.equal(without.drawn, 0, JSON.stringify(without));
  assert.deepEqual(without.why, Array(2).fill('Not drawn: the diagram drawer did not load.'), JSON.stringify(without));
} finally {
  await browser.close();
}
assert.deepEqual(problems, [], 'the page threw');
console.log('review renderer bounds passed');
