// Chart blocks of the money screens: a ```qbl-chart block that an agent wrote into a report, or
// one of three pictures the application draws from the money home's chart data. The agent's
// option is JSON for the chart library (ECharts, SVG renderer) and is never trusted: only what
// the money pictures use passes (kinds of picture, data, axes, names as text); links, the
// toolbox, formatters, rich styles, colours, fonts and functions never do, and the
// application's palette is put in place of colours. The figures are checked against the rows the round wrote.
import { fill } from './page.js';

const MIN_HEIGHT = 140;
const MAX_HEIGHT = 600;
const DEFAULT_HEIGHT = 320;
const MAX_CHECKED_MONTHS = 240;
// The sums may differ by rounding; more than this is a different figure.
const TOLERANCE = 1;
const REFIT_EVERY_MS = 150;
const REFIT_TRIES = 30;

// What an agent's option may hold: the kinds of picture the money screens draw, their data,
// axes, legend and titles as text, and a few switches of layout. Anything else (links, the
// toolbox, graphics and images, formatters, rich styles, colours, fonts, decals, functions) is
// left out, so no part of an option can make markup, load a file or lead the page away.
const MAX_DEPTH = 64;
const MAX_TEXT = 200;
const MAX_ITEMS = 10000;

const txt = (v) =>
  typeof v === 'string' ? v.slice(0, MAX_TEXT) : typeof v === 'number' && Number.isFinite(v) ? String(v) : undefined;
const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);
const bool = (v) => (typeof v === 'boolean' ? v : undefined);
const oneOf =
  (...allowed) =>
  (v) =>
    allowed.includes(v) ? v : undefined;
const either =
  (...kinds) =>
  (v, depth) => {
    for (const kind of kinds) {
      const got = kind(v, depth);
      if (got !== undefined) return got;
    }
    return undefined;
  };
const percent = (v) => (typeof v === 'string' && /^-?\d{1,4}(?:\.\d{1,4})?%$/.test(v) ? v : undefined);
const size = either(num, percent);
const place = either(size, oneOf('left', 'right', 'center', 'top', 'bottom', 'middle', 'auto'));
const many = (kind) => (v, depth) => {
  if (!Array.isArray(v) || depth > MAX_DEPTH) return undefined;
  const out = [];
  for (const item of v.slice(0, MAX_ITEMS)) {
    const clean = kind(item, depth + 1);
    if (clean !== undefined) out.push(clean);
  }
  return out;
};
const obj = (fields) => (v, depth) => {
  if (!v || typeof v !== 'object' || Array.isArray(v) || depth > MAX_DEPTH) return undefined;
  const out = {};
  for (const key of Object.keys(fields)) {
    if (!Object.prototype.hasOwnProperty.call(v, key)) continue;
    const clean = fields[key](v[key], depth + 1);
    if (clean !== undefined) out[key] = clean;
  }
  return out;
};
const oneOrMany = (kind) => either(many(kind), kind);

const show = { show: bool };
const corners = { left: place, right: place, top: place, bottom: place };
const textLook = obj({ fontSize: num, fontWeight: oneOf('normal', 'bold', 'bolder', 'lighter') });
const lineLook = obj({ type: oneOf('solid', 'dashed', 'dotted'), width: num, opacity: num });
const scalar = either(num, txt, (v) => (v === null ? null : undefined));
const value = either(scalar, many(scalar));
function datum(v, depth) {
  const plain = value(v, depth);
  if (plain !== undefined) return plain;
  return obj({ name: txt, value, children: many(datum) })(v, depth);
}
const axis = obj({
  ...show,
  type: oneOf('category', 'value', 'time', 'log'),
  name: txt,
  nameLocation: oneOf('start', 'middle', 'center', 'end'),
  nameGap: num,
  data: many(either(scalar, obj({ value: scalar }))),
  min: either(num, oneOf('dataMin')),
  max: either(num, oneOf('dataMax')),
  inverse: bool,
  position: oneOf('top', 'bottom', 'left', 'right'),
  boundaryGap: either(bool, many(size)),
  scale: bool,
  splitNumber: num,
  interval: num,
  minInterval: num,
  maxInterval: num,
  logBase: num,
  gridIndex: num,
  axisLabel: obj({
    ...show,
    rotate: num,
    interval: either(num, oneOf('auto')),
    margin: num,
    fontSize: num,
    hideOverlap: bool,
  }),
  axisTick: obj({ ...show, alignWithLabel: bool }),
  axisLine: obj(show),
  splitLine: obj({ ...show, lineStyle: lineLook }),
});
const seriesFields = obj({
  type: oneOf('bar', 'line', 'pie', 'scatter', 'treemap'),
  name: txt,
  data: many(datum),
  stack: txt,
  barWidth: size,
  barMaxWidth: size,
  barGap: size,
  barCategoryGap: size,
  smooth: either(bool, num),
  step: either(bool, oneOf('start', 'middle', 'end')),
  showSymbol: bool,
  symbol: oneOf('circle', 'emptyCircle', 'rect', 'roundRect', 'triangle', 'diamond', 'pin', 'arrow', 'none'),
  symbolSize: num,
  areaStyle: obj({ opacity: num }),
  lineStyle: lineLook,
  itemStyle: obj({ borderWidth: num, borderRadius: either(num, many(num)), opacity: num }),
  label: obj({
    ...show,
    position: oneOf(
      'top',
      'left',
      'right',
      'bottom',
      'inside',
      'insideLeft',
      'insideRight',
      'insideTop',
      'insideBottom',
      'outside',
      'inner',
      'center',
    ),
    fontSize: num,
  }),
  labelLine: obj({ ...show, length: num, length2: num }),
  emphasis: obj({ focus: oneOf('none', 'self', 'series') }),
  radius: either(size, many(size)),
  center: many(size),
  roseType: either(bool, oneOf('radius', 'area')),
  startAngle: num,
  clockwise: bool,
  avoidLabelOverlap: bool,
  xAxisIndex: num,
  yAxisIndex: num,
  leafDepth: num,
  breadcrumb: obj(show),
});
// A series of a kind not on the list is left out whole.
const series = (v, depth) => {
  const clean = seriesFields(v, depth);
  return clean && clean.type ? clean : undefined;
};
const OPTION = obj({
  title: oneOrMany(
    obj({
      ...show,
      ...corners,
      text: txt,
      subtext: txt,
      textAlign: oneOf('left', 'center', 'right', 'auto'),
      textStyle: textLook,
      subtextStyle: textLook,
    }),
  ),
  legend: obj({
    ...show,
    ...corners,
    type: oneOf('plain', 'scroll'),
    orient: oneOf('horizontal', 'vertical'),
    data: many(either(txt, obj({ name: txt }))),
    itemWidth: num,
    itemHeight: num,
    itemGap: num,
    selectedMode: bool,
    textStyle: obj({ fontSize: num }),
  }),
  grid: oneOrMany(obj({ ...corners, width: size, height: size, containLabel: bool })),
  xAxis: oneOrMany(axis),
  yAxis: oneOrMany(axis),
  tooltip: obj({
    ...show,
    trigger: oneOf('item', 'axis', 'none'),
    axisPointer: obj({ type: oneOf('line', 'shadow', 'none', 'cross') }),
  }),
  series: oneOrMany(series),
  textStyle: obj({ fontSize: num }),
});

const PALETTE = {
  light: ['#2a6fb0', '#d9803a', '#10a39a', '#6a4fa3', '#e07fae', '#9a5a14', '#b8487a', '#4f95e6'],
  dark: ['#3f86d1', '#cf7a33', '#0f968d', '#8a6fe6', '#d46b8e', '#a5641a', '#b8487a', '#5b93d6'],
};
const NEUTRAL = { light: '#b9b3a6', dark: '#5c5850' };
// A guess at a name: a pale shade of the named colour, so its swatch and bars never pass for
// the neutral of the payments not yet named.
const GUESS = { light: '#a9c6e3', dark: '#2c4f73' };
const INK = { light: ['#1b1a17', '#55524b'], dark: ['#f2f0ea', '#a9a49a'] };
const GROUP_SLOTS = 7;

// The option kept by the list above (an empty option when it is no object); arrays keep their
// order.
function sanitize(option) {
  return OPTION(option, 0) || {};
}

function clampHeight(height) {
  const h = Number(height);
  if (height === undefined || height === null || !Number.isFinite(h)) return DEFAULT_HEIGHT;
  return Math.min(MAX_HEIGHT, Math.max(MIN_HEIGHT, h));
}

// The block read: { option, height, check } or { builtin, months } or null.
function parseBlock(text) {
  let block;
  try {
    block = JSON.parse(String(text));
  } catch {
    return null;
  }
  if (!block || typeof block !== 'object' || Array.isArray(block)) return null;
  if (typeof block.builtin === 'string') return { builtin: block.builtin, months: block.months };
  if (!block.option || typeof block.option !== 'object' || Array.isArray(block.option)) return null;
  return { option: sanitize(block.option), height: clampHeight(block.height), check: block.check };
}

function monthsBetween(first, last) {
  const read = (m) => (/^\d{4}-\d{2}$/.test(m) ? Number(m.slice(0, 4)) * 12 + Number(m.slice(5)) - 1 : null);
  const a = read(first);
  const b = read(last);
  if (a === null || b === null || b < a || b - a + 1 > MAX_CHECKED_MONTHS) return null;
  const out = [];
  for (let i = a; i <= b; i++) out.push(`${Math.floor(i / 12)}-${String((i % 12) + 1).padStart(2, '0')}`);
  return out;
}

// "agrees", "differs" or "unchecked", with the months checked.
function checkVerdict(check, context) {
  if (!check || typeof check !== 'object' || !context || !context.months || !Array.isArray(check.months))
    return { verdict: 'unchecked' };
  const months = monthsBetween(check.months[0], check.months[1]);
  if (!months || !months.every((m) => context.months[m])) return { verdict: 'unchecked' };
  let spent = 0;
  let cameIn = 0;
  for (const m of months) {
    for (const v of Object.values(context.months[m].group || {})) {
      if (typeof v !== 'number') continue;
      if (v < 0) spent -= v;
      else cameIn += v;
    }
  }
  const off = (claimed, actual) =>
    claimed !== undefined && claimed !== null && !(Math.abs(Number(claimed) - actual) <= TOLERANCE);
  const differs = off(check.spent, spent) || off(check.came_in, cameIn);
  return {
    verdict: differs ? 'differs' : 'agrees',
    first: months[0],
    last: months[months.length - 1],
    spent,
    cameIn,
  };
}

// Colours by series name: a group keeps its place in the application's order (the first seven
// coloured), up to three other series take ink, muted ink and the eighth slot.
function seriesColours(names, groups, dark) {
  const tone = dark ? 'dark' : 'light';
  const others = [INK[tone][0], INK[tone][1], PALETTE[tone][7]];
  let other = 0;
  return names.map((name) => {
    const at = Array.isArray(groups) ? groups.indexOf(name) : -1;
    if (at >= 0) return at < GROUP_SLOTS ? PALETTE[tone][at] : NEUTRAL[tone];
    return other < others.length ? others[other++] : NEUTRAL[tone];
  });
}

// `own` keeps the series colours of the application's own pictures.
function applyPalette(option, groups, dark, own = false) {
  const tone = dark ? 'dark' : 'light';
  const list = own ? [] : Array.isArray(option.series) ? option.series : option.series ? [option.series] : [];
  const colours = seriesColours(
    list.map((s) => (s && typeof s.name === 'string' ? s.name : null)),
    groups,
    dark,
  );
  list.forEach((s, i) => {
    if (!s || typeof s !== 'object') return;
    s.itemStyle = { ...(s.itemStyle || {}), color: colours[i] };
    if (s.type === 'line') s.lineStyle = { ...(s.lineStyle || {}), color: colours[i] };
    if (s.type === 'pie' && Array.isArray(s.data)) {
      // A slice that is no group (the payments not yet named) stays neutral.
      const parts = s.data.map((d) => {
        const at = d && Array.isArray(groups) ? groups.indexOf(d.name) : -1;
        return at >= 0 && at < GROUP_SLOTS ? PALETTE[tone][at] : NEUTRAL[tone];
      });
      s.data = s.data.map((d, j) =>
        d && typeof d === 'object' ? { ...d, itemStyle: { ...(d.itemStyle || {}), color: parts[j] } } : d,
      );
    }
    // Labels beside a slice are ink on the page, without the halo the library draws round
    // them (a white smear on a dark page).
    if (s.type === 'pie') {
      const label = s.label && typeof s.label === 'object' ? s.label : {};
      if (!['inside', 'inner', 'center'].includes(label.position))
        s.label = { ...label, color: INK[tone][1], textBorderWidth: 0 };
    }
  });
  option.color = [...PALETTE[tone], NEUTRAL[tone]];
  const text = { color: INK[tone][1], fontFamily: 'system-ui, sans-serif' };
  option.textStyle = { ...(option.textStyle || {}), ...text };
  option.backgroundColor = 'transparent';
  // A screen redraws its pictures whenever its words change; they appear at once.
  option.animation = false;
  // Tooltips stay inside the picture and are drawn as text, never as markup.
  option.tooltip = { ...(option.tooltip || {}), confine: true, renderMode: 'richText' };
  if (option.legend && typeof option.legend === 'object')
    option.legend = { ...option.legend, textStyle: { ...(option.legend.textStyle || {}), ...text } };
  return option;
}

const word = (host, key) => (host && host.words && typeof host.words[key] === 'string' ? host.words[key] : '');

// The application's own pictures from the chart data; null when their data is missing.
function builtinOption(block, host) {
  const ctx = host && host.context;
  if (!ctx || !ctx.months) return null;
  const dark = Boolean(host.dark);
  const tone = dark ? 'dark' : 'light';
  const all = Object.keys(ctx.months).sort();
  const w = (key) => word(host, key);
  const axisText = { color: INK[tone][1] };
  if (block.builtin === 'naming-progress') {
    const months = all.slice(-12);
    if (!months.length) return null;
    const parts = [
      ['named', 'chart_series_named', 'solid'],
      ['you_said', 'chart_series_you_said', 'solid'],
      ['guess', 'chart_series_guess', 'dashed'],
      ['unnamed', 'chart_series_unnamed', 'dotted'],
    ];
    return {
      height: 200,
      option: {
        grid: { left: 48, right: 12, top: 28, bottom: 28 },
        legend: { top: 0 },
        xAxis: {
          type: 'category',
          data: months.map((m) => (host.monthWord ? host.monthWord(m) : m)),
          axisLabel: axisText,
        },
        yAxis: { type: 'value', axisLabel: axisText },
        series: parts.map(([key, label, border], i) => ({
          name: w(label) || key,
          type: 'bar',
          stack: 'names',
          data: months.map((m) => (ctx.months[m].certainty || {})[key] || 0),
          itemStyle: {
            color: [PALETTE[tone][0], PALETTE[tone][2], GUESS[tone], NEUTRAL[tone]][i],
            borderType: border,
            borderWidth: border === 'solid' ? 0 : 1.5,
            borderColor: key === 'guess' ? PALETTE[tone][0] : INK[tone][1],
          },
        })),
      },
    };
  }
  if (block.builtin === 'spoken-for') {
    let months = all.slice(-3);
    if (Array.isArray(block.months) && block.months.length === 2) {
      const range = monthsBetween(block.months[0], block.months[1]);
      if (range) months = range.filter((m) => ctx.months[m]);
    }
    if (!months.length) return null;
    const kinds = [
      ['committed', 'chart_kind_committed'],
      ['everyday', 'chart_kind_everyday'],
      ['one_off', 'chart_kind_one_off'],
    ];
    return {
      height: 30 + 26 * months.length,
      option: {
        grid: { left: 72, right: 12, top: 24, bottom: 6, containLabel: false },
        legend: { top: 0 },
        xAxis: { type: 'value', show: false },
        yAxis: {
          type: 'category',
          data: months.map((m) => (host.monthWord ? host.monthWord(m) : m)),
          axisLabel: axisText,
          inverse: true,
        },
        series: kinds.map(([key, label], i) => ({
          name: w(label) || key,
          type: 'bar',
          stack: 'kinds',
          barWidth: 14,
          data: months.map((m) => (ctx.months[m].kind || {})[key] || 0),
          itemStyle: { color: [PALETTE[tone][0], PALETTE[tone][1], PALETTE[tone][5]][i] },
        })),
      },
    };
  }
  if (block.builtin === 'savings') {
    const l = ctx.ledger;
    if (!l) return null;
    const parts = [
      ['not_looked', 'chart_ledger_not_looked'],
      ['kept', 'chart_ledger_kept'],
      ['on_it', 'chart_ledger_on_it'],
      ['saved', 'chart_ledger_saved'],
    ];
    const total = parts.reduce((s, [k]) => s + (Number(l[k]) || 0), 0);
    if (!(total > 0)) return null;
    return {
      height: 80,
      line: fill(w('chart_savings_line'), { currency: ctx.currency === 'EUR' || !ctx.currency ? '€' : ctx.currency }),
      option: {
        grid: { left: 4, right: 4, top: 4, bottom: 24 },
        legend: { bottom: 0 },
        xAxis: { type: 'value', show: false, max: total },
        yAxis: { type: 'category', show: false, data: [''] },
        series: parts.map(([key, label], i) => ({
          name: w(label) || key,
          type: 'bar',
          stack: 'ledger',
          barWidth: 26,
          data: [Number(l[key]) || 0],
          label: { show: (Number(l[key]) || 0) / total >= 0.12, position: 'inside' },
          itemStyle: { color: [NEUTRAL[tone], PALETTE[tone][1], PALETTE[tone][0], PALETTE[tone][2]][i] },
        })),
      },
    };
  }
  return null;
}

function provenanceLine(result, host) {
  if (result.verdict === 'unchecked') return word(host, 'chart_not_checked');
  const from = fill(word(host, 'chart_drawn_from'), {
    from: host && host.monthWord ? host.monthWord(result.first) : result.first,
    to: host && host.monthWord ? host.monthWord(result.last) : result.last,
  });
  const verdict = word(host, result.verdict === 'agrees' ? 'chart_adds_up' : 'chart_does_not_add_up');
  return [from, verdict].filter(Boolean).join(' ');
}

// Draws into `element` once it has a width: a picture laid out before its place is shown is
// tried again every 150 ms, at most 30 times.
function draw(element, option, height, tries = 0) {
  const place = document.createElement('div');
  place.className = 'qbl-chart-picture';
  place.style.height = `${height}px`;
  element.prepend(place);
  const start = (attempt) => {
    if (!place.isConnected) return;
    if (place.clientWidth === 0 && attempt < REFIT_TRIES) {
      setTimeout(() => start(attempt + 1), REFIT_EVERY_MS);
      return;
    }
    const chart = window.echarts.init(place, null, { renderer: 'svg', height });
    chart.setOption(option);
    if (typeof ResizeObserver === 'function') {
      let width = place.clientWidth;
      const watch = new ResizeObserver(() => {
        if (!place.isConnected) {
          watch.disconnect();
          chart.dispose();
          return;
        }
        if (place.clientWidth !== width) {
          width = place.clientWidth;
          chart.resize();
        }
      });
      watch.observe(place);
    }
  };
  start(tries);
}

function render(element, text, host = {}) {
  element.replaceChildren();
  element.classList.add('qbl-chart');
  const block = parseBlock(text);
  const refuse = () => {
    const p = document.createElement('p');
    p.className = 'chart-refused';
    p.textContent = word(host, 'chart_could_not_draw');
    element.append(p);
  };
  if (!block || !window.echarts) {
    refuse();
    return false;
  }
  if (block.builtin) {
    // A picture of our own without its data is left out quietly.
    const own = builtinOption(block, host);
    if (!own) return false;
    draw(element, applyPalette(own.option, host.groups, host.dark, true), own.height);
    if (own.line) {
      const p = document.createElement('p');
      p.className = 'chart-line';
      p.textContent = own.line;
      element.append(p);
    }
    return true;
  }
  const result = checkVerdict(block.check, host.context);
  draw(element, applyPalette(block.option, host.groups, host.dark), block.height);
  const line = document.createElement('p');
  line.className = `chart-provenance ${result.verdict}`;
  line.textContent = provenanceLine(result, host);
  element.append(line);
  return true;
}

export {
  render,
  sanitize,
  parseBlock,
  clampHeight,
  checkVerdict,
  seriesColours,
  monthsBetween,
  builtinOption,
  applyPalette,
};
