import { commands } from "../../bindings";
import type { DialogRequest } from "../../components/site-actions";

/** The main-window route that opens a site's dialog; the query is form-encoded so any id survives. */
export function dialogRoute(request: DialogRequest): string {
  const query = new URLSearchParams([
    ["dialog", request.kind],
    ["id", request.id],
  ]);
  if (request.kind === "detail" && request.edit) query.append("edit", "true");
  return `/?${query.toString()}`;
}

// The command answers nothing the page reads; a failure reaches the window's unhandled-rejection logging.
export function showMainWindow(to: string | null): void {
  void commands.showMainWindow(to);
}

export function openInMainWindow(request: DialogRequest): void {
  showMainWindow(dialogRoute(request));
}
