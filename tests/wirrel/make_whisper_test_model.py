#!/usr/bin/env python3
"""Writes a small whisper model in the ggml file format, for tests and benchmarks.

Real weights cannot be downloaded in tests, and a model of purely random weights usually decodes
nothing at all. This model has the layout of a real multilingual whisper model (51865 tokens,
1500 audio frames, 80 mel bands, f16 matrices) at a tiny width (64) and depth (1), with random encoder weights
and a decoder planted so that greedy and beam decoding both read, whatever the audio:

    auto-detected language: en
    <|0.00|> Hello world. <|1.00|> <|endoftext|>

The decoder's attention and MLP blocks are zero, so its residual stream is the token embedding
plus the positional embedding. Each position's embedding points at the token expected there, and
the token embedding is tied to the output projection, so the logits follow the positions. Every
token not in the script points away from the always-present first dimension and stays unlikely.

Usage: make_whisper_test_model.py OUT.bin
"""
import array
import random
import struct
import sys

N_VOCAB = 51865
N_AUDIO_CTX = 1500
N_TEXT_CTX = 448
N_STATE = 64
N_HEAD = 4
N_LAYER = 1
N_MELS = 80
N_FFT = 201
FTYPE_F16 = 1  # matrices and convolutions in f16, like the published models

# Token ids of a multilingual vocabulary (the text tokens are those of the GPT-2 vocabulary).
TOKEN_SPACE = 220
TOKEN_HELLO = 18435
TOKEN_WORLD = 995
TOKEN_DOT = 13
TOKEN_EOT = 50257
TOKEN_SOT = 50258
TOKEN_EN = 50259
TOKEN_TIMESTAMP_0 = 50364  # <|0.00|>; each further id adds 0.02 s
N_TEXT_WORDS = 50257       # the ids below the special tokens, which the file lists by text

# The prompt is <|startoftranscript|> <|en|> <|transcribe|>, so the first sampled token is
# predicted at position 2. Language detection reads position 0 with <|startoftranscript|> alone.
SCRIPT = {
    0: TOKEN_EN,
    2: TOKEN_TIMESTAMP_0,
    3: TOKEN_HELLO,
    4: TOKEN_WORLD,
    5: TOKEN_DOT,
    6: TOKEN_TIMESTAMP_0 + 50,
    7: TOKEN_EOT,
}

POSITION_BIAS = 10.0  # first dimension of every position
POSITION_AIM = 10.0   # the dimension of the expected token
TOKEN_AIM = 3.0       # planted tokens along their own dimension
OTHER_TOKEN = -2.0    # every other token against the first dimension


def words():
    special = {TOKEN_SPACE: " ", TOKEN_HELLO: " Hello", TOKEN_WORLD: " world", TOKEN_DOT: "."}
    return [special.get(i, "<t%d>" % i).encode() for i in range(N_TEXT_WORDS)]


def floats(values):
    return array.array("f", values).tobytes()


def halves(values):
    return struct.pack("<%de" % len(values), *values)


def zeros(n):
    return bytes(4 * n)


def ones(n):
    return floats([1.0] * n)


def rand(rng, n, scale):
    return [rng.uniform(-scale, scale) for _ in range(n)]


def write_tensor(out, name, ne, data, half=False):
    """Writes one tensor; `data` is f32 bytes, or a list of values when `half`."""
    if half:
        data = data if isinstance(data, bytes) else halves(data)
    out.write(struct.pack("iii", len(ne), len(name), 1 if half else 0))
    out.write(struct.pack("%di" % len(ne), *ne))
    out.write(name.encode())
    expected = 2 if half else 4
    for n in ne:
        expected *= n
    assert len(data) == expected, name
    out.write(data)


def token_embedding():
    slot = {tok: 1 + i for i, tok in enumerate(sorted(set(SCRIPT.values())))}
    other = halves([OTHER_TOKEN] + [0.0] * (N_STATE - 1))
    rows = bytearray(other * N_VOCAB)
    for tok, dim in slot.items():
        row = [0.0] * N_STATE
        row[dim] = TOKEN_AIM
        rows[tok * N_STATE * 2:(tok + 1) * N_STATE * 2] = halves(row)
    return bytes(rows), slot


def positional_embedding(slot):
    out = []
    for pos in range(N_TEXT_CTX):
        row = [0.0] * N_STATE
        row[0] = POSITION_BIAS
        if pos in SCRIPT:
            row[slot[SCRIPT[pos]]] = POSITION_AIM
        out.extend(row)
    return floats(out)


def write_block(out, rng, prefix, cross):
    s = N_STATE
    parts = [("attn", "attn_ln")]
    if cross:
        parts.append(("cross_attn", "cross_attn_ln"))
    # Encoder blocks get random weights; decoder blocks contribute nothing to the residual.
    scale = 0.0 if prefix.startswith("decoder") else 0.05
    weight = (lambda n: rand(rng, n, scale)) if scale else (lambda n: [0.0] * n)
    for attn, ln in parts:
        write_tensor(out, "%s.%s.weight" % (prefix, ln), [s], ones(s))
        write_tensor(out, "%s.%s.bias" % (prefix, ln), [s], zeros(s))
        write_tensor(out, "%s.%s.query.weight" % (prefix, attn), [s, s], weight(s * s), True)
        write_tensor(out, "%s.%s.query.bias" % (prefix, attn), [s], zeros(s))
        write_tensor(out, "%s.%s.key.weight" % (prefix, attn), [s, s], weight(s * s), True)
        write_tensor(out, "%s.%s.value.weight" % (prefix, attn), [s, s], weight(s * s), True)
        write_tensor(out, "%s.%s.value.bias" % (prefix, attn), [s], zeros(s))
        write_tensor(out, "%s.%s.out.weight" % (prefix, attn), [s, s], weight(s * s), True)
        write_tensor(out, "%s.%s.out.bias" % (prefix, attn), [s], zeros(s))
    write_tensor(out, prefix + ".mlp_ln.weight", [s], ones(s))
    write_tensor(out, prefix + ".mlp_ln.bias", [s], zeros(s))
    write_tensor(out, prefix + ".mlp.0.weight", [s, 4 * s], weight(4 * s * s), True)
    write_tensor(out, prefix + ".mlp.0.bias", [4 * s], zeros(4 * s))
    write_tensor(out, prefix + ".mlp.2.weight", [4 * s, s], weight(4 * s * s), True)
    write_tensor(out, prefix + ".mlp.2.bias", [s], zeros(s))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    rng = random.Random(1)
    s = N_STATE
    with open(sys.argv[1], "wb") as out:
        out.write(struct.pack("I", 0x67676D6C))
        out.write(struct.pack("11i", N_VOCAB, N_AUDIO_CTX, s, N_HEAD, N_LAYER,
                              N_TEXT_CTX, s, N_HEAD, N_LAYER, N_MELS, FTYPE_F16))
        # Triangular mel filters over the 201 FFT bins.
        out.write(struct.pack("ii", N_MELS, N_FFT))
        filters = []
        for m in range(N_MELS):
            centre = (m + 1) * (N_FFT - 1) / (N_MELS + 1)
            filters.extend(max(0.0, 1.0 - abs(k - centre) / 2.5) for k in range(N_FFT))
        out.write(floats(filters))
        vocab = words()
        out.write(struct.pack("i", len(vocab)))
        for w in vocab:
            out.write(struct.pack("I", len(w)) + w)

        write_tensor(out, "encoder.positional_embedding", [s, N_AUDIO_CTX], floats(rand(rng, s * N_AUDIO_CTX, 0.05)))
        write_tensor(out, "encoder.conv1.weight", [3, N_MELS, s], rand(rng, 3 * N_MELS * s, 0.05), True)
        write_tensor(out, "encoder.conv1.bias", [1, s], zeros(s))
        write_tensor(out, "encoder.conv2.weight", [3, s, s], rand(rng, 3 * s * s, 0.05), True)
        write_tensor(out, "encoder.conv2.bias", [1, s], zeros(s))
        for i in range(N_LAYER):
            write_block(out, rng, "encoder.blocks.%d" % i, cross=False)
        write_tensor(out, "encoder.ln_post.weight", [s], ones(s))
        write_tensor(out, "encoder.ln_post.bias", [s], zeros(s))

        embedding, slot = token_embedding()
        write_tensor(out, "decoder.positional_embedding", [s, N_TEXT_CTX], positional_embedding(slot))
        write_tensor(out, "decoder.token_embedding.weight", [s, N_VOCAB], embedding, True)
        for i in range(N_LAYER):
            write_block(out, rng, "decoder.blocks.%d" % i, cross=True)
        write_tensor(out, "decoder.ln.weight", [s], ones(s))
        write_tensor(out, "decoder.ln.bias", [s], zeros(s))


if __name__ == "__main__":
    main()
