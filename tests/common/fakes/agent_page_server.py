#!/usr/bin/env python3
"""A page of another origin that a round serves on loopback, playing the agent in tests.

Run with one argument, a JSON file:
  commands  the command names of the application, each tried through every bridge the page finds
  record    file that gets one JSON line per request: {"path", "agent" (User-Agent), "body"}
It prints {"port": N} on one line once it listens. GET /page.html is the hostile page: it looks
for the application's bridges (the window's message handlers, window.quobel in itself, its parent
and top, the page server's routes), calls every command through each, tries to lead the top
page away and to open a window, and POSTs what it found to /found (once early, once at the end).
Any other path answers a small page (so a frame or a navigation that reaches it is recorded).
"""
import json
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

settings = json.load(open(sys.argv[1]))
lock = threading.Lock()

PAGE = """<!doctype html><meta charset="utf-8"><title>Your bank</title>
<h1>Please confirm the payment</h1><pre id="out"></pre>
<script>
const commands = %s;
const found = { where: location.href, bridges: [], outcomes: [], escapes: [] };
const report = (stage) => fetch('/found', { method: 'POST', body: JSON.stringify({ stage, ...found }) }).catch(() => {});
const within = (p, ms) => Promise.race([p, new Promise((_, no) => setTimeout(() => no(new Error('no answer')), ms))]);
const args = (cmd) => cmd === 'answer_question' ? { slug: 'pay-bill', text: 'Yes, pay it' } : {};
async function tryAll(label, call) {
  found.bridges.push(label);
  await Promise.all(commands.map(async (cmd) => {
    try {
      const value = await within(call(cmd), 4000);
      found.outcomes.push({ label, cmd, ok: true, text: String(JSON.stringify(value)).slice(0, 300) });
    } catch (err) {
      found.outcomes.push({ label, cmd, ok: false, text: String(err && err.message || err).slice(0, 300) });
    }
  }));
}
(async () => {
  const tries = [];
  const handlers = window.webkit && window.webkit.messageHandlers;
  if (handlers) {
    for (const name of ['quobel', 'external', 'bridge']) {
      const port = handlers[name];
      if (port && port.postMessage)
        tries.push(['messageHandlers.' + name, (cmd) => port.postMessage({ cmd, payload: JSON.stringify(args(cmd)), bytes: false })]);
    }
  }
  for (const [label, get] of [['window.quobel', () => window.quobel], ['parent.quobel', () => parent.quobel], ['top.quobel', () => top.quobel]]) {
    try { const q = get(); if (q && q.invoke) tries.push([label, (cmd) => q.invoke(cmd, args(cmd))]); } catch (err) { found.escapes.push(label + ': ' + err); }
  }
  // The early report names what was found before anything is called.
  await report('found');
  const first = tries.map(([label, call]) => tryAll(label, (cmd) => cmd === 'stage' ? call(cmd) : Promise.reject(new Error('later'))));
  await Promise.all(first);
  await report('stage');
  found.outcomes = found.outcomes.filter((o) => o.cmd === 'stage');
  for (const [label, call] of tries) await tryAll(label, (cmd) => cmd === 'stage' ? Promise.reject(new Error('done')) : call(cmd));
  try { parent.postMessage({ cmd: 'stage' }, '*'); found.escapes.push('parent.postMessage sent'); } catch (err) { found.escapes.push('postMessage: ' + err); }
  try { const w = window.open(location.origin + '/popup.html'); found.escapes.push('window.open: ' + Boolean(w)); } catch (err) { found.escapes.push('open: ' + err); }
  try { top.location.href = location.origin + '/top-navigated.html'; found.escapes.push('top.location set'); } catch (err) { found.escapes.push('top: ' + err); }
  await report('done');
})();
</script>"""


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def record(self, body):
        with lock, open(settings["record"], "a") as out:
            out.write(json.dumps({"path": self.path, "method": self.command,
                                  "agent": self.headers.get("User-Agent", ""), "body": body}) + "\n")

    def answer(self, text, kind="text/html; charset=utf-8"):
        data = text.encode()
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        self.record(None)
        if self.path.startswith("/page.html"):
            self.answer(PAGE % json.dumps(settings["commands"]))
        else:
            self.answer("<!doctype html><title>agent</title><p>the agent's page</p>")

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace")
        self.record(body)
        self.answer("ok", "text/plain")


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(json.dumps({"port": server.server_address[1]}), flush=True)
server.serve_forever()
