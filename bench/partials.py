"""How soon a spoken word shows in the growing text: from the end of the word in the audio to the
first partial `text` that holds it. Where each word ends comes from the reference decoder's own
alignment of the clip (`-time yes`); which words a text holds, from a word alignment of everything
dictate has shown so far against those words."""

import functools
import re
import subprocess

from words import alignment, words_of

WORD_TIME = re.compile(r"^(\S+) ([0-9.]+) ([0-9.]+) ([0-9.]+)$")
# The aligner's own words, not speech.
NOT_WORDS = {"<s>", "</s>", "<sil>"}


@functools.lru_cache(maxsize=None)
def word_times(path):
    """(word, start, end), seconds from the clip's start, for each word the reference decoder
    heard; None when it heard more than one utterance (its times would then restart)."""
    output = subprocess.run(
        ["pocketsphinx_continuous", "-infile", str(path), "-time", "yes", "-remove_silence", "no"],
        capture_output=True, text=True, check=True).stdout
    timed, utterances = [], 0
    for line in output.splitlines():
        match = WORD_TIME.match(line.strip())
        if not match:
            utterances += bool(line.strip())
            continue
        word = re.sub(r"\(\d+\)$", "", match.group(1))
        if word in NOT_WORDS or word.startswith("[") or word.startswith("+"):
            continue
        timed.append((word, float(match.group(2)), float(match.group(3))))
    return timed if utterances == 1 else None


def lags(events, played, timed):
    """For each timed word: seconds from its end (the clip started playing at `played`) to the
    first partial text holding it, or None when only a settled text ever held it. Words no text
    held are left out. A text is aligned only with the words that had begun when it came, so that
    a common word guessed early is not taken for the same word said later."""
    settled, first = [], {}  # first: word position -> (arrival, was it partial)
    for arrival, event in events:
        if event.get("type") != "text":
            continue
        heard = settled + words_of(event.get("text", ""))
        if event.get("isSettled"):
            settled = heard
        begun = [word for word, start, _ in timed if played + start <= arrival]
        for position, _ in alignment(begun, heard):
            first.setdefault(position, (arrival, not event.get("isSettled")))
    return [(arrival - (played + timed[position][2])) if partial else None
            for position, (arrival, partial) in sorted(first.items())]
