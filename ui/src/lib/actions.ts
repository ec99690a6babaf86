// Copying and opening addresses, with their confirmations.
import { openUrl as openWithShell, writeText } from "./bridge";
import { errorMessage } from "./rpc";
import { toast } from "./toast";
import { shortUrl } from "./target";

/** Copies a text; the confirmation names it by the label, the address without its scheme by default. */
export async function copyText(text: string, label: string = shortUrl(text)): Promise<void> {
  try {
    await writeText(text);
    toast(`Copied ${label}`, "success");
  } catch (e) {
    // A failed copy is shown but not logged.
    toast(`Could not copy: ${errorMessage(e)}`);
  }
}

/** Opens an address in the default browser; the caller reports a failure. */
export function openUrl(url: string): Promise<void> {
  return openWithShell(url);
}
