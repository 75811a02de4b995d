#!/usr/bin/env node
// What an editor does with dictate: run a session, show levels and text, stop on Enter.
// Plain Node.js with no packages, as an editor's extension host runs it.
//
// Usage: dictate_client.mjs [locale [program]]   (defaults: en-US, and dictate on the PATH)
import { spawn } from "node:child_process";
import { once } from "node:events";
import { createInterface } from "node:readline";

const locale = process.argv[2] ?? "en-US";
const program = process.argv[3] ?? "dictate";
const tool = spawn(program, ["listen", locale], { stdio: ["pipe", "pipe", "inherit"] });
tool.on("error", (error) => {
  console.error(`cannot run ${program}: ${error.message}`);
  process.exit(1);
});
const exited = once(tool, "exit");
// Once dictate has ended, its input is gone; closing it then is not a fault.
tool.stdin.on("error", () => {});

const keyboard = createInterface({ input: process.stdin });
const stop = () => tool.stdin.end(); // the end of its input is what stops dictate
keyboard.once("line", stop);
keyboard.once("close", stop);

// Texts carry no space at either end: one goes between two, except after a line break.
const joined = (texts) =>
  texts.reduce((message, text) =>
    message && text && !message.endsWith("\n") ? `${message} ${text}` : message + text, "");

const settled = []; // texts the recognizer will not revise any more
let growing = ""; // the newest text that is not settled yet; kept if the session ends with it
// Ends after the "ended" line, when dictate exits.
for await (const line of createInterface({ input: tool.stdout, crlfDelay: Infinity })) {
  const event = JSON.parse(line);
  if (event.type === "listening") {
    console.log(`Listening on ${event.microphone}; press Enter to stop.`);
  } else if (event.type === "level") {
    console.log(`level [${"#".repeat(Math.round(event.level * 20)).padEnd(20)}]`);
  } else if (event.type === "text") {
    console.log("text ", joined([...settled, event.text]));
    if (event.isSettled) {
      settled.push(event.text);
      growing = "";
    } else {
      growing = event.text;
    }
  } else if (event.type === "problem") {
    console.log("problem", event.problem);
  }
}
await exited;
keyboard.close();
process.stdin.destroy();
console.log("message", joined([...settled, growing])); // the last words count, settled or not
