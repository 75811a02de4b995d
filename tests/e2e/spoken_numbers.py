"""Numbers written with digits read back as words, so that word accuracy counts "10 meters" and
"ten meters" alike: dictate writes English numbers as a writer does, the reference decoder and
the transcripts spell them out. Each number is read one usual way ("105" as "one hundred five",
"1999" as "nineteen ninety nine", "3:30" as "three thirty", "1990s" as "nineteen nineties"); a
reading said otherwise ("one hundred and five") still
differs by its extra words."""

import re

UNITS = "zero one two three four five six seven eight nine".split()
TEENS = ("ten eleven twelve thirteen fourteen fifteen sixteen seventeen eighteen "
         "nineteen").split()
TENS = "_ _ twenty thirty forty fifty sixty seventy eighty ninety".split()
SCALES = [(10 ** 9, "billion"), (10 ** 6, "million"), (1000, "thousand"), (100, "hundred")]
ORDINALS = {"one": "first", "two": "second", "three": "third", "five": "fifth",
            "eight": "eighth", "nine": "ninth", "twelve": "twelfth"}

NUMBER = re.compile(r"(-?)(\d[\d,]*)(?:\.(\d+))?(st|nd|rd|th)?(%?)")
TIME = re.compile(r"(\d{1,2}):(\d\d)")
DECADE = re.compile(r"(\d\d)(\d0)s")
MONEY = re.compile(r"(-?)\$(\d[\d,]*)(?:\.(\d\d))?")


def cardinal(value):
    """Words of a whole number: 2026 -> two thousand twenty six."""
    if value < 10:
        return [UNITS[value]]
    if value < 20:
        return [TEENS[value - 10]]
    if value < 100:
        return [TENS[value // 10]] + (cardinal(value % 10) if value % 10 else [])
    for scale, name in SCALES:
        if value >= scale:
            rest = value % scale
            return cardinal(value // scale) + [name] + (cardinal(rest) if rest else [])
    raise AssertionError(value)


def whole(digits):
    """A whole number as said: a year in pairs (1999, 1905, 2026), a string with a leading zero
    digit by digit, anything else as a cardinal."""
    value = int(digits)
    if len(digits) > 1 and digits.startswith("0"):
        return [UNITS[int(d)] for d in digits]
    if len(digits) == 4 and 1300 <= value <= 2099 and value % 100 and not 2000 < value < 2010:
        century, rest = divmod(value, 100)
        return cardinal(century) + (["oh", UNITS[rest]] if rest < 10 else cardinal(rest))
    return cardinal(value)


def ordinal(words):
    last = words[-1]
    if last in ORDINALS:
        return words[:-1] + [ORDINALS[last]]
    return words[:-1] + [(last[:-1] + "ieth") if last.endswith("y") else last + "th"]


def plural(word):
    """"ninety" -> nineties, "hundred" -> hundreds."""
    return word[:-1] + "ies" if word.endswith("y") else word + "s"


def time_of_day(hour, minutes):
    """A clock time as said: 3:30 -> three thirty, 7:05 -> seven oh five, 10:00 -> ten."""
    minutes = int(minutes)
    said = cardinal(int(hour))
    if minutes == 0:
        return said
    return said + (["oh", UNITS[minutes]] if minutes < 10 else cardinal(minutes))


def decade(century, tens):
    """A decade as said in pairs: 1990s -> nineteen nineties, 1900s -> nineteen hundreds,
    2000s -> two thousands."""
    century, tens = int(century), int(tens)
    if tens:
        return cardinal(century) + [plural(cardinal(tens)[0])]
    if century % 10 == 0:
        return cardinal(century // 10) + ["thousands"]
    return cardinal(century) + ["hundreds"]


# Titles as they are said: Whisper writes "Mr. John Dashwood" where the transcript says "mister".
TITLES = {"mr": "mister", "mrs": "missus", "dr": "doctor"}


def money(sign, dollars, cents):
    """A sum as said: $25 -> twenty five dollars, $10.05 -> ten dollars and five cents."""
    dollars = int(dollars.replace(",", ""))
    words = (["minus"] if sign else []) + cardinal(dollars)
    words += ["dollar" if dollars == 1 else "dollars"]
    if cents and int(cents):
        words += ["and"] + cardinal(int(cents)) + ["cent" if int(cents) == 1 else "cents"]
    return words


def spoken(token):
    """The words of one lower-case token: "25%" -> twenty five percent, "21st" -> twenty first,
    "-3.5" -> minus three point five, "mr" -> mister; a token that is no number as it is."""
    if token in TITLES:
        return [TITLES[token]]
    if match := TIME.fullmatch(token):
        return time_of_day(*match.groups())
    if match := DECADE.fullmatch(token):
        return decade(*match.groups())
    if match := MONEY.fullmatch(token):
        return money(*match.groups())
    match = NUMBER.fullmatch(token)
    if not match:
        return [token]
    sign, digits, decimals, suffix, percent = match.groups()
    digits = digits.replace(",", "")
    words = (["minus"] if sign else []) + (cardinal(int(digits)) if suffix else whole(digits))
    if suffix:
        words = ordinal(words)
    if decimals:
        words += ["point"] + [UNITS[int(d)] for d in decimals]
    return words + (["percent"] if percent else [])


def words_of(text):
    """The words of a text, letter case and punctuation aside, numbers read as words."""
    # A minus sign stands before a number, not between two ("20-30" is a joining hyphen).
    tokens = re.findall(r"(?:(?<!\w)-)?\$\d[\d,]*(?:\.\d\d)?|\d{1,2}:\d\d|\d{4}s\b"
                        r"|(?:(?<!\w)-)?\d[\d,]*(?:\.\d+)?(?:st|nd|rd|th)?%?|[\w']+",
                        text.lower())
    return [word for token in tokens for word in spoken(token)]
