// What the signup sends and the rules its two fields follow.

export const consentText =
  "Get product updates and help from Quellmarsh. Optional. We email you only about Rulvo and you can unsubscribe anytime.";

// Runs of letters, digits and _ ' + - joined by single dots, not ending in an apostrophe; then labels that start with a
// letter or digit, each followed by a dot; then a top label of two letters or more.
const emailPattern = /^(?!.*'@)[A-Za-z0-9_'+-]+(?:\.[A-Za-z0-9_'+-]+)*@(?:[A-Za-z0-9][A-Za-z0-9-]*\.)+[A-Za-z]{2,}$/;

export function signupNameError(value: string): string | undefined {
  const name = value.trim();
  if (name.length < 1) return "Enter your name";
  if (name.length > 100) return "Up to 100 characters";
  return undefined;
}

export function signupEmailError(value: string): string | undefined {
  const email = value.trim();
  if (email.length > 254) return "Up to 254 characters";
  if (!emailPattern.test(email)) return "Enter a valid email address";
  return undefined;
}
