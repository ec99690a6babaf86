/** True on macOS, where "mod" is the Command key and the main window's buttons overlay the page. */
export function isMac(userAgent: string = navigator.userAgent): boolean {
  return userAgent.includes("Mac");
}
