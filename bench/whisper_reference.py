#!/usr/bin/env python3
"""Makes the Whisper reference fixtures in tests/unit/fixtures/whisper/ from the transformers
implementation: F32, greedy, the 30-s window it always uses, no timestamps.

A throwaway oracle, run once by hand, never in CI or at run time:

    python3 -m venv /tmp/refenv && /tmp/refenv/bin/pip install torch transformers numpy
    HF_HUB_CACHE=... /tmp/refenv/bin/python bench/whisper_reference.py

It reads the models by name from the hub (or the hub cache already filled) and the recorded
speech of Debian's pocketsphinx-testdata. What it writes is described in the fixtures' README.
"""
import json
import struct
import sys
import wave
from pathlib import Path

import numpy as np
import torch
import transformers
from transformers import WhisperForConditionalGeneration, WhisperProcessor

TESTDATA = Path("/usr/share/pocketsphinx/test/data")
OUT = Path(__file__).resolve().parent.parent / "tests/unit/fixtures/whisper"
MODELS = ["openai/whisper-tiny", "openai/whisper-base"]
# The log-mel fixture holds the first frames of goforward's 30-s window: its 2.8 s of speech and
# a little of the padding after it.
MEL_FRAMES = 300
PROMPTS = ["Go forward.", "Sense and Sensibility, by Jane Austen."]
TOP_LOGITS = 20
LOGIT_STEPS = 4


def clips():
    raw = (TESTDATA / "goforward.raw").read_bytes()
    yield "goforward", np.frombuffer(raw, dtype="<i2")
    for name in (TESTDATA / "librivox/fileids").read_text().split():
        with wave.open(str(TESTDATA / "librivox" / f"{name}.wav")) as w:
            assert w.getframerate() == 16000 and w.getnchannels() == 1 and w.getsampwidth() == 2
            yield name, np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")


def as_float(samples):
    return samples.astype(np.float32) / 32768.0


def features(processor, audio):
    return processor(audio, sampling_rate=16000, return_tensors="pt").input_features


def greedy(model, processor, audio, prompt=None):
    kwargs = dict(language="en", task="transcribe", return_timestamps=False, num_beams=1,
                  do_sample=False, max_new_tokens=200)
    if prompt is not None:
        kwargs["prompt_ids"] = torch.tensor(processor.get_prompt_ids(prompt))
    with torch.no_grad():
        ids = model.generate(features(processor, audio), **kwargs)
    return [int(t) for t in ids[0]]


def start_ids(processor):
    tok = processor.tokenizer
    return [tok.convert_tokens_to_ids(t)
            for t in ("<|startoftranscript|>", "<|en|>", "<|transcribe|>", "<|notimestamps|>")]


def logits_steps(model, processor, audio, tokens):
    """The raw logits (before any suppression) of the first steps of a greedy decode."""
    start = start_ids(processor)
    prefix = start + tokens[:LOGIT_STEPS]
    with torch.no_grad():
        out = model(input_features=features(processor, audio),
                    decoder_input_ids=torch.tensor([prefix]))
    steps = []
    for position in range(len(start) - 1, len(prefix)):
        row = out.logits[0, position].numpy()
        top = np.argsort(-row)[:TOP_LOGITS]
        steps.append({"position": position, "fed": prefix[: position + 1],
                      "top": [[int(i), float(row[i])] for i in top]})
    return steps


def no_speech(model, processor, audio):
    """The no-speech probability: the softmax at the start-of-transcript position."""
    tok = processor.tokenizer
    sot = tok.convert_tokens_to_ids("<|startoftranscript|>")
    # These checkpoints name the token <|nocaptions|>; later ones <|nospeech|>.
    nospeech = tok.convert_tokens_to_ids("<|nocaptions|>")
    with torch.no_grad():
        out = model(input_features=features(processor, audio),
                    decoder_input_ids=torch.tensor([[sot]]))
    return float(torch.softmax(out.logits[0, 0], dim=-1)[nospeech])


def main():
    torch.set_num_threads(4)
    OUT.mkdir(parents=True, exist_ok=True)
    audio = {name: as_float(samples) for name, samples in clips()}
    silence = np.zeros(16000 * 2, dtype=np.float32)
    processor = WhisperProcessor.from_pretrained(MODELS[0])
    mel = features(processor, audio["goforward"])[0].numpy()
    assert mel.shape == (80, 3000)
    (OUT / "goforward-mel.f32").write_bytes(
        np.ascontiguousarray(mel[:, :MEL_FRAMES]).astype("<f4").tobytes())

    reference = {
        "made_by": f"transformers {transformers.__version__}, torch {torch.__version__}",
        "mel": {"clip": "goforward", "file": "goforward-mel.f32", "bins": 80,
                "frames": MEL_FRAMES, "layout": "bins x frames, row-major, float32 LE",
                "min": float(mel.min()), "max": float(mel.max()), "mean": float(mel.mean())},
        "start": start_ids(processor),
        "models": {},
    }
    for name in MODELS:
        model = WhisperForConditionalGeneration.from_pretrained(name, torch_dtype=torch.float32)
        model.eval()
        processor = WhisperProcessor.from_pretrained(name)
        entry = {"clips": {}, "prompts": [], "logits": None, "no_speech": {}}
        for clip, samples in audio.items():
            tokens = greedy(model, processor, samples)
            # transformers gives the tokens after the start sequence, without <|endoftext|>.
            entry["clips"][clip] = {
                "tokens": tokens,
                "text": processor.tokenizer.decode(tokens, skip_special_tokens=True),
            }
            print(name, clip, entry["clips"][clip]["text"], file=sys.stderr)
        for prompt in PROMPTS:
            for clip in ("goforward", "sense_and_sensibility_01_austen_64kb-0880"):
                tokens = greedy(model, processor, audio[clip], prompt)
                entry["prompts"].append({
                    "clip": clip, "prompt": prompt,
                    "prompt_ids": [int(t) for t in processor.get_prompt_ids(prompt)],
                    "tokens": tokens,
                    "text": processor.tokenizer.decode(tokens, skip_special_tokens=True)})
        entry["logits"] = logits_steps(model, processor, audio["goforward"],
                                       entry["clips"]["goforward"]["tokens"])
        entry["no_speech"] = {"goforward": no_speech(model, processor, audio["goforward"]),
                              "silence-2s": no_speech(model, processor, silence)}
        reference["models"][name] = entry
    (OUT / "reference.json").write_text(json.dumps(reference, indent=1) + "\n")


if __name__ == "__main__":
    main()
