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

/** Files under these folders whose bytes hold `secret`. */
export function filesHolding(secret, ...folders) {
  const needle = Buffer.from(secret);
  return folders
    .flatMap((folder) => filesUnder(folder))
    .filter((file) => {
      try {
        return statSync(file).size < 64 * 1024 * 1024 && readFileSync(file).includes(needle);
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
