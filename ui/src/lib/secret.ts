// A token on its way to the daemon. The mutation cache keeps a mutation's variables for minutes, so the token travels
// in a box that gives its text up once, to the call that sends it, and never shows it when printed or serialised.
export class Secret {
  #text: string;

  constructor(text: string) {
    this.#text = text;
  }

  /** The text, once: afterwards the box is empty. */
  take(): string {
    const text = this.#text;
    this.#text = "";
    return text;
  }

  toString(): string {
    return "[secret]";
  }

  toJSON(): string {
    return "[secret]";
  }
}
