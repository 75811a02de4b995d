#!/usr/bin/env python3
"""What an editor does with dictate: run a session, show levels and text, stop on Enter.

Usage: dictate_client.py [locale [program]]   (defaults: en-US, and dictate on the PATH)
"""
import json
import subprocess
import sys
import threading

locale = sys.argv[1] if len(sys.argv) > 1 else "en-US"
program = sys.argv[2] if len(sys.argv) > 2 else "dictate"
tool = subprocess.Popen([program, "listen", locale], stdin=subprocess.PIPE,
                        stdout=subprocess.PIPE, text=True, encoding="utf-8")


def stop_on_enter():
    sys.stdin.readline()
    tool.stdin.close()  # the end of its input is what stops dictate


threading.Thread(target=stop_on_enter, daemon=True).start()


def joined(texts):
    """Texts carry no space at either end: one goes between two, except after a line break."""
    message = ""
    for text in texts:
        if message and text and not message.endswith("\n"):
            message += " "
        message += text
    return message


settled = []  # texts the recognizer will not revise any more
growing = ""  # the newest text that is not settled yet; kept if the session ends with it
for line in tool.stdout:  # ends after the "ended" line, when dictate exits
    event = json.loads(line)
    if event["type"] == "listening":
        print(f"Listening on {event['microphone']}; press Enter to stop.")
    elif event["type"] == "level":
        print(f"level [{'#' * round(event['level'] * 20):<20}]")
    elif event["type"] == "text":
        print("text ", joined([*settled, event["text"]]))
        if event["isSettled"]:
            settled.append(event["text"])
            growing = ""
        else:
            growing = event["text"]
    elif event["type"] == "problem":
        print("problem", event["problem"])
tool.wait()
print("message", joined([*settled, growing]))  # the last words count, settled or not
