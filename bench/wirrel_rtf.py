#!/usr/bin/env python3
"""Real-time factor of the wirrel sidecar against whisper.cpp's own whisper-cli.

Both run the same model on the same 16 kHz mono WAV with the same threads, beam size 5 and
automatic language detection. The sidecar's time is a whole request (upload, decoding the WAV,
transcription and the streamed answer) against an already loaded model; whisper-cli's is the sum
of the transcription stages it reports (mel, sample, encode, decode, batchd and prompt time),
leaving out loading the model and setting up its state. The real-time factor is that time over the audio's length;
the report ends with the sidecar's factor over whisper-cli's (the target is at most 1.1).

    ninja -C build wirrel whisper-cli
    bench/wirrel_rtf.py --build build [--model ggml-base.bin] [--audio talk.m4a] [--threads N]

--threads defaults to what the service uses: half the CPUs, at most 8.

Without --model it uses the generated test model (tests/wirrel/make_whisper_test_model.py), which only
exercises the pipeline; a real model (see the README) gives meaningful factors. Without --audio
it speaks about 20 seconds of text with espeak-ng.
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request
import uuid
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
# About 20 seconds: one decoding window, which is all the generated test model decodes cleanly.
TEXT = ("The household keeps its records as plain notes. Every receipt, every letter and every "
        "voice memo ends up in the vault, where the service indexes it and keeps it safe. ") * 2


def to_wav(src, dst):
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", src, "-ac", "1", "-ar", "16000",
                    "-c:a", "pcm_s16le", dst], check=True)


def seconds_of(wav_path):
    with wave.open(wav_path) as w:
        return w.getnframes() / w.getframerate()


def cli_seconds(cli, model, wav_path, threads):
    run = subprocess.run([cli, "-m", model, "-f", wav_path, "-t", str(threads), "-bs", "5", "-bo", "5",
                          "-l", "auto"], capture_output=True, text=True, check=True)
    stages = re.findall(r"(mel|sample|encode|decode|batchd|prompt) time =\s*([\d.]+) ms", run.stderr)
    if len(stages) != 6:
        sys.exit("whisper-cli printed no timings:\n" + run.stderr)
    return sum(float(ms) for _, ms in stages) / 1000.0


class Sidecar:
    def __init__(self, wirrel, model):
        self.proc = subprocess.Popen([wirrel, "serve", "--port", "0"], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        self.base = "http://127.0.0.1:%d" % json.loads(self.proc.stdout.readline())["port"]
        body = json.dumps({"path": model, "no_gpu": True}).encode()
        urllib.request.urlopen(urllib.request.Request(self.base + "/v1/models/load", data=body, method="POST")).read()

    def seconds(self, wav_path, threads):
        boundary = uuid.uuid4().hex
        with open(wav_path, "rb") as f:
            audio = f.read()
        parts = [b"--%s\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.wav\"\r\n"
                 b"Content-Type: application/octet-stream\r\n\r\n" % boundary.encode() + audio + b"\r\n"]
        for name, value in [("stream", "true"), ("language", "auto"), ("n_threads", str(threads)),
                            ("beam_size", "5"), ("sampling_strategy", "beam_search")]:
            parts.append(("--%s\r\nContent-Disposition: form-data; name=\"%s\"\r\n\r\n%s\r\n"
                          % (boundary, name, value)).encode())
        body = b"".join(parts) + b"--%s--\r\n" % boundary.encode()
        request = urllib.request.Request(self.base + "/v1/audio/transcriptions", data=body, method="POST",
                                         headers={"Content-Type": "multipart/form-data; boundary=" + boundary})
        start = time.monotonic()
        with urllib.request.urlopen(request) as resp:
            lines = resp.read().decode().splitlines()
        elapsed = time.monotonic() - start
        if not lines or json.loads(lines[-1])["type"] != "result":
            sys.exit("the sidecar's stream did not end with a result: %s" % lines[-1:])
        return elapsed

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--model")
    parser.add_argument("--audio")
    # The service's own count: half the CPUs, at most 8.
    parser.add_argument("--threads", type=int, default=max(1, min(8, (os.cpu_count() or 2) // 2)))
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    wirrel = os.path.join(args.build, "bin", "wirrel")
    cli = os.path.join(args.build, "bin", "whisper-cli")
    for program in (wirrel, cli):
        if not os.access(program, os.X_OK):
            sys.exit("%s is missing: ninja -C %s wirrel whisper-cli" % (program, args.build))

    with tempfile.TemporaryDirectory() as tmp:
        model = args.model
        if not model:
            model = os.path.join(tmp, "ggml-test.bin")
            subprocess.run([sys.executable, os.path.join(HERE, "..", "tests", "wirrel", "make_whisper_test_model.py"), model],
                           check=True)
        source = args.audio
        if not source:
            source = os.path.join(tmp, "speech-source.wav")
            subprocess.run(["espeak-ng", "-w", source, TEXT], check=True)
        wav_path = os.path.join(tmp, "speech.wav")
        to_wav(source, wav_path)
        audio = seconds_of(wav_path)

        sidecar = Sidecar(wirrel, model)
        try:
            # One warm-up each, so neither pays for cold caches.
            sidecar.seconds(wav_path, args.threads)
            cli_seconds(cli, model, wav_path, args.threads)
            ours = statistics.median(sidecar.seconds(wav_path, args.threads) for _ in range(args.runs))
            theirs = statistics.median(cli_seconds(cli, model, wav_path, args.threads) for _ in range(args.runs))
        finally:
            sidecar.stop()

    print("audio: %.1f s, model: %s, threads: %d, runs: %d (median)" %
          (audio, os.path.basename(model), args.threads, args.runs))
    print("wirrel       %.3f s  real-time factor %.4f" % (ours, ours / audio))
    print("whisper-cli  %.3f s  real-time factor %.4f" % (theirs, theirs / audio))
    print("wirrel / whisper-cli: %.2fx (target <= 1.10)" % (ours / theirs))


if __name__ == "__main__":
    main()
