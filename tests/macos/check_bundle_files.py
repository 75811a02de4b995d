"""Checks the bundle information and the entitlements of the macOS build: both must be property
lists that the system can read, with exactly the keys, in the order and with the values, that the
permission prompts and the code signature rely on. Usage: check_bundle_files.py INFO_PLIST
ENTITLEMENTS; exit status 0 when both hold."""

import plistlib
import re
import sys

EXPECTED_INFO = {
    "CFBundleName": "Ostrel IDE",
    "NSMicrophoneUsageDescription":
        "Ostrel IDE listens while you dictate a message. The sound is not saved.",
    "NSSpeechRecognitionUsageDescription": "Ostrel IDE turns your speech into text on this Mac.",
}
EXPECTED_KEYS = ["CFBundleIdentifier", *EXPECTED_INFO]
EXPECTED_ENTITLEMENTS = {
    "com.apple.security.device.audio-input": True,
    "com.apple.security.cs.allow-jit": True,
}


def load(path):
    with open(path, "rb") as file:
        # The XML form only: the executable carries these bytes as they are.
        return plistlib.load(file, fmt=plistlib.FMT_XML)


def problems(info, entitlements):
    found = []
    if list(info) != EXPECTED_KEYS:
        found.append(f"Info.plist keys {list(info)}, expected {EXPECTED_KEYS}")
    identifier = info.get("CFBundleIdentifier", "")
    if not re.fullmatch(r"[a-z][a-z0-9-]*(\.[a-z][a-z0-9-]*){2,}", identifier):
        found.append(f"CFBundleIdentifier {identifier!r} is not a reverse-DNS identifier")
    for key, value in EXPECTED_INFO.items():
        if info.get(key) != value:
            found.append(f"Info.plist {key} is {info.get(key)!r}, expected {value!r}")
    if entitlements != EXPECTED_ENTITLEMENTS:
        found.append(f"entitlements are {entitlements!r}, expected {EXPECTED_ENTITLEMENTS!r}")
    return found


def main(info_path, entitlements_path):
    found = problems(load(info_path), load(entitlements_path))
    for problem in found:
        print(problem)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
