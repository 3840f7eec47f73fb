// The window's bridge, the bridge world's half (top frame only): the only script that can reach
// the message handler. It answers the app's page alone, signs each call with the key of this
// load (the application puts it in place of QUOBEL_LOAD_KEY) and delivers the application's
// events (`__quobelDeliver(name, payload)` answers 1 when a handler took it).
import { detailOf, errorText } from './listeners.js';

function install() {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const port = handlers && handlers.quobel;
  if (!port || window.__quobelDeliver) return;
  const ours = () => location.protocol === 'quobel:' && location.host === 'app' && window === window.top;
  const key = 'QUOBEL_LOAD_KEY';
  document.addEventListener('quobel-call', (e) => {
    const c = detailOf(e);
    if (!c || typeof c !== 'object') return;
    const answer = (ok, text) =>
      document.dispatchEvent(
        new CustomEvent('quobel-reply', { detail: JSON.stringify({ id: c.id, ok, text: String(text) }) }),
      );
    if (!ours()) {
      answer(false, 'this page may not call the application');
      return;
    }
    port.postMessage({ cmd: String(c.cmd), bytes: c.bytes === true, payload: String(c.payload), key }).then(
      (text) => answer(true, text),
      (err) => answer(false, errorText(err)),
    );
  });
  const deliver = (name, payload) =>
    document.dispatchEvent(
      new CustomEvent('quobel-event', { cancelable: true, detail: JSON.stringify({ name, payload }) }),
    )
      ? 0
      : 1;
  Object.defineProperty(window, '__quobelDeliver', { value: deliver });
}

install();
