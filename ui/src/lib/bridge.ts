// The page's one road to the native side: commands and shell operations go through the web view's script message
// handler, and the native side hands events to the dispatcher this module installs on the window.

export type BridgeEvent<T> = { event: string; payload: T };
export type UnlistenFn = () => void;

/** Carries one call: resolves with the answer, rejects with the error value as given, or with an Error of its own. */
export type Transport = (command: string, args: Record<string, unknown>) => Promise<unknown>;

type EventMessage = { event: string; payload: unknown };
type Handler = (event: BridgeEvent<unknown>) => void;

type RulvoMessageHandler = { postMessage(message: { cmd: string; args: Record<string, unknown> }): Promise<unknown> };

declare global {
  interface Window {
    webkit?: { messageHandlers?: { rulvo?: RulvoMessageHandler } };
    __RULVO_IPC__?: { dispatch(messages: EventMessage | EventMessage[]): void };
  }
}

function isAnswer(value: unknown): value is { ok: true; value: unknown } | { ok: false; error: unknown } {
  return typeof value === "object" && value !== null && typeof (value as { ok?: unknown }).ok === "boolean";
}

export const webkitTransport: Transport = async (command, args) => {
  const handler = window.webkit?.messageHandlers?.rulvo;
  if (!handler) throw new Error("the native bridge is not available");
  let answer: unknown;
  try {
    answer = await handler.postMessage({ cmd: command, args });
  } catch (e) {
    throw e instanceof Error ? e : new Error(String(e));
  }
  if (!isAnswer(answer)) throw new Error(`the native bridge gave no answer to ${command}`);
  if (answer.ok) return answer.value;
  // A command's error travels as the value the command gave, not as an Error.
  throw answer.error;
};

let transport: Transport = webkitTransport;
const handlers = new Map<string, Map<number, Handler>>();
let nextHandler = 1;

/** Swaps the transport (the fake bridge in tests); forgets every page-side listener, as a new native side would. */
export function setTransport(next: Transport): void {
  transport = next;
  handlers.clear();
}

/**
 * Called by the native side with one event or a batch of them, in the order they were emitted; each listener sees
 * every event on its own, in that order.
 */
export function dispatch(messages: EventMessage | EventMessage[]): void {
  for (const message of Array.isArray(messages) ? messages : [messages]) dispatchOne(message);
}

function dispatchOne(message: EventMessage): void {
  const forEvent = handlers.get(message.event);
  if (!forEvent) return;
  for (const handler of [...forEvent.values()]) {
    try {
      handler({ event: message.event, payload: message.payload });
    } catch (e) {
      // One failing handler must not keep the event from the others; the window's error logging still sees it.
      queueMicrotask(() => {
        throw e;
      });
    }
  }
}

if (typeof window !== "undefined") window.__RULVO_IPC__ = { dispatch };

export async function invoke<T>(command: string, args: Record<string, unknown>): Promise<T> {
  return (await transport(command, args)) as T;
}

export async function listen<T>(event: string, handler: (event: BridgeEvent<T>) => void): Promise<UnlistenFn> {
  const id = nextHandler++;
  let forEvent = handlers.get(event);
  if (!forEvent) {
    forEvent = new Map();
    handlers.set(event, forEvent);
  }
  const registered = forEvent;
  registered.set(id, handler as Handler);
  try {
    await transport("plugin:event|listen", { event, handler: id });
  } catch (e) {
    registered.delete(id);
    throw e;
  }
  return () => {
    if (!registered.delete(id)) return;
    // The page side is already deaf to it; a failed native unlisten only costs events nobody handles.
    transport("plugin:event|unlisten", { event, handler: id }).catch(() => undefined);
  };
}

// Shell operations granted to the windows.

export const LogLevel = { trace: 1, debug: 2, info: 3, warn: 4, error: 5 } as const;
export type LogLevel = (typeof LogLevel)[keyof typeof LogLevel];

export async function log(level: LogLevel, message: string): Promise<void> {
  await invoke("plugin:log|log", { level, message });
}

export async function writeText(text: string): Promise<void> {
  await invoke("plugin:clipboard-manager|write_text", { text });
}

export async function openUrl(url: string): Promise<void> {
  await invoke("plugin:opener|open_url", { url });
}

/** Launch at login (main window only). */
export const autostart = {
  isEnabled: () => invoke<boolean>("plugin:autostart|is_enabled", {}),
  enable: async () => {
    await invoke("plugin:autostart|enable", {});
  },
  disable: async () => {
    await invoke("plugin:autostart|disable", {});
  },
};

export type DialogFilter = { name: string; extensions: string[] };
export type DialogOptions = { title?: string; defaultPath?: string; filters?: DialogFilter[] };

/** A chosen file, or null when the person cancelled (main window only). */
export function openFileDialog(options: DialogOptions): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|open", { options: { ...options, directory: false, multiple: false } });
}

export function saveFileDialog(options: DialogOptions): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|save", { options });
}

/** Writes bytes to a path that a dialog answered (main window only). */
export async function writeFile(path: string, data: Uint8Array): Promise<void> {
  await invoke("plugin:fs|write_file", { path, data: Array.from(data) });
}

export async function startDragging(): Promise<void> {
  await invoke("plugin:window|start_dragging", {});
}

/** Sets the current window's size in logical units (menu-bar window only). */
export async function setWindowSize(width: number, height: number): Promise<void> {
  await invoke("plugin:window|set_size", { width, height });
}
