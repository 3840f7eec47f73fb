#include "desktop/bridge_script.h"

namespace tavrin::desktop {
namespace {

// Shared by both bridges: the event listeners, and the function the application calls to
// deliver one event (it answers how many handlers took it).
constexpr std::string_view kListeners = R"JS(
  const listeners = new Map();
  const deliver = (name, payload) => {
    const list = listeners.get(name) || [];
    for (const fn of list) { try { fn({ event: name, payload }); } catch (e) { console.error(e); } }
    return list.length;
  };
  const addListener = (name, fn) => {
    if (!listeners.has(name)) listeners.set(name, []);
    listeners.get(name).push(fn);
    return () => { const l = listeners.get(name) || []; const i = l.indexOf(fn); if (i >= 0) l.splice(i, 1); };
  };
  const isBytes = (a) => a instanceof Uint8Array || a instanceof ArrayBuffer;
  const errorText = (e) => (e && typeof e === 'object' && 'message' in e) ? String(e.message) : String(e);
)JS";

// The page's half: calls and events cross to the bridge world as events on the top document,
// whose texts (JSON) both worlds read; a frame cannot send an event to this document.
const std::string kWebkit =
    std::string("(() => {\n  if (window.quobel) return;\n") + std::string(kListeners) + R"JS(
  const calls = new Map();
  let next = 0;
  document.addEventListener('quobel-reply', (e) => {
    let r;
    try { r = JSON.parse(e.detail); } catch (err) { return; }
    const call = calls.get(r.id);
    if (!call) return;
    calls.delete(r.id);
    if (!r.ok) { call.reject(String(r.text)); return; }
    try { call.resolve(JSON.parse(r.text)); } catch (err) { call.reject(errorText(err)); }
  });
  document.addEventListener('quobel-event', (e) => {
    let m;
    try { m = JSON.parse(e.detail); } catch (err) { return; }
    if (deliver(m.name, m.payload) > 0) e.preventDefault();
  });
  const invoke = (cmd, args) => new Promise((resolve, reject) => {
    const bytes = isBytes(args);
    const payload = bytes ? JSON.stringify(Array.from(new Uint8Array(args))) : JSON.stringify(args === undefined ? {} : args);
    const id = ++next;
    calls.set(id, { resolve, reject });
    document.dispatchEvent(new CustomEvent('quobel-call', { detail: JSON.stringify({ id, cmd: String(cmd), bytes, payload }) }));
  });
  const listen = (name, fn) => Promise.resolve(addListener(name, fn));
  Object.defineProperty(window, 'quobel', { value: Object.freeze({ invoke, listen }) });
})();
)JS";

// The bridge world's half: the only script that can reach the message handler. It answers the
// app's page alone and signs each call with this load's key.
constexpr std::string_view kWebkitWorldHead = R"JS((() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const port = handlers && handlers.quobel;
  if (!port || window.__quobelDeliver) return;
  const errorText = (e) => (e && typeof e === 'object' && 'message' in e) ? String(e.message) : String(e);
  const ours = () => location.protocol === 'quobel:' && location.host === 'app' && window === window.top;
  const key = ')JS";

constexpr std::string_view kWebkitWorldTail = R"JS(';
  document.addEventListener('quobel-call', (e) => {
    let c;
    try { c = JSON.parse(e.detail); } catch (err) { return; }
    if (!c || typeof c !== 'object') return;
    const answer = (ok, text) => document.dispatchEvent(
      new CustomEvent('quobel-reply', { detail: JSON.stringify({ id: c.id, ok, text: String(text) }) }));
    if (!ours()) { answer(false, 'this page may not call the application'); return; }
    port.postMessage({ cmd: String(c.cmd), bytes: c.bytes === true, payload: String(c.payload), key }).then(
      (text) => answer(true, text),
      (err) => answer(false, errorText(err)));
  });
  const deliver = (name, payload) => document.dispatchEvent(
    new CustomEvent('quobel-event', { cancelable: true, detail: JSON.stringify({ name, payload }) })) ? 0 : 1;
  Object.defineProperty(window, '__quobelDeliver', { value: deliver });
})();
)JS";

const std::string kPageServer = std::string("(() => {\n") + std::string(kListeners) + R"JS(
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
    if (!listeners.has(name)) {
      source.addEventListener(name, (e) => deliver(name, JSON.parse(e.data)));
      await fetch('listen/' + encodeURIComponent(name), { method: 'POST' });
    }
    return addListener(name, fn);
  };
  Object.defineProperty(window, 'quobel', { value: Object.freeze({ invoke, listen }) });
})();
)JS";

}  // namespace

std::string_view webkit_bridge_script() {
  return kWebkit;
}
std::string webkit_bridge_world_script(std::string_view secret) {
  return std::string(kWebkitWorldHead) + std::string(secret) + std::string(kWebkitWorldTail);
}
std::string_view page_server_bridge_script() {
  return kPageServer;
}

}  // namespace tavrin::desktop
