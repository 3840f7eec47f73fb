// The real window read as a person cannot: the application's WebKitGTK window started with
// WebKit's own remote inspector (WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:PORT, set by the test),
// through which a test evaluates expressions in the window's page to see what it shows, where a
// control is and what has the focus. The test acts as the person does, with the X server's
// keyboard and pointer (tests/common/fakes/fake_keyboard, fake_pointer, in $QUOBEL_WINDOW_TOOLS),
// never through the inspector. tests/quobel/screens_lib.sh sets it up (window_inspector,
// run_window).
//
//   import { openWindow } from './window_inspector.mjs';
//   const w = await openWindow();                // $QUOBEL_INSPECTOR_PORT, $QUOBEL_APP_PID
//   await w.value('document.title');            // an expression's value (JSON-able)
//   await w.until('the dialog', '!!document.querySelector("dialog[open]")');
//   const { x, y } = await w.centre('#send');    // window coordinates of an element's middle
//   await w.click('#send');                      // the pointer's press there (fake_pointer)
//   await w.keys('Tab', 'Return');               // keys pressed in the window (fake_keyboard)
//   w.close();
// A page the window loads anew (a reload, a new process) is followed: expressions go to the
// newest page. Node 20 needs --experimental-websocket (run_window_screens passes it).
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';

const tools = process.env.QUOBEL_WINDOW_TOOLS;

// Polls until the inspector's HTTP server answers with a target, for at most `seconds`.
async function pagePath(port, seconds) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    try {
      const text = await (await fetch(`http://127.0.0.1:${port}/`)).text();
      const m = /ws=' \+ window\.location\.host \+ '(\/socket\/[^']+)'/.exec(text);
      if (m) return m[1];
    } catch {
      // not listening yet
    }
    if (Date.now() > end) throw new Error(`no inspectable window on port ${port}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

export async function openWindow({
  port = process.env.QUOBEL_INSPECTOR_PORT,
  appPid = process.env.QUOBEL_APP_PID,
  seconds = 60,
} = {}) {
  const path = await pagePath(port, seconds);
  const ws = new WebSocket(`ws://127.0.0.1:${port}${path}`);
  await new Promise((resolve, reject) => {
    ws.onopen = resolve;
    ws.onerror = () => reject(new Error('the inspector refused the connection'));
  });
  let target = null;
  const waiting = [];
  let next = 0;
  const pending = new Map();
  const messages = [];
  const targetReady = () => (target ? Promise.resolve() : new Promise((resolve) => waiting.push(resolve)));
  ws.onmessage = (e) => {
    const m = JSON.parse(e.data);
    if (m.method === 'Target.targetCreated' && m.params.targetInfo.type === 'page') {
      target = m.params.targetInfo.targetId;
      send('Console.enable', {}).catch(() => {});
      for (const resolve of waiting.splice(0)) resolve();
    } else if (m.method === 'Target.targetDestroyed' && m.params.targetId === target) {
      target = null;
      for (const [, p] of pending) p.reject(new Error('the page went'));
      pending.clear();
    } else if (m.method === 'Target.dispatchMessageFromTarget') {
      const inner = JSON.parse(m.params.message);
      if (inner.method === 'Console.messageAdded') {
        const c = inner.params.message;
        messages.push(`${c.level}: ${c.text}`);
      }
      const p = pending.get(inner.id);
      if (!p) return;
      pending.delete(inner.id);
      if (inner.error) p.reject(new Error(inner.error.message));
      else p.resolve(inner.result);
    }
  };
  const send = async (method, params) => {
    await targetReady();
    const id = ++next;
    const answer = new Promise((resolve, reject) => pending.set(id, { resolve, reject }));
    ws.send(
      JSON.stringify({
        id,
        method: 'Target.sendMessageToTarget',
        params: {
          targetId: target,
          message: JSON.stringify({ id, method, params }),
        },
      }),
    );
    return answer;
  };
  // The value of `expression` in the page (awaited when it is a promise); throws what it throws.
  // WebKit evaluates to the promise and awaits it in a second step.
  const value = async (expression) => {
    const promise = await send('Runtime.evaluate', {
      expression: `(async () => JSON.stringify(await (${expression})))()`,
    });
    const r = promise.wasThrown
      ? promise
      : await send('Runtime.awaitPromise', { promiseObjectId: promise.result.objectId, returnByValue: true });
    if (r.wasThrown) throw new Error(`${expression}: ${r.result && r.result.description}`);
    const text = r.result && r.result.value;
    return text === undefined ? undefined : JSON.parse(text);
  };
  // Polls `expression` until its value is true (a page that is replaced meanwhile is tried
  // again), and returns that value.
  const until = async (what, expression, seconds = 30) => {
    const end = Date.now() + seconds * 1000;
    let last = null;
    for (;;) {
      try {
        const got = await value(expression);
        if (got) return got;
      } catch (err) {
        last = err;
      }
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last ? ` (${last.message})` : ''}`);
      await new Promise((r) => setTimeout(r, 150));
    }
  };
  // The middle of what `selector` finds, in window coordinates; `inFrame`: a selector of an
  // iframe of the page whose document holds it (the frame must be of the page's own origin).
  const centre = async (selector, inFrame = null) => {
    const at = await value(`(() => {
      let x = 0, y = 0, doc = document;
      const frame = ${JSON.stringify(inFrame)};
      if (frame) {
        const f = document.querySelector(frame);
        const r = f.getBoundingClientRect();
        x = r.left + f.clientLeft; y = r.top + f.clientTop; doc = f.contentDocument;
      }
      const n = doc.querySelector(${JSON.stringify(selector)});
      if (!n) return null;
      const r = n.getBoundingClientRect();
      return { x: Math.round(x + r.left + r.width / 2), y: Math.round(y + r.top + Math.min(r.height / 2, 8)) };
    })()`);
    if (!at) throw new Error(`nothing in the window is ${selector}`);
    return at;
  };
  const pointer = (...args) => execFileSync(join(tools, 'fake_pointer'), [String(appPid), ...args.map(String)]);
  return {
    // What the page wrote on its console since the inspector came, "level: text" each.
    messages,
    value,
    until,
    centre,
    // A press of the pointer on what `selector` finds (see centre).
    async click(selector, inFrame = null) {
      const { x, y } = await centre(selector, inFrame);
      pointer('click', x, y);
    },
    // A press at window coordinates.
    clickAt: (x, y) => pointer('click', x, y),
    // `uri` dragged from another window and dropped on the window at (x, y).
    drop: (uri, x, y) => pointer('drop', uri, x, y),
    keys: (...names) => execFileSync(join(tools, 'fake_keyboard'), [String(appPid), ...names]),
    // The window as the screen shows it, saved to `file` (ImageMagick's import).
    shot: (file) => execFileSync('import', ['-window', 'root', file]),
    close: () => ws.close(),
  };
}
