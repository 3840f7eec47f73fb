#!/usr/bin/env python3
"""Runs the real wirrel sidecar against a generated whisper model and real audio.

Usage: wirrel_test.py WIRREL MODEL_MAKER

Speech comes from espeak-ng, the m4a from ffmpeg; the model from MODEL_MAKER (a small whisper
model with planted weights, see make_whisper_test_model.py), so a transcription of any audio
reads " Hello world." and the detected language is en.
"""
import http.client
import json
import os
import select
import signal
import socket
import subprocess
import sys
import tempfile
import unittest
import uuid

WIRREL = None
MODEL_MAKER = None
WAIT_SECONDS = 60


def form(fields, file_name, file_bytes):
    """A multipart/form-data body in the order the service sends its fields."""
    boundary = uuid.uuid4().hex
    out = bytearray()
    out += (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"{file_name}\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n").encode()
    out += file_bytes + b"\r\n"
    for name, value in fields:
        out += f"--{boundary}\r\nContent-Disposition: form-data; name=\"{name}\"\r\n\r\n{value}\r\n".encode()
    out += f"--{boundary}--\r\n".encode()
    return bytes(out), f"multipart/form-data; boundary={boundary}"


SERVICE_FIELDS = [("stream", "true"), ("language", "auto"), ("n_threads", "2"),
                  ("beam_size", "5"), ("sampling_strategy", "beam_search")]


def wait_for_exit(pid):
    """Blocks until process `pid` (not necessarily our child) has ended; False on time-out."""
    try:
        fd = os.pidfd_open(pid)
    except ProcessLookupError:
        return True
    try:
        ready, _, _ = select.select([fd], [], [], WAIT_SECONDS)
        return bool(ready)
    finally:
        os.close(fd)


class Sidecar:
    """One running wirrel with its ready line read."""

    def __init__(self, workdir):
        self.stderr_path = os.path.join(workdir, "wirrel-%s.err" % uuid.uuid4().hex[:8])
        self.stderr = open(self.stderr_path, "wb")
        self.proc = subprocess.Popen([WIRREL, "serve", "--port", "0"], stdout=subprocess.PIPE, stderr=self.stderr)
        line = self.proc.stdout.readline()
        ready = json.loads(line)
        assert ready["status"] == "ready", line
        self.port = int(ready["port"])

    def request(self, path, body, content_type):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=WAIT_SECONDS)
        conn.request("POST", path, body=body, headers={"Content-Type": content_type})
        return conn, conn.getresponse()

    def load(self, path):
        conn, resp = self.request("/v1/models/load", json.dumps({"path": path, "no_gpu": True}), "application/json")
        body = resp.read().decode()
        conn.close()
        return resp.status, body

    def transcribe(self, file_name, file_bytes, fields=SERVICE_FIELDS):
        """(status, events) for a 2xx answer read line by line, else (status, body text)."""
        body, content_type = form(fields, file_name, file_bytes)
        conn, resp = self.request("/v1/audio/transcriptions", body, content_type)
        try:
            if resp.status // 100 != 2:
                return resp.status, resp.read().decode()
            events = []
            while True:
                line = resp.readline()
                if not line:
                    return resp.status, events
                events.append(json.loads(line))
        finally:
            conn.close()

    def stderr_text(self):
        self.stderr.flush()
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        code = self.proc.wait(WAIT_SECONDS)
        self.proc.stdout.close()
        self.stderr.close()
        return code


class WirrelTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        d = cls.tmp.name
        cls.model = os.path.join(d, "ggml-test.bin")
        subprocess.run([sys.executable, MODEL_MAKER, cls.model], check=True)
        cls.wav = os.path.join(d, "speech.wav")
        subprocess.run(["espeak-ng", "-w", cls.wav, "Hello world, this is the speech sidecar."], check=True)
        cls.m4a = os.path.join(d, "speech.m4a")
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", cls.wav, "-c:a", "aac", cls.m4a],
                       check=True)
        cls.sidecar = Sidecar(d)

    @classmethod
    def tearDownClass(cls):
        cls.sidecar.stop()
        cls.tmp.cleanup()

    def setUp(self):
        status, body = self.sidecar.load(self.model)
        self.assertEqual(status, 200, body)

    def check_stream(self, events):
        kinds = [e["type"] for e in events]
        self.assertIn("progress", kinds)
        self.assertIn("segment", kinds)
        self.assertEqual(kinds[-1], "result", kinds)
        self.assertEqual(kinds.count("result"), 1, kinds)
        self.assertLess(kinds.index("progress"), kinds.index("segment"), kinds)
        segments = [e for e in events if e["type"] == "segment"]
        for s in segments:
            self.assertLessEqual(s["start"], s["end"])
            self.assertTrue(s["text"].strip())
        self.assertEqual(events[-1]["text"], "".join(s["text"] for s in segments))
        self.assertEqual(events[-1]["text"], " Hello world.")
        for e in events:
            if e["type"] == "progress":
                self.assertTrue(0 <= e["progress"] <= 100, e)

    def test_transcribes_wav_and_m4a_as_a_stream(self):
        for path in (self.wav, self.m4a):
            with self.subTest(path=os.path.basename(path)):
                with open(path, "rb") as f:
                    status, events = self.sidecar.transcribe(os.path.basename(path), f.read())
                self.assertEqual(status, 200, events)
                self.check_stream(events)
        self.assertIn("auto-detected language: en", self.sidecar.stderr_text())

    def test_given_language_and_greedy_strategy(self):
        with open(self.wav, "rb") as f:
            status, events = self.sidecar.transcribe(
                "speech.wav", f.read(),
                [("stream", "true"), ("language", "en"), ("n_threads", "1"), ("sampling_strategy", "greedy")])
        self.assertEqual(status, 200, events)
        self.check_stream(events)

    def test_refusals_carry_error_bodies(self):
        status, body = self.sidecar.load(os.path.join(self.tmp.name, "missing.bin"))
        self.assertEqual(status, 404)
        self.assertIn("Model file not found", body)

        status, body = self.sidecar.load(self.wav)  # a file, but not a model
        self.assertEqual(status // 100, 4)
        self.assertIn("Failed to load model", body)
        # A failed load keeps the model that was loaded.
        with open(self.wav, "rb") as f:
            status, events = self.sidecar.transcribe("speech.wav", f.read())
        self.assertEqual(status, 200, events)

        cases = [
            ("text as audio", "notes.txt", b"This is a note, not a recording.\n", SERVICE_FIELDS, "invalid_audio"),
            ("empty audio", "empty.m4a", b"", SERVICE_FIELDS, "invalid_audio"),
            ("unknown language", "speech.wav", b"RIFF", [("language", "xx")], "invalid_request"),
            # Letters without a space once overflowed the tokenizer's stack; both are refused
            # before whisper runs: by size, and by the tokens the model takes.
            ("40,000-letter prompt", "speech.wav", b"RIFF", SERVICE_FIELDS + [("prompt", "a" * 40000)],
             "invalid_request"),
            ("prompt of too many tokens", "speech.wav", b"RIFF", SERVICE_FIELDS + [("prompt", "word " * 600)],
             "invalid_request"),
        ]
        for what, name, data, fields, code in cases:
            with self.subTest(what):
                status, body = self.sidecar.transcribe(name, data, fields)
                self.assertEqual(status, 400, body)
                self.assertIn('"code":"%s"' % code, body)
        # The sidecar lives on, and a prompt of fair length is used.
        with open(self.wav, "rb") as f:
            status, events = self.sidecar.transcribe("speech.wav", f.read(), SERVICE_FIELDS + [("prompt", "Quobel")])
        self.assertEqual(status, 200, events)

    def test_idle_connections_beyond_the_cap_are_refused_and_work_goes_on(self):
        idle = [socket.create_connection(("127.0.0.1", self.sidecar.port)) for _ in range(70)]
        try:
            # Past the cap a connection is answered 503 and closed at once.
            extra = socket.create_connection(("127.0.0.1", self.sidecar.port))
            extra.settimeout(WAIT_SECONDS)
            self.assertIn(b" 503 ", extra.recv(4096))
            extra.close()
        finally:
            for c in idle:
                c.close()
        # Closed idle connections give their places back.
        status = None
        for _ in range(WAIT_SECONDS * 10):
            try:
                status, _ = self.sidecar.load(self.model)
            except ConnectionError:
                continue  # refused while the places were still taken
            if status == 200:
                break
        self.assertEqual(status, 200)

    def test_survives_a_client_that_hangs_up_mid_stream(self):
        with open(self.wav, "rb") as f:
            audio = f.read()
        body, content_type = form(SERVICE_FIELDS, "speech.wav", audio)
        conn, resp = self.sidecar.request("/v1/audio/transcriptions", body, content_type)
        self.assertEqual(resp.status, 200)
        self.assertEqual(json.loads(resp.readline())["type"], "progress")
        resp.close()  # the answer owns the socket once the connection is marked to close
        conn.close()
        status, events = self.sidecar.transcribe("speech.wav", audio)
        self.assertEqual(status, 200, events)
        self.check_stream(events)

    def test_a_sidecar_without_a_model_refuses_work_and_ends_on_sigterm(self):
        other = Sidecar(self.tmp.name)
        with open(self.wav, "rb") as f:
            status, body = other.transcribe("speech.wav", f.read())
        self.assertEqual(status, 409)
        self.assertIn('"code":"model_not_loaded"', body)
        self.assertEqual(other.stop(), 0)

    def test_ends_when_its_parent_dies(self):
        parent = subprocess.Popen(["sh", "-c", '"$0" serve --port 0 & echo "$!"; wait', WIRREL],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        child = int(parent.stdout.readline())
        self.assertEqual(json.loads(parent.stdout.readline())["status"], "ready")
        parent.kill()
        parent.wait()
        parent.stdout.close()
        self.assertTrue(wait_for_exit(child), "wirrel outlived its parent")


if __name__ == "__main__":
    WIRREL, MODEL_MAKER = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
