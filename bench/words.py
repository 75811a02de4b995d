"""Word accuracy of a transcription against what was said."""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "e2e"))
import spoken_numbers  # noqa: E402


def word_errors(reference, hypothesis):
    """Substitutions, deletions and insertions that turn one word list into the other."""
    row = list(range(len(hypothesis) + 1))
    for i, said in enumerate(reference, 1):
        diagonal, row[0] = row[0], i
        for j, heard in enumerate(hypothesis, 1):
            diagonal, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, diagonal + (said != heard))
    return row[-1]


def words_of(text):
    """The words, letter case and punctuation aside, numbers read as words: dictate writes
    sentences ("I think, so.") and numbers with digits ("10 meters"), the reference decoder and
    the transcripts lower-case words, and only the words count."""
    return spoken_numbers.words_of(text)


def accuracy(errors, words):
    """1 - WER: may fall below zero when a decoder invents many words."""
    return 1 - errors / words if words else None


def alignment(said, heard):
    """(said position, heard position) pairs of a longest common subsequence."""
    rows = [[0] * (len(heard) + 1) for _ in range(len(said) + 1)]
    for i in range(len(said) - 1, -1, -1):
        for j in range(len(heard) - 1, -1, -1):
            rows[i][j] = (rows[i + 1][j + 1] + 1 if said[i] == heard[j]
                          else max(rows[i + 1][j], rows[i][j + 1]))
    pairs, i, j = [], 0, 0
    while i < len(said) and j < len(heard):
        if said[i] == heard[j]:
            pairs.append((i, j))
            i, j = i + 1, j + 1
        elif rows[i + 1][j] >= rows[i][j + 1]:
            i += 1
        else:
            j += 1
    return pairs
