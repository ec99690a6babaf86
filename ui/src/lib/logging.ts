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

/** Logs uncaught errors and unhandled rejections of the page, which keeps running; answers the removal. */
export function installErrorLogging(target: Window): () => void {
  const onError = (event: ErrorEvent) => {
    logError(`window error: ${event.message}`);
  };
  const onRejection = (event: PromiseRejectionEvent) => {
    logError(`unhandled rejection: ${reasonText(event.reason)}`);
  };
  target.addEventListener("error", onError);
  target.addEventListener("unhandledrejection", onRejection);
  return () => {
    target.removeEventListener("error", onError);
    target.removeEventListener("unhandledrejection", onRejection);
  };
}
