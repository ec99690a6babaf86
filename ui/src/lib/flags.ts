// Small facts about this user on this computer, kept in the main page's local storage. Each reader gives its default
// for an absent or unreadable value and never throws; the popover never touches these.

export type Flag = { key: string; formerKey?: string };

export const welcomeFlag: Flag = { key: "rulvo.welcome", formerKey: "tunnel.welcome" };
export const signupPromptedFlag: Flag = { key: "rulvo.signup-prompted" };
export const signedUpFlag: Flag = { key: "rulvo.signed-up" };
export const updateDismissedFlag: Flag = { key: "rulvo.update-dismissed" };
export const updateNotifiedFlag: Flag = { key: "rulvo.update-notified" };

function storage(): Storage | undefined {
  try {
    return window.localStorage;
  } catch {
    return undefined;
  }
}

function getItem(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

// A refused write (storage full or disabled) only means the fact is asked again next time.
function setItem(key: string, value: string): boolean {
  try {
    storage()?.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

/** The stored text of a flag; the former application's key moves over, unparsed, on the first read. */
export function readStored(flag: Flag): string | null {
  const stored = getItem(flag.key);
  if (stored !== null || flag.formerKey === undefined) return stored;
  const former = getItem(flag.formerKey);
  if (former !== null && setItem(flag.key, former)) {
    try {
      storage()?.removeItem(flag.formerKey);
    } catch {
      // The next read moves it again.
    }
  }
  return former;
}

function readMember(flag: Flag, member: string): unknown {
  const text = readStored(flag);
  if (text === null) return undefined;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return undefined;
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return undefined;
  return (value as Record<string, unknown>)[member];
}

export function readFlag(flag: Flag, fallback: boolean): boolean {
  const on = readMember(flag, "on");
  return typeof on === "boolean" ? on : fallback;
}

export function setFlag(flag: Flag, on: boolean): void {
  setItem(flag.key, JSON.stringify({ on }));
}

export function readVersion(flag: Flag): string | undefined {
  const version = readMember(flag, "version");
  return typeof version === "string" ? version : undefined;
}

export function setVersion(flag: Flag, version: string): void {
  setItem(flag.key, JSON.stringify({ version }));
}

export const readWelcome = () => readFlag(welcomeFlag, false);
export const setWelcome = () => setFlag(welcomeFlag, true);
export const readSignupPrompted = () => readFlag(signupPromptedFlag, false);
export const setSignupPrompted = () => setFlag(signupPromptedFlag, true);
export const readSignedUp = () => readFlag(signedUpFlag, false);
export const setSignedUp = () => setFlag(signedUpFlag, true);
export const readDismissedVersion = () => readVersion(updateDismissedFlag);
export const setDismissedVersion = (version: string) => setVersion(updateDismissedFlag, version);
export const readNotifiedVersion = () => readVersion(updateNotifiedFlag);
export const setNotifiedVersion = (version: string) => setVersion(updateNotifiedFlag, version);
