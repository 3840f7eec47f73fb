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

const std::string kWebkit =
    std::string("(() => {\n  if (window.quobel) return;\n") + std::string(kListeners) + R"JS(
  const port = window.webkit.messageHandlers.quobel;
  Object.defineProperty(window, '__quobelDeliver', { value: deliver });
  const invoke = (cmd, args) => {
    const bytes = isBytes(args);
    const payload = bytes ? JSON.stringify(Array.from(new Uint8Array(args))) : JSON.stringify(args === undefined ? {} : args);
    return port.postMessage({ cmd: String(cmd), bytes, payload }).then(
      (text) => JSON.parse(text),
      (err) => { throw errorText(err); });
  };
  const listen = (name, fn) => Promise.resolve(addListener(name, fn));
  Object.defineProperty(window, 'quobel', { value: Object.freeze({ invoke, listen }) });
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
std::string_view page_server_bridge_script() {
  return kPageServer;
}

}  // namespace tavrin::desktop
