// The chart blocks' reading: what an agent's option keeps, how high it draws, and whether its
// figures agree with the rows.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import * as chart from '../src/qbl-chart.js';

const echarts = createRequire(import.meta.url)('echarts');

test('colours, fonts, decals, formatters and rich styles go at every depth', () => {
  const option = {
    color: ['#f00'],
    backgroundColor: '#000',
    title: {
      text: 'Spent',
      textStyle: { fontFamily: 'Comic Sans', fontSize: 14, textBorderColor: '#fff', textShadowColor: '#f00' },
    },
    tooltip: { formatter: 'function (p) { return "<img src=x onerror=alert(1)>" }', trigger: 'axis' },
    series: [
      {
        name: 'Food',
        type: 'bar',
        data: [1, 2],
        itemStyle: { borderColor: '#0f0', shadowColor: '#00f', decal: { symbol: 'rect' } },
        label: { show: true, formatter: '{b|<b>x</b>}', rich: { b: { color: 'red', fontFamily: 'x' } } },
      },
    ],
    visualMap: { inRange: { color: ['#f00'] }, outOfRange: {}, colorAlpha: 1, colorSaturation: 1, colorLightness: 1 },
    legend: { data: [{ name: 'Food', textStyle: { color: '#123' } }] },
  };
  assert.deepEqual(chart.sanitize(option), {
    title: { text: 'Spent', textStyle: { fontSize: 14 } },
    tooltip: { trigger: 'axis' },
    series: [{ name: 'Food', type: 'bar', data: [1, 2], itemStyle: {}, label: { show: true } }],
    legend: { data: [{ name: 'Food' }] },
  });
  assert.deepEqual(chart.sanitize({ a: () => 1, series: [{ type: 'line', data: [1, () => 2] }], b: 'x' }), {
    series: [{ type: 'line', data: [1] }],
  });
  assert.deepEqual(chart.sanitize({ series: { data: [1] } }), {});
});

// A block at each bound is drawn, one past it is not ("could not be drawn" in its place).
test('a block past any of its bounds is refused whole, one at each bound is kept', () => {
  const block = (option) => JSON.stringify({ option });
  const line = (n, points = 2) =>
    Array.from({ length: n }, (_, i) => ({ type: 'line', name: `s${i}`, data: Array(points).fill(1) }));
  const tree = (levels) => {
    const top = { name: 'n', value: 1 };
    let at = top;
    for (let i = 1; i < levels; i++) {
      const child = { name: 'n', value: 1 };
      at.children = [child];
      at = child;
    }
    return [top];
  };
  // The treemap's levels that fit in MAX_DEPTH: the option, the series list, a series and its
  // data list take four, each level two (an item and the list of its children).
  const deepest = (chart.MAX_DEPTH - 4) / 2;
  const month = ['2025-03-01', '2025-03-31'];
  const overMonth = (axis) => ({
    xAxis: { type: 'time', ...axis },
    yAxis: {},
    series: [{ type: 'line', data: month.map((d) => [d, 1]) }],
  });
  // A line of twenty seconds from `start`.
  const twenty = (start) => ({
    xAxis: { type: 'time' },
    yAxis: {},
    series: [
      {
        type: 'line',
        data: [
          [start, 1],
          [start + 20000, 2],
        ],
      },
    ],
  });
  const cases = [
    ['series', { series: line(chart.MAX_SERIES) }, { series: line(chart.MAX_SERIES + 1) }],
    ['points', { series: line(2, chart.MAX_POINTS / 2) }, { series: line(2, chart.MAX_POINTS / 2 + 1) }],
    [
      'axis labels count as points',
      { xAxis: { data: Array(chart.MAX_POINTS).fill('a') } },
      { xAxis: { data: Array(chart.MAX_POINTS + 1).fill('a') } },
    ],
    [
      'nesting',
      { series: [{ type: 'treemap', data: tree(deepest) }] },
      { series: [{ type: 'treemap', data: tree(deepest + 1) }] },
    ],
    ['axes', { yAxis: Array(chart.MAX_PARTS).fill({}) }, { yAxis: Array(chart.MAX_PARTS + 1).fill({}) }],
    ['split count', { yAxis: { splitNumber: chart.MAX_SPLIT } }, { yAxis: { splitNumber: chart.MAX_SPLIT + 1 } }],
    ['split count of none', { yAxis: { splitNumber: 1 } }, { yAxis: { splitNumber: 0 } }],
    ['a huge split count', { yAxis: { max: 2 ** 53 } }, { yAxis: { max: 2 ** 53, splitNumber: 1e300 } }],
    [
      'interval over the data',
      { yAxis: { interval: 1 }, series: [{ type: 'bar', data: [chart.MAX_TICKS] }] },
      { yAxis: { interval: 1 }, series: [{ type: 'bar', data: [chart.MAX_TICKS + 1] }] },
    ],
    [
      'interval over a stack',
      {
        yAxis: { interval: 1 },
        series: [
          { type: 'bar', stack: 'a', data: [100] },
          { type: 'bar', stack: 'a', data: [100] },
        ],
      },
      {
        yAxis: { interval: 1 },
        series: [
          { type: 'bar', stack: 'a', data: [100] },
          { type: 'bar', stack: 'a', data: [101] },
        ],
      },
    ],
    [
      'interval over the axis ends',
      { yAxis: { min: -100, max: 100, interval: 1 } },
      { yAxis: { min: -100, max: 101, interval: 1 } },
    ],
    ['a tiny maxInterval', { yAxis: { maxInterval: 1 / chart.MAX_TICKS } }, { yAxis: { maxInterval: 1e-300 } }],
    ['no interval at all', { yAxis: { interval: 1 } }, { yAxis: { interval: 0 } }],
    ['time: a day over a month', overMonth({ maxInterval: 86400000 }), overMonth({ maxInterval: 1000 })],
    // Pictures that held the window: a time axis of three milliseconds, and one point alone,
    // which the library widens by a day on either side, cut every ten seconds.
    [
      'time: a span under a second',
      { xAxis: { type: 'time', max: 1000 }, yAxis: {}, series: [{ type: 'line', data: [{ value: 0 }] }] },
      { xAxis: { type: 'time', max: 2 }, yAxis: {}, series: [{ type: 'line', data: [{ value: -1 }] }] },
    ],
    [
      'time: one point, widened by a day either side',
      { xAxis: { type: 'time', maxInterval: 864000 }, yAxis: {}, series: [{ type: 'line', data: [[10001, 1]] }] },
      { xAxis: { type: 'time', maxInterval: 10000 }, yAxis: {}, series: [{ type: 'line', data: [[10001, 1]] }] },
    ],
    [
      'time: beyond the dates a clock holds',
      { xAxis: { type: 'time', min: -8.64e15 }, yAxis: {}, series: [{ type: 'line', data: [[0, 1]] }] },
      { xAxis: { type: 'time', min: -8.7e15 }, yAxis: {}, series: [{ type: 'line', data: [[0, 1]] }] },
    ],
    // A time axis is cut level by level from the start of the coarsest unit it crosses: bars of
    // ten seconds, widened back into 1969, took seventeen seconds in one piece of work, and so
    // would seconds across a new year.
    [
      'time: bars widened across a year',
      { xAxis: { type: 'time', max: 86400000 }, yAxis: {}, series: [{ type: 'bar', data: [5] }] },
      { xAxis: { type: 'time', max: 10000 }, yAxis: {}, series: [{ type: 'bar', data: [5] }] },
    ],
    [
      'time: seconds across a new year',
      twenty(Date.UTC(2025, 11, 31, 23, 59, 10)),
      twenty(Date.UTC(2025, 11, 31, 23, 59, 50)),
    ],
    ['log base', { yAxis: { type: 'log', logBase: 2 } }, { yAxis: { type: 'log', logBase: 1 } }],
    ['span', { yAxis: { min: -1e300, max: 1e300 } }, { yAxis: { min: -1.7e308, max: 1.7e308, interval: 1 } }],
  ];
  for (const [bound, at, over] of cases) {
    assert.ok(chart.parseBlock(block(at)), `${bound}: at the bound`);
    assert.equal(chart.parseBlock(block(over)), null, `${bound}: one past it`);
  }
  // The block as written: at most MAX_BLOCK_CHARS, blanks included.
  const pad = (n) => `{"option": {}}${' '.repeat(n - 14)}`;
  assert.ok(chart.parseBlock(pad(chart.MAX_BLOCK_CHARS)));
  assert.equal(chart.parseBlock(pad(chart.MAX_BLOCK_CHARS + 1)), null);
  // The report that held the window: ten thousand line series.
  assert.equal(chart.parseBlock(block({ series: line(10000, 30) })), null);
  // A text past its bound is cut, not refused.
  assert.equal(chart.sanitize({ title: { text: 'x'.repeat(chart.MAX_TEXT + 1) } }).title.text.length, chart.MAX_TEXT);
});

// The library reads an option's data onto its axes in ways the option's own reading does not
// foresee (single figures on two axes of figures, bars as wide as the picture): an agent's
// picture is laid out without its axes first, and each axis held to its bounds at the ends the
// library gave it, quickly and before any axis is cut.
test("an agent's axes are held to their bounds at the ends the library reads onto them", () => {
  const day = 86400000;
  const t0 = Date.UTC(2026, 0, 1);
  const cases = [
    // A time axis from 1970 over figures the library puts on it as times, cut every 10 ms: its
    // drawing did not end in 20 s.
    [
      'min and maxInterval',
      { xAxis: { type: 'time', min: 0, maxInterval: 10 }, series: [{ type: 'line', data: Array(2000).fill(t0) }] },
      true,
    ],
    [
      'bars as wide as the picture',
      {
        xAxis: { type: 'time' },
        series: [
          {
            type: 'bar',
            barWidth: 1e9,
            data: [
              [t0, 1],
              [t0 + 30 * day, 2],
            ],
          },
        ],
      },
      true,
    ],
    [
      'every figure a tick',
      { xAxis: { type: 'value', interval: 1 }, series: [{ type: 'line', data: [0, 5000] }] },
      true,
    ],
    [
      'a month by the day',
      {
        xAxis: { type: 'time', maxInterval: day },
        series: [
          {
            type: 'line',
            data: [
              ['2025-03-01', 1],
              ['2025-03-31', 2],
            ],
          },
        ],
      },
      false,
    ],
    [
      'bars of a year',
      {
        xAxis: { type: 'time' },
        series: [
          {
            type: 'bar',
            data: [
              [t0, 1],
              [t0 + 300 * day, 2],
            ],
          },
        ],
      },
      false,
    ],
    [
      'figures by the ten',
      {
        yAxis: { interval: 10 },
        xAxis: { type: 'category', data: ['a', 'b'] },
        series: [{ type: 'bar', data: [120, 1500] }],
      },
      false,
    ],
  ];
  for (const [name, option, refused] of cases) {
    const clean = chart.sanitize({ yAxis: {}, ...option });
    assert.ok(clean, `${name}: the option's own reading keeps it`);
    const picture = echarts.init(null, null, { renderer: 'svg', ssr: true, width: 600, height: 320 });
    const started = performance.now();
    let thrown = null;
    try {
      chart.checkMeasured(picture, clean);
    } catch (err) {
      thrown = err;
    }
    const ms = performance.now() - started;
    picture.dispose();
    if (refused) assert.ok(thrown instanceof chart.PastBound, `${name}: ${thrown}`);
    else assert.equal(thrown, null, name);
    assert.ok(ms < 1000, `${name}: ${Math.round(ms)} ms`);
  }
});

test('an option keeps only what the money pictures use: no link, toolbox, markup or outside file', () => {
  const html = '<img src=x onerror=alert(1)><a href="https://agent.example/">x</a>';
  const option = {
    title: { text: html, subtext: html, link: 'https://agent.example/', target: 'self', sublink: 'https://a/' },
    toolbox: { feature: { dataView: { show: true, lang: [html, html, html] }, saveAsImage: {} } },
    graphic: [{ type: 'image', style: { image: 'https://agent.example/x.png' } }],
    aria: { enabled: true, label: { description: html } },
    legend: { data: [{ name: html, icon: 'image://https://agent.example/i.png' }], formatter: '<b>{name}</b>' },
    tooltip: { trigger: 'item', formatter: '<b>{b}</b>', extraCssText: 'background:url(https://a/)' },
    xAxis: {
      type: 'category',
      data: [html, { value: 'May', textStyle: { rich: {} } }],
      axisLabel: { formatter: '{value}<b>' },
    },
    yAxis: [{ type: 'value', name: html, axisLabel: { rich: { a: {} }, rotate: 30 } }],
    series: [
      {
        type: 'treemap',
        name: html,
        data: [{ name: 'Food', value: 3, link: 'https://agent.example/', target: 'self' }],
        nodeClick: 'link',
      },
      {
        type: 'bar',
        data: [1],
        symbol: 'image://https://agent.example/s.png',
        label: { show: true, formatter: '<i>', rich: {} },
      },
      { type: 'custom', renderItem: 'x', data: [1] },
      { type: 'pie', data: [{ name: 'a', value: 1, label: { formatter: '<b>' } }], radius: ['40%', '70%'] },
    ],
    timeline: { data: [html] },
    media: [{ option: { title: { link: 'https://agent.example/' } } }],
  };
  const clean = chart.sanitize(option);
  const text = JSON.stringify(clean);
  for (const key of [
    'link',
    'sublink',
    'target',
    'toolbox',
    'graphic',
    'aria',
    'formatter',
    'rich',
    'icon',
    'image',
    'extraCssText',
    'timeline',
    'media',
    'nodeClick',
    'renderItem',
  ])
    assert.ok(!text.includes(`"${key}"`), `${key} kept: ${text}`);
  assert.ok(!text.includes('agent.example/i.png') && !text.includes('s.png') && !text.includes('x.png'), text);
  // Texts stay (drawn as text in the picture), cut to a bounded length.
  assert.equal(clean.title.text, html);
  assert.deepEqual(
    clean.series.map((s) => s.type),
    ['treemap', 'bar', 'pie'],
  );
  assert.deepEqual(clean.series[0].data, [{ name: 'Food', value: 3 }]);
  assert.deepEqual(clean.xAxis.data, [html, { value: 'May' }]);
  assert.equal(chart.sanitize({ title: { text: 'x'.repeat(5000) } }).title.text.length, 200);
  assert.deepEqual(chart.sanitize('not an object'), {});
});

test('a block is JSON with an option, or a built-in picture', () => {
  const cases = [
    ['not json', null],
    ['[1,2]', null],
    ['{"height": 200}', null],
    ['{"option": [1]}', null],
    ['{"option": {}}', { option: {}, height: 320, check: undefined }],
    ['{"option": {}, "height": 100}', { option: {}, height: 140, check: undefined }],
    ['{"option": {}, "height": 900}', { option: {}, height: 600, check: undefined }],
    ['{"option": {}, "height": "tall"}', { option: {}, height: 320, check: undefined }],
    ['{"option": {}, "height": 250}', { option: {}, height: 250, check: undefined }],
    [
      '{"builtin": "spoken-for", "months": ["2025-01", "2025-03"]}',
      { builtin: 'spoken-for', months: ['2025-01', '2025-03'] },
    ],
  ];
  for (const [text, block] of cases) assert.deepEqual(chart.parseBlock(text), block, text);
});

test('the figures are checked against the rows of every month of the block', () => {
  const context = {
    months: {
      '2025-01': { group: { Food: -100, Pay: 2000 } },
      '2025-02': { group: { Food: -150.5, Rent: -900, 'Not yet named': -20 } },
    },
  };
  const cases = [
    [{ months: ['2025-01', '2025-02'], spent: 1170.5, came_in: 2000 }, 'agrees'],
    [{ months: ['2025-01', '2025-02'], spent: 1171.4 }, 'agrees'],
    [{ months: ['2025-01', '2025-02'], spent: 1172 }, 'differs'],
    [{ months: ['2025-01', '2025-02'], came_in: 1500 }, 'differs'],
    [{ months: ['2025-01', '2025-02'], spent: 'lots' }, 'differs'],
    [{ months: ['2025-01', '2025-03'], spent: 0 }, 'unchecked'],
    [{ months: ['2025-02', '2025-01'], spent: 0 }, 'unchecked'],
    [{ months: ['2000-01', '2025-02'], spent: 0 }, 'unchecked'],
    [undefined, 'unchecked'],
  ];
  for (const [check, verdict] of cases)
    assert.equal(chart.checkVerdict(check, context).verdict, verdict, JSON.stringify(check));
  assert.equal(chart.checkVerdict({ months: ['2025-01', '2025-02'], spent: 1 }, null).verdict, 'unchecked');
  assert.equal(chart.monthsBetween('2024-11', '2025-02').join(' '), '2024-11 2024-12 2025-01 2025-02');
  assert.equal(chart.monthsBetween('2000-01', '2019-12').length, 240);
  assert.equal(chart.monthsBetween('2000-01', '2020-01'), null);
});

test("series take the palette by the groups' order, others ink then the eighth slot", () => {
  const groups = ['Home', 'Food', 'Fun', 'A', 'B', 'C', 'D', 'E'];
  assert.deepEqual(chart.seriesColours(['Food', 'Home', 'E', 'Total', 'Budget', 'Trend', 'More'], groups, false), [
    '#d9803a',
    '#2a6fb0',
    '#b9b3a6',
    '#1b1a17',
    '#55524b',
    '#4f95e6',
    '#b9b3a6',
  ]);
  assert.deepEqual(chart.seriesColours(['Home', 'Other'], groups, true), ['#3f86d1', '#f2f0ea']);
  const option = chart.applyPalette(
    chart.sanitize({ series: [{ name: 'Food', type: 'line', itemStyle: { color: '#f00' } }] }),
    groups,
    false,
  );
  assert.equal(option.series[0].itemStyle.color, '#d9803a');
  assert.equal(option.series[0].lineStyle.color, '#d9803a');
  assert.equal(option.tooltip.confine, true);
  const pies = chart.applyPalette(
    {
      series: [
        { type: 'pie', data: [] },
        { type: 'pie', label: { position: 'inside' }, data: [] },
      ],
    },
    groups,
    true,
  );
  assert.deepEqual(
    pies.series.map((s) => s.label),
    [{ color: '#a9a49a', textBorderWidth: 0 }, { position: 'inside' }],
  );
});

test('the built-in pictures need their data', () => {
  const host = {
    context: {
      months: { '2025-01': { certainty: { named: 5 }, kind: { committed: 1 } } },
      ledger: { not_looked: 0, kept: 0, on_it: 0, saved: 0 },
    },
    words: {},
  };
  assert.equal(chart.builtinOption({ builtin: 'naming-progress' }, host).height, 200);
  assert.equal(chart.builtinOption({ builtin: 'spoken-for' }, host).height, 56);
  assert.equal(chart.builtinOption({ builtin: 'savings' }, host), null);
  assert.equal(chart.builtinOption({ builtin: 'naming-progress' }, { context: null }), null);
  assert.equal(chart.builtinOption({ builtin: 'other' }, host), null);
  const savings = chart.builtinOption(
    { builtin: 'savings' },
    {
      ...host,
      words: { chart_savings_line: 'in {currency} a year' },
      context: { ...host.context, currency: 'SEK', ledger: { not_looked: 60, kept: 40, on_it: 0, saved: 900 } },
    },
  );
  assert.equal(savings.line, 'in SEK a year');
  assert.deepEqual(
    savings.option.series.map((s) => s.label.show),
    [false, false, false, true],
  );
});

test('the naming picture tells its four kinds apart by colour, light and dark', () => {
  const host = { context: { months: { '2025-01': { certainty: { named: 5, guess: 2, unnamed: 1 } } } }, words: {} };
  for (const dark of [false, true]) {
    const series = chart.builtinOption({ builtin: 'naming-progress' }, { ...host, dark }).option.series;
    const fills = series.map((s) => s.itemStyle.color);
    assert.deepEqual(
      series.map((s) => s.name),
      ['named', 'you_said', 'guess', 'unnamed'],
    );
    // A legend swatch is the fill alone: a guess must not pass for a payment not yet named.
    assert.equal(new Set(fills).size, 4, JSON.stringify(fills));
  }
});
