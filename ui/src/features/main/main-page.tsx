// The main window's page. Its list, banners and dialogs come with their own parts; the frame opens dialogs from the
// search parameters, the "navigate" event and the shortcuts.
import { getRouteApi } from "@tanstack/react-router";
import type { MouseEvent } from "react";

import { Logo } from "../../components/logo";
import { startDragging } from "../../lib/bridge";
import { isMac } from "../../lib/platform";
import { useShortcut } from "../../lib/shortcuts";
import { useDialogs } from "../../stores/dialogs";
import { useDialogSearch } from "./dialog-search";
import { useNavigateEvent } from "./navigate-event";

const indexRoute = getRouteApi("/");

function dragWindow(event: MouseEvent) {
  // Only the strip's empty parts move the window; its controls keep their clicks.
  if (event.button !== 0 || event.target !== event.currentTarget) return;
  startDragging().catch(() => undefined);
}

export function MainPage() {
  useDialogSearch(indexRoute.useSearch());
  useNavigateEvent();
  const openDialog = useDialogs((state) => state.openDialog);
  useShortcut("create", () => openDialog({ kind: "create" }));
  useShortcut("settings", () => openDialog({ kind: "settings" }));
  return (
    <div className="main-page">
      <header className="page-header drag-region" data-mac={isMac() ? "" : undefined} onMouseDown={dragWindow}>
        <div className="page-brand">
          <Logo size={20} />
          <span className="brand-word">Rulvo</span>
        </div>
      </header>
      <main className="page-body" />
    </div>
  );
}
