"""The protocol schema, and the line checks around it, on lines dictate may and may not write."""

import pytest

from protocol_lines import line_problems, stdout_problems

SOUND = [
    '{"type":"listening","microphone":"Built-in Microphone"}',
    '{"microphone":"","type":"listening"}',
    '{"type":"level","level":0}',
    '{"type":"level","level":1}',
    '{"type":"level","level":0.6000000238418579}',
    '{"type":"text","text":"","isSettled":false}',
    '{"type":"text","text":"a \\"b\\" \\\\ \\/ \\n\\u0001 é 😀","isSettled":true}',
    '{"type":"ended"}',
    "[]",
    '[{"id":"alsa_input.usb","name":"USB Mic","isDefault":true},'
    '{"id":"","name":"","isDefault":false}]',
] + [
    f'{{"type":"problem","problem":"{code}"}}'
    for code in [
        "microphone_denied",
        "speech_denied",
        "not_connected",
        "no_microphone",
        "language_unavailable",
        "dictation_off",
        "failed",
    ]
]

UNSOUND = {
    "level above 1": '{"type":"level","level":1.5}',
    "level below 0": '{"type":"level","level":-0.1}',
    "level as a string": '{"type":"level","level":"0.5"}',
    "level not finite": '{"type":"level","level":NaN}',
    "level missing": '{"type":"level"}',
    "problem code in capitals": '{"type":"problem","problem":"FAILED"}',
    "problem code with a space": '{"type":"problem","problem":"failed "}',
    "unknown problem code": '{"type":"problem","problem":"busy"}',
    "problem without code": '{"type":"problem"}',
    "unknown kind": '{"type":"started"}',
    "no kind": '{"microphone":"Mic"}',
    "kind not a string": '{"type":1}',
    "settled as a string": '{"type":"text","text":"hi","isSettled":"true"}',
    "text without settled": '{"type":"text","text":"hi"}',
    "text not a string": '{"type":"text","text":null,"isSettled":false}',
    "listening without microphone": '{"type":"listening"}',
    "extra key on ended": '{"type":"ended","problem":"failed"}',
    "extra key on level": '{"type":"level","level":0.5,"db":-25}',
    "microphone without isDefault": '[{"id":"a","name":"A"}]',
    "isDefault as a string": '[{"id":"a","name":"A","isDefault":"yes"}]',
    "extra key on microphone": '[{"id":"a","name":"A","isDefault":false,"rate":16000}]',
    "list of strings": '["a"]',
    "top-level string": '"ended"',
    "top-level null": "null",
    "duplicate key": '{"type":"ended","type":"ended"}',
    "two values on one line": '{"type":"ended"}{"type":"ended"}',
    "space between tokens": '{"type": "ended"}',
    "blank line": "",
    "not JSON": "ended",
}


@pytest.mark.parametrize("line", SOUND)
def test_sound_line(line):
    assert line_problems(line) == []


@pytest.mark.parametrize("line", UNSOUND.values(), ids=UNSOUND.keys())
def test_unsound_line(line):
    assert line_problems(line) != []


def test_bytes_that_are_not_utf8():
    assert line_problems(b'{"type":"text","text":"\xff","isSettled":false}') != []


@pytest.mark.parametrize(
    "stdout, faulty_lines, count",
    [
        ('{"type":"problem","problem":"failed"}\n{"type":"ended"}\n', [], 2),
        ("", [], 0),
        ('{"type":"ended"}', [1], 1),
        ('{"type":"ended"}\n\n', [2], 2),
        ('{"type":"ended"}\r\n', [1], 1),
    ],
    ids=["two lines", "nothing", "no final line feed", "blank line", "carriage return"],
)
def test_stdout_framing(stdout, faulty_lines, count):
    faults, checked = stdout_problems(stdout)
    assert [number for number, _, _ in faults] == faulty_lines
    assert checked == count
