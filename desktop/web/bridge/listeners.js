// What both bridges share: the event listeners, and the function that delivers one event (it
// answers how many handlers took it).

export function eventListeners() {
  const listeners = new Map();
  const deliver = (name, payload) => {
    const list = listeners.get(name) || [];
    for (const fn of list) {
      try {
        fn({ event: name, payload });
      } catch (e) {
        console.error(e);
      }
    }
    return list.length;
  };
  const addListener = (name, fn) => {
    if (!listeners.has(name)) listeners.set(name, []);
    listeners.get(name).push(fn);
    return () => {
      const l = listeners.get(name) || [];
      const i = l.indexOf(fn);
      if (i >= 0) l.splice(i, 1);
    };
  };
  return { deliver, addListener, has: (name) => listeners.has(name) };
}

export const isBytes = (a) => a instanceof Uint8Array || a instanceof ArrayBuffer;

export const errorText = (e) => (e && typeof e === 'object' && 'message' in e ? String(e.message) : String(e));

// The JSON an event between the two worlds carries; none when it is no JSON.
export const detailOf = (e) => {
  try {
    return JSON.parse(e.detail);
  } catch (err) {
    return undefined;
  }
};
