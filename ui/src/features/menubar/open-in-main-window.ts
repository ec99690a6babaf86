import { commands } from "../../bindings";
import { dialogRoute, type SiteDialog } from "../../lib/dialog-route";

// The command answers nothing the page reads; a failure reaches the window's unhandled-rejection logging.
export function showMainWindow(to: string | null): void {
  void commands.showMainWindow(to);
}

export function openInMainWindow(request: SiteDialog): void {
  showMainWindow(dialogRoute(request));
}
