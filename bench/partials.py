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


def utterances(events):
    """The texts of each utterance, as (arrival, words, is it settled): the growing ones, then the
    settled one that ends it (an utterance still growing when the session ended has none)."""
    result, current = [], []
    for arrival, event in events:
        if event.get("type") != "text":
            continue
        current.append((arrival, words_of(event.get("text", "")), bool(event.get("isSettled"))))
        if event.get("isSettled"):
            result.append(current)
            current = []
    return result + ([current] if current else [])


def common_start(earlier, later):
    same = 0
    while same < len(earlier) and same < len(later) and earlier[same] == later[same]:
        same += 1
    return same


def steadiness(events):
    """(words revised, words settled, growing texts that change a word already shown, growing
    texts). A text revises the words of the one before it in its utterance that it does not keep
    at the same place; the last growing text is paired with the settled one."""
    revised = settled = changing = growing = 0
    for texts in utterances(events):
        for (_, earlier, _), (_, later, is_settled) in zip(texts, texts[1:]):
            kept = common_start(earlier, later)
            revised += len(earlier) - kept
            changing += not is_settled and kept < len(earlier)
        growing += sum(1 for _, _, is_settled in texts if not is_settled)
        settled += sum(len(words) for _, words, is_settled in texts if is_settled)
    return revised, settled, changing, growing


def stay_lags(events, played, timed):
    """For each timed word that a settled text holds: seconds from its end to the first growing
    text from which it stays as it settles (that text and every later one of its utterance hold
    it at the same place), or None when only the settled text held it so."""
    settled_words, first = [], []  # first: arrival of that growing text, per settled word
    for texts in utterances(events):
        if not texts[-1][2]:
            continue
        final = texts[-1][1]
        for position, word in enumerate(final):
            since = None
            for arrival, words, is_settled in reversed(texts[:-1]):
                if len(words) <= position or words[position] != word:
                    break
                since = arrival
            settled_words.append(word)
            first.append(since)
    said = [word for word, _, _ in timed]
    return [None if first[heard] is None else first[heard] - (played + timed[position][2])
            for position, heard in alignment(said, settled_words)]
