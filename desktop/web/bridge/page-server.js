// The bridge of the page server's pages, `window.quobel` over its HTTP routes, relative to the
// page's own folder: a call is a POST, the events one event stream.
import { eventListeners, isBytes } from './listeners.js';

const { deliver, addListener, has } = eventListeners();
let source = null;
let opened = null;

const invoke = async (cmd, args) => {
  const bytes = isBytes(args);
  const res = await fetch('invoke/' + encodeURIComponent(String(cmd)), {
    method: 'POST',
    headers: { 'Content-Type': bytes ? 'application/octet-stream' : 'application/json' },
    body: bytes ? args : JSON.stringify(args === undefined ? {} : args),
  });
  const answer = await res.json();
  if (answer.ok) return answer.value;
  throw answer.error;
};

const listen = async (name, fn) => {
  if (!source) {
    source = new EventSource('events');
    opened = new Promise((resolve) => source.addEventListener('open', resolve, { once: true }));
  }
  // Listening counts once the stream is open, so no event sent after this resolves is lost.
  await opened;
  if (!has(name)) {
    source.addEventListener(name, (e) => deliver(name, JSON.parse(e.data)));
    await fetch('listen/' + encodeURIComponent(name), { method: 'POST' });
  }
  return addListener(name, fn);
};

Object.defineProperty(window, 'quobel', { value: Object.freeze({ invoke, listen }) });
