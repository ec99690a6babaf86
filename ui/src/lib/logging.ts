// The front end's failures go to the native log at level Error; nothing else is logged.
import { log, LogLevel } from "./bridge";

/** Writes a line at level Error; a failing log call is dropped, since there is nowhere left to report it. */
export function logError(message: string): void {
  log(LogLevel.error, message).catch(() => undefined);
}

function reasonText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return String(reason);
  try {
    const stringify: (value: unknown) => string | undefined = JSON.stringify;
    return stringify(reason) ?? String(reason);
  } catch {
    return String(reason);
  }
}

/** Logs uncaught errors and unhandled rejections of the page; the page keeps running. */
export function installErrorLogging(target: Window): void {
  target.addEventListener("error", (event) => {
    logError(`window error: ${event.message}`);
  });
  target.addEventListener("unhandledrejection", (event) => {
    logError(`unhandled rejection: ${reasonText(event.reason)}`);
  });
}
