"""Human speech in other languages: Debian's Canadian French and Mexican Spanish telephone prompts
(asterisk-core-sounds-fr-g722, -es-g722) with their transcripts (asterisk-core-sounds-fr, -es)."""

import gzip
import pathlib
import re
import subprocess
import unicodedata

SOUNDS = pathlib.Path("/usr/share/asterisk/sounds")
DOCS = pathlib.Path("/usr/share/doc")
# The locale each set is dictated in, and the folder of its prompts.
SETS = {"fr-CA": "fr", "es-MX": "es"}


def words(text):
    """Lower-case words without accents: the Spanish transcripts are written without them
    ("numero", "contrasena"), and only the words count."""
    plain = unicodedata.normalize("NFKD", text.replace("’", "'").lower())
    plain = "".join(c for c in plain if not unicodedata.combining(c))
    return re.findall(r"[a-z0-9]+", plain.replace("'", " "))


class Prompt:
    def __init__(self, name, source, said):
        self.name, self.source, self.said = name, source, said
        self.raw = None

    def convert(self, folder):
        """16 kHz s16le mono, as a microphone gives it; the bytes."""
        self.raw = pathlib.Path(folder) / f"{self.source.parent.name}-{self.name}.raw"
        subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i",
                        str(self.source), "-ar", "16000", "-ac", "1", "-f", "s16le",
                        str(self.raw)], check=True)
        return self.raw.read_bytes()


def prompts(locale):
    """The prompts of the locale's set whose transcript is plain words: none in brackets or
    parentheses (tones, noises), no digits, no ellipsis."""
    folder = SETS[locale]
    texts = DOCS / f"asterisk-core-sounds-{folder}" / f"core-sounds-{folder}.txt.gz"
    found = []
    for line in gzip.decompress(texts.read_bytes()).decode("utf-8", "replace").splitlines():
        match = re.fullmatch(r"([\w-]+): (.*)", line.strip())
        if not match or re.search(r"[\[\]()0-9]|\.\.\.", match.group(2)):
            continue
        name, text = match.groups()
        source = SOUNDS / folder / f"{name}.g722"
        said = words(text)
        if source.is_file() and said:
            found.append(Prompt(name, source, said))
    return found
