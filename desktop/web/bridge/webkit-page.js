// The window's bridge, the page's half (the page's own world, top frame only): `window.quobel`.
// Calls and events cross to the bridge world as events on the top document, whose texts (JSON)
// both worlds read; a frame cannot send an event to this document.
import { detailOf, errorText, eventListeners, isBytes } from './listeners.js';

function install() {
  if (window.quobel) return;
  const { deliver, addListener } = eventListeners();
  const calls = new Map();
  let next = 0;
  document.addEventListener('quobel-reply', (e) => {
    const r = detailOf(e);
    if (!r) return;
    const call = calls.get(r.id);
    if (!call) return;
    calls.delete(r.id);
    if (!r.ok) {
      call.reject(String(r.text));
      return;
    }
    try {
      call.resolve(JSON.parse(r.text));
    } catch (err) {
      call.reject(errorText(err));
    }
  });
  document.addEventListener('quobel-event', (e) => {
    const m = detailOf(e);
    if (!m) return;
    if (deliver(m.name, m.payload) > 0) e.preventDefault();
  });
  const invoke = (cmd, args) =>
    new Promise((resolve, reject) => {
      const bytes = isBytes(args);
      const payload = bytes
        ? JSON.stringify(Array.from(new Uint8Array(args)))
        : JSON.stringify(args === undefined ? {} : args);
      const id = ++next;
      calls.set(id, { resolve, reject });
      document.dispatchEvent(
        new CustomEvent('quobel-call', { detail: JSON.stringify({ id, cmd: String(cmd), bytes, payload }) }),
      );
    });
  const listen = (name, fn) => Promise.resolve(addListener(name, fn));
  Object.defineProperty(window, 'quobel', { value: Object.freeze({ invoke, listen }) });
}

install();
