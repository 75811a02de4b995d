"""Word accuracy reads the digits dictate writes back as the words said, so that "10 meters" and
"ten meters" count alike; each written form is read the usual way it is said."""

import pytest

from spoken_numbers import words_of


@pytest.mark.parametrize("written, said", [
    ("Go forward 10 meters.", "go forward ten meters"),
    ("One of them, at one.", "one of them at one"),
    ("105, 1000, 25,000 and 2,300,005",
     "one hundred five one thousand twenty five thousand and "
     "two million three hundred thousand five"),
    ("The 21st, 103rd, 11th, 12th, 22nd and 90th.",
     "the twenty first one hundred third eleventh twelfth twenty second and ninetieth"),
    ("3.5, 2.0 and 25% or 3.5%",
     "three point five two point zero and twenty five percent or three point five percent"),
    ("-5 degrees, from -2 to 20-30", "minus five degrees from minus two to twenty thirty"),
    # Years in pairs where dictate reads pairs; other four-digit numbers as cardinals.
    ("1999, 2026, 1905 and 1492",
     "nineteen ninety nine twenty twenty six nineteen oh five and fourteen ninety two"),
    ("2000, 2005, 1200 and 1001",
     "two thousand two thousand five one thousand two hundred and one thousand one"),
    # A leading zero is a digit string.
    ("007", "zero zero seven"),
    ("I'm 2-faced", "i'm two faced"),
    # Times of day, decades and expressions as dictate writes them.
    ("At 3:30, by 11:45 or 7:05 p.m.", "at three thirty by eleven forty five or seven oh five p m"),
    ("At 3 o'clock, not 10:00", "at three o'clock not ten"),
    ("The 1990s, 1900s, 2000s and 2020s",
     "the nineteen nineties nineteen hundreds two thousands and twenty twenties"),
    ("Open 24/7, a 50-50 chance", "open twenty four seven a fifty fifty chance"),
    ("$25, $10.05, -$20 and a $1 bill",
     "twenty five dollars ten dollars and five cents minus twenty dollars and a one dollar bill"),
    # Titles as said.
    ("And Mr. John Dashwood, Mrs. Dashwood and Dr. Brown",
     "and mister john dashwood missus dashwood and doctor brown"),
])
def test_written_numbers_read_as_said(written, said):
    assert words_of(written) == said.split()
