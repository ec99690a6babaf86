// An in-memory native side for tests: records every call, answers from a script, emits events to the listeners the
// page registered, and can fail any one call.
import { dispatch, setTransport } from "../lib/bridge";

export type Call = { command: string; args: Record<string, unknown> };
type Answerer = (args: Record<string, unknown>) => unknown;

class Rejection {
  constructor(readonly error: unknown) {}
}

/** Makes a scripted answer reject with this value (a TunnelError object, a shell text, or an Error). */
export function reject(error: unknown): Rejection {
  return new Rejection(error);
}

export class FakeBridge {
  readonly calls: Call[] = [];
  private readonly answers = new Map<string, Answerer>();
  private readonly queued = new Map<string, unknown[]>();
  private readonly failures = new Map<number, unknown>();
  private readonly listeners = new Map<string, Set<number>>();

  constructor() {
    this.answer("plugin:event|listen", (args: Record<string, unknown>) => {
      const event = args.event as string;
      const set = this.listeners.get(event) ?? new Set<number>();
      set.add(args.handler as number);
      this.listeners.set(event, set);
      return null;
    });
    this.answer("plugin:event|unlisten", (args: Record<string, unknown>) => {
      this.listeners.get(args.event as string)?.delete(args.handler as number);
      return null;
    });
    this.answer("plugin:log|log", () => null);
  }

  /** Installs this fake as the page's transport. */
  install(): this {
    setTransport((command, args) => this.call(command, args));
    return this;
  }

  /** Every call of a command answers this value, or what the function answers (a promise, or `reject(...)`). */
  answer(command: string, answer: unknown): this {
    this.answers.set(command, typeof answer === "function" ? (answer as Answerer) : () => answer);
    return this;
  }

  /** The next calls of a command answer these values in turn, before the standing answer applies again. */
  answerOnce(command: string, ...answers: unknown[]): this {
    this.queued.set(command, [...(this.queued.get(command) ?? []), ...answers]);
    return this;
  }

  /** The call with this index (0 for the first call the fake sees) rejects with the value. */
  failCall(index: number, error: unknown): this {
    this.failures.set(index, error);
    return this;
  }

  callsOf(command: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.command === command).map((c) => c.args);
  }

  /** The commands called so far, shell operations of event listening left out. */
  commands(): string[] {
    return this.calls.map((c) => c.command).filter((c) => !c.startsWith("plugin:event|"));
  }

  /** Handler ids the page has registered for an event. */
  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  /** Sends an event as the native side does: only when the page listens to it. */
  emit(event: string, payload: unknown): void {
    if (this.listenerCount(event) > 0) dispatch({ event, payload });
  }

  logged(): string[] {
    return this.callsOf("plugin:log|log").map((a) => `${String(a.level)} ${String(a.message)}`);
  }

  private async call(command: string, args: Record<string, unknown>): Promise<unknown> {
    const index = this.calls.length;
    this.calls.push({ command, args });
    await Promise.resolve();
    if (this.failures.has(index)) throw this.failures.get(index);
    const queue = this.queued.get(command);
    let answer: unknown;
    if (queue && queue.length > 0) {
      answer = queue.shift();
    } else {
      const answerer = this.answers.get(command);
      if (!answerer) throw new Error(`the fake bridge has no answer for ${command}`);
      answer = answerer(args);
    }
    const value = await answer;
    if (value instanceof Rejection) throw value.error;
    return value;
  }
}

export type Deferred<T> = { promise: Promise<T>; resolve(value: T): void; reject(error: unknown): void };

export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let rejectWith!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    rejectWith = rej;
  });
  return { promise, resolve, reject: rejectWith };
}
