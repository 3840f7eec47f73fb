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
//
// And how much of it: a picture larger than these is no reading aid, and drawing it would hold
// the window, so a block past any of them is not drawn and its place says it could not be. A
// text longer than MAX_TEXT is cut there instead.
const MAX_BLOCK_CHARS = 256 * 1024; // the block as written
const MAX_DEPTH = 32; // objects and lists inside one another, the option itself the first
const MAX_SERIES = 64;
const MAX_POINTS = 4000; // data items of every series (a tree's every node) and axis labels
const MAX_PARTS = 16; // titles, grids, x and y axes, each
const MAX_SPLIT = 50; // an axis's splitNumber
const MAX_TICKS = 200; // what an axis's interval or maxInterval makes of its span
const MAX_TEXT = 200;
const ONE_DAY = 86400000;
const MIN_TIME_SPAN = 1000; // a time axis's span, in milliseconds
const MAX_TIME = 8.64e15; // the furthest instant a Date holds, either side of 1970
const MAX_TIME_CUTS = 100000; // the steps a time axis's cutting takes, over all its levels

// Why a block is past a bound; the bound's name, for the tests and the console.
class PastBound extends Error {}
const past = (what) => {
  throw new PastBound(what);
};
let points = 0;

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
// `counted`: each item is a point of the picture.
const many =
  (kind, counted = false) =>
  (v, depth) => {
    if (!Array.isArray(v)) return undefined;
    if (depth >= MAX_DEPTH) past('nesting');
    const out = [];
    for (const item of v) {
      if (counted && ++points > MAX_POINTS) past('points');
      const clean = kind(item, depth + 1);
      if (clean !== undefined) out.push(clean);
    }
    return out;
  };
const upTo = (kind, most, what) => (v, depth) => {
  if (Array.isArray(v) && v.length > most) past(what);
  return kind(v, depth);
};
const obj = (fields) => (v, depth) => {
  if (!v || typeof v !== 'object' || Array.isArray(v)) return undefined;
  if (depth >= MAX_DEPTH) past('nesting');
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
  return obj({ name: txt, value, children: many(datum, true) })(v, depth);
}
const axis = obj({
  ...show,
  type: oneOf('category', 'value', 'time', 'log'),
  name: txt,
  nameLocation: oneOf('start', 'middle', 'center', 'end'),
  nameGap: num,
  data: many(either(scalar, obj({ value: scalar })), true),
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
  data: many(datum, true),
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
  title: upTo(
    oneOrMany(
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
    MAX_PARTS,
    'titles',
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
  grid: upTo(oneOrMany(obj({ ...corners, width: size, height: size, containLabel: bool })), MAX_PARTS, 'grids'),
  xAxis: upTo(oneOrMany(axis), MAX_PARTS, 'axes'),
  yAxis: upTo(oneOrMany(axis), MAX_PARTS, 'axes'),
  tooltip: obj({
    ...show,
    trigger: oneOf('item', 'axis', 'none'),
    axisPointer: obj({ type: oneOf('line', 'shadow', 'none', 'cross') }),
  }),
  series: upTo(oneOrMany(series), MAX_SERIES, 'series'),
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

const list = (v) => (Array.isArray(v) ? v : v && typeof v === 'object' ? [v] : []);
const CARTESIAN = new Set(['bar', 'line', 'scatter']);

// The values an axis shows: what its series put on it (a stack's sums included), its own min
// and max, and zero on a value axis that does not scale; times as milliseconds.
function axisValues(option, dim, index, type) {
  const other = dim === 'x' ? 'y' : 'x';
  const otherAxes = list(option[`${other}Axis`]);
  const read = (v) => {
    if (type === 'time' && typeof v === 'string') return Date.parse(v);
    const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() ? Number(v) : NaN;
    return type === 'log' && !(n > 0) ? NaN : n;
  };
  const out = [];
  const stacks = new Map();
  for (const s of list(option.series)) {
    if (!CARTESIAN.has(s.type) || (s[`${dim}AxisIndex`] || 0) !== index) continue;
    const across = otherAxes[s[`${other}AxisIndex`] || 0];
    const byIndex = !across || (across.type || (other === 'x' ? 'category' : 'value')) === 'category';
    list(s.data).forEach((d, i) => {
      let v = d && typeof d === 'object' && !Array.isArray(d) ? d.value : d;
      if (Array.isArray(v)) v = v[dim === 'x' ? 0 : 1];
      else if (!byIndex) v = dim === 'x' ? i : v;
      const n = read(v);
      if (!Number.isFinite(n)) return;
      out.push(n);
      if (typeof s.stack !== 'string') return;
      const sums = stacks.get(s.stack) || new Map();
      stacks.set(s.stack, sums);
      const key = `${i}${n < 0 ? '-' : '+'}`;
      sums.set(key, (sums.get(key) || 0) + n);
    });
  }
  for (const sums of stacks.values()) out.push(...sums.values());
  return out;
}

// The ends of an axis as read from the option: what its series put on it, its own min and max,
// and zero on a value axis that does not scale.
function readExtent(option, dim, index, axis, type) {
  const values = axisValues(option, dim, index, type);
  for (const end of [axis.min, axis.max]) if (typeof end === 'number') values.push(end);
  if (type === 'value' && axis.scale !== true) values.push(0);
  return values.length ? [Math.min(...values), Math.max(...values)] : [];
}

// Past a bound when an axis would be cut into more ticks than a picture can carry: its
// splitNumber, or its interval (or maxInterval, the largest it may take) against its span.
// `extentOf` gives an axis's ends ([low, high], none for an axis with none): as read from the
// option, or as the library read its data once it laid the picture out without its axes.
function checkAxes(option, extentOf = readExtent) {
  for (const dim of ['x', 'y']) {
    list(option[`${dim}Axis`]).forEach((axis, index) => {
      if (axis.splitNumber !== undefined && !(axis.splitNumber >= 1 && axis.splitNumber <= MAX_SPLIT))
        past('split count');
      const type = axis.type || (dim === 'x' ? 'category' : 'value');
      const steps = [axis.interval, axis.maxInterval].filter((v) => v !== undefined);
      if (type === 'category') return;
      if (type === 'log' && axis.logBase !== undefined && !(axis.logBase > 1)) past('axis interval');
      if (steps.some((v) => !(v > 0)) || (axis.minInterval !== undefined && axis.minInterval < 0))
        past('axis interval');
      const values = extentOf(option, dim, index, axis, type);
      let low = Math.min(...values);
      let high = Math.max(...values);
      if (type === 'log') {
        const base = Math.log(axis.logBase || 10);
        [low, high] = [Math.log(low) / base, Math.log(high) / base];
      }
      if (!values.length) [low, high] = [0, 1];
      const span = high - low;
      if (!Number.isFinite(span)) past('axis interval');
      // A time axis is cut into calendar steps: one shorter than a second (or beyond the dates a
      // clock can hold) leaves the library stepping by parts of a millisecond that never move
      // on, and one point alone is widened by a day on either side before it is cut.
      if (type === 'time' && ((span > 0 && span < MIN_TIME_SPAN) || low < -MAX_TIME || high > MAX_TIME))
        past('time span');
      const width = span > 0 ? span : type === 'time' ? 2 * ONE_DAY : Math.max(Math.abs(high), 1);
      if (steps.some((v) => width / v > MAX_TICKS)) past('axis interval');
      if (type === 'time') checkTimeCuts(option, dim, index, axis, low, high, width);
    });
  }
}

// The start of the calendar unit (year down to second) that holds `time`, in UTC or local time.
const UNIT_STARTS = [
  (d, utc) => (utc ? Date.UTC(d.getUTCFullYear(), 0) : new Date(d.getFullYear(), 0).getTime()),
  (d, utc) => (utc ? Date.UTC(d.getUTCFullYear(), d.getUTCMonth()) : new Date(d.getFullYear(), d.getMonth()).getTime()),
  (d, utc) =>
    utc
      ? Date.UTC(d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate())
      : new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime(),
  (d) => d.getTime() - (d.getTime() % 3600000),
  (d) => d.getTime() - (d.getTime() % 60000),
  (d) => d.getTime() - (d.getTime() % 1000),
];

// Past a bound when cutting a time axis would take more steps than a picture can wait for. The
// library cuts it level by level, years down to the finest step it picks (about its span over its
// split count), each level from the start of the coarsest unit the axis crosses: an axis of ten
// seconds across a new year is cut two seconds at a time over the whole year before it. Bars
// widen the axis by up to its span on either side (the first bars of an axis that starts at 1970
// cross into 1969).
function checkTimeCuts(option, dim, index, axis, low, high, width) {
  const bars = list(option.series).some((s) => s.type === 'bar' && (s[`${dim}AxisIndex`] || 0) === index);
  const from = bars ? low - width : low;
  const to = bars ? high + width : high;
  let step = width / (axis.splitNumber || 5);
  if (axis.maxInterval !== undefined) step = Math.min(step, axis.maxInterval);
  if (axis.minInterval !== undefined) step = Math.max(step, axis.minInterval);
  let reach = to - from;
  const [a, b] = [new Date(from), new Date(to)];
  if (Number.isNaN(a.getTime()) || Number.isNaN(b.getTime())) past('time span');
  for (const utc of [true, false])
    for (const start of UNIT_STARTS) {
      const first = start(a, utc);
      if (first !== start(b, utc)) {
        reach = Math.max(reach, to - first);
        break;
      }
    }
  if (!(step > 0) || reach / step > MAX_TIME_CUTS) past('time span');
}

// The option kept by the list above (an empty option when it is no object); arrays keep their
// order. Null when the option is past one of the bounds.
function sanitize(option) {
  points = 0;
  try {
    const clean = OPTION(option, 0) || {};
    checkAxes(clean);
    return clean;
  } catch (err) {
    if (err instanceof PastBound) return null;
    throw err;
  }
}

function clampHeight(height) {
  const h = Number(height);
  if (height === undefined || height === null || !Number.isFinite(h)) return DEFAULT_HEIGHT;
  return Math.min(MAX_HEIGHT, Math.max(MIN_HEIGHT, h));
}

// The block read: { option, height, check } or { builtin, months } or null (not JSON, no
// option, or past a bound).
function parseBlock(text) {
  const written = String(text);
  if (written.length > MAX_BLOCK_CHARS) return null;
  let block;
  try {
    block = JSON.parse(written);
  } catch {
    return null;
  }
  if (!block || typeof block !== 'object' || Array.isArray(block)) return null;
  if (typeof block.builtin === 'string') return { builtin: block.builtin, months: block.months };
  if (!block.option || typeof block.option !== 'object' || Array.isArray(block.option)) return null;
  const option = sanitize(block.option);
  if (!option) return null;
  return { option, height: clampHeight(block.height), check: block.check };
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

function refusal(element, host) {
  const p = document.createElement('p');
  p.className = 'chart-refused';
  p.textContent = word(host, 'chart_could_not_draw');
  return p;
}

// The option with its axes hidden and their labels off, its points drawn as no symbol and
// nothing animated: laid out so, the library reads the data onto each axis and sets its ends,
// cuts none of them into ticks and draws next to nothing (a symbol for each of thousands of
// points took most of a refusal's time).
function withoutAxes(option) {
  const hide = (axis) => ({ ...axis, show: false, axisLabel: { show: false } });
  const bare = (s) =>
    s && (s.type === 'line' || s.type === 'scatter') ? { ...s, symbol: 'none', showSymbol: false, silent: true } : s;
  const hidden = { ...option, animation: false, tooltip: { show: false } };
  if (option.series !== undefined)
    hidden.series = Array.isArray(option.series) ? option.series.map(bare) : bare(option.series);
  for (const key of ['xAxis', 'yAxis'])
    if (option[key] !== undefined) hidden[key] = Array.isArray(option[key]) ? option[key].map(hide) : hide(option[key]);
  return hidden;
}

// An axis's ends as `chart` read them from its data (its bars' room included), for `checkAxes`:
// none for an axis without any, past a bound for one without an end.
const measuredExtent = (chart) => (option, dim, index) => {
  const axis = chart.getModel().getComponent(`${dim}Axis`, index)?.axis;
  const ends = axis ? axis.scale.getExtent() : [];
  if (ends.every(Number.isNaN)) return [];
  if (!ends.every(Number.isFinite)) past('axis interval');
  return ends;
};

// Lays an agent's sanitized option out in `chart` without its axes and holds each axis to its
// bounds at the ends the library read onto it; throws what `past` throws.
function checkMeasured(chart, option) {
  chart.setOption(withoutAxes(option));
  checkAxes(option, measuredExtent(chart));
}

// Draws into `element` once it has a width: a picture laid out before its place is shown is
// tried again every 150 ms, at most 30 times. A picture the library cannot draw (it throws) is
// taken away again and its place says so; nothing of it reaches the caller, so the screen's other
// pictures and the rest of its drawing go on. An agent's picture (`measured`) is first laid out
// without its axes, and its axes held to their bounds as the library read its data onto them,
// before any is cut into ticks.
function draw(element, option, height, host, tries = 0, measured = false) {
  const place = document.createElement('div');
  place.className = 'qbl-chart-picture';
  place.style.height = `${height}px`;
  element.prepend(place);
  let chart = null;
  const fail = (err) => {
    console.warn(`a chart could not be drawn: ${err}`);
    try {
      if (chart) chart.dispose();
    } catch {
      // what the library left is taken away with its place
    }
    place.remove();
    for (const line of element.querySelectorAll('.chart-provenance, .chart-line')) line.remove();
    if (!element.querySelector('.chart-refused')) element.append(refusal(element, host));
  };
  const start = (attempt) => {
    if (!place.isConnected) return;
    if (place.clientWidth === 0 && attempt < REFIT_TRIES) {
      setTimeout(() => start(attempt + 1), REFIT_EVERY_MS);
      return;
    }
    try {
      chart = window.echarts.init(place, null, { renderer: 'svg', height });
      if (measured) checkMeasured(chart, option);
      chart.setOption(option, { notMerge: true });
    } catch (err) {
      fail(err);
      return;
    }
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
          try {
            chart.resize();
          } catch (err) {
            watch.disconnect();
            fail(err);
          }
        }
      });
      watch.observe(place);
    }
  };
  start(tries);
}

// Draws the block `text` into `element`; true when a picture is drawn (or will be, once its
// place has a width). Never throws: a block that cannot be drawn says so in its place.
function render(element, text, host = {}) {
  element.replaceChildren();
  element.classList.add('qbl-chart');
  try {
    return drawBlock(element, parseBlock(text), host);
  } catch (err) {
    console.warn(`a chart block could not be drawn: ${err}`);
    element.replaceChildren(refusal(element, host));
    return false;
  }
}

function drawBlock(element, block, host) {
  if (!block || !window.echarts) {
    element.append(refusal(element, host));
    return false;
  }
  if (block.builtin) {
    // A picture of our own without its data is left out quietly.
    const own = builtinOption(block, host);
    if (!own) return false;
    if (own.line) {
      const p = document.createElement('p');
      p.className = 'chart-line';
      p.textContent = own.line;
      element.append(p);
    }
    draw(element, applyPalette(own.option, host.groups, host.dark, true), own.height, host);
    return true;
  }
  const result = checkVerdict(block.check, host.context);
  const line = document.createElement('p');
  line.className = `chart-provenance ${result.verdict}`;
  line.textContent = provenanceLine(result, host);
  element.append(line);
  draw(element, applyPalette(block.option, host.groups, host.dark), block.height, host, 0, true);
  return true;
}

export {
  render,
  checkMeasured,
  PastBound,
  MAX_BLOCK_CHARS,
  MAX_DEPTH,
  MAX_SERIES,
  MAX_POINTS,
  MAX_PARTS,
  MAX_SPLIT,
  MAX_TICKS,
  MAX_TEXT,
  sanitize,
  parseBlock,
  clampHeight,
  checkVerdict,
  seriesColours,
  monthsBetween,
  builtinOption,
  applyPalette,
};
