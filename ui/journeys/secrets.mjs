// Looking for a secret everywhere a journey can see: files under the journey's home and its screenshots' folder, the
// page's console, the stand-in's call log, and the text of every page the journey photographed.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";

function filesUnder(folder) {
  const found = [];
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) found.push(...filesUnder(path));
    else if (entry.isFile()) found.push(path);
  }
  return found;
}

/**
 * The byte strings that betray `secret` in a file: its UTF-8, its UTF-16LE (WebKit's local storage keeps text so),
 * and its base64 (plain and URL-safe) in each of the three alignments it can take inside a longer encoded run, only
 * the characters that the secret's own bits decide, so the bytes around it do not matter; the base64 text itself in
 * UTF-8 and UTF-16LE.
 */
export function secretForms(secret) {
  const bytes = Buffer.from(secret);
  const texts = [secret];
  for (const offset of [0, 1, 2]) {
    const encoded = Buffer.concat([Buffer.alloc(offset), bytes]).toString("base64");
    const part = encoded.slice(Math.ceil((offset * 8) / 6), Math.floor(((offset + bytes.length) * 8) / 6));
    texts.push(part, part.replaceAll("+", "-").replaceAll("/", "_"));
  }
  return texts.flatMap((text) => [Buffer.from(text), Buffer.from(text, "utf16le")]);
}

/** Files under these folders whose bytes hold `secret` in any of its `secretForms`. */
export function filesHolding(secret, ...folders) {
  const needles = secretForms(secret);
  return folders
    .flatMap((folder) => filesUnder(folder))
    .filter((file) => {
      try {
        if (statSync(file).size >= 64 * 1024 * 1024) return false;
        const bytes = readFileSync(file);
        return needles.some((needle) => bytes.includes(needle));
      } catch {
        return false; // gone meanwhile
      }
    });
}

/** From now on the current page keeps what it writes to its console (see `consoleText`); a reload forgets it. */
export async function recordConsole(j) {
  await j.driver.executeScript(`
    if (!window.__journeyConsole) {
      window.__journeyConsole = [];
      for (const level of ["log", "info", "warn", "error", "debug"]) {
        const original = console[level].bind(console);
        console[level] = (...args) => {
          window.__journeyConsole.push(level + " " + args.map((a) => {
            try { return typeof a === "string" ? a : JSON.stringify(a); } catch { return String(a); }
          }).join(" "));
          original(...args);
        };
      }
    }
  `);
}

export async function consoleText(j) {
  return (await j.driver.executeScript("return (window.__journeyConsole ?? []).join('\\n')")) ?? "";
}

/** A journey whose screenshots also keep the page's text, for looking through later. */
export function photographer(j) {
  const texts = [];
  return {
    async shot(step) {
      texts.push(await j.text());
      return j.shot(step);
    },
    texts,
  };
}

/** The values of the page's fields now. */
export async function fieldValues(j) {
  return j.driver.executeScript("return [...document.querySelectorAll('input')].map((i) => i.value)");
}
