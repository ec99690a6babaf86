// The main window's page: header, banners, the site list or its empty state, and the dialog host. Dialogs open from
// the header, the rows, the shortcuts, the search parameters and the "navigate" event.
import "./main-page.css";

import { useQuery } from "@tanstack/react-query";
import { getRouteApi } from "@tanstack/react-router";
import { type ComponentType, type MouseEvent, type ReactNode, useState } from "react";

import { sitesQuery } from "../../api/queries";
import { GearIcon, KeyIcon, PlusIcon } from "../../components/icons";
import { Logo } from "../../components/logo";
import { Button } from "../../components/ui/button";
import { startDragging } from "../../lib/bridge";
import { readWelcome } from "../../lib/flags";
import { isMac } from "../../lib/platform";
import type { OnboardingProps } from "../../lib/slots";
import { useShortcut } from "../../lib/shortcuts";
import { useDialogs } from "../../stores/dialogs";
import { useDialogSearch } from "./dialog-search";
import { EmptyState } from "./empty-state";
import { useNavigateEvent } from "./navigate-event";
import { SiteList } from "./site-list";
import { StatusBanners } from "./status-banners";

const indexRoute = getRouteApi("/");

function dragWindow(event: MouseEvent) {
  // Only the strip's empty parts move the window; its controls keep their clicks.
  if (event.button !== 0 || event.target !== event.currentTarget) return;
  startDragging().catch(() => undefined);
}

function PageHeader({ showCreate }: { showCreate: boolean }) {
  const openDialog = useDialogs((state) => state.openDialog);
  return (
    <header className="page-header drag-region" data-mac={isMac() ? "" : undefined} onMouseDown={dragWindow}>
      <div className="page-brand">
        <Logo size={20} />
        <span className="brand-word">Rulvo</span>
      </div>
      <div className="page-header-actions">
        <Button onClick={() => openDialog({ kind: "keys" })}>
          <KeyIcon />
          API keys
        </Button>
        <Button variant="ghost" size="icon-md" aria-label="Settings" onClick={() => openDialog({ kind: "settings" })}>
          <GearIcon />
        </Button>
        {showCreate && (
          <Button variant="primary" onClick={() => openDialog({ kind: "create" })}>
            <PlusIcon />
            Create tunnel
          </Button>
        )}
      </div>
    </header>
  );
}

/** The screens the page shows but does not own: the dialog host, and the first-run setup when one is given. */
export type MainPageProps = { dialogHost: ReactNode; onboarding?: ComponentType<OnboardingProps> };

export function MainPage({ dialogHost, onboarding: Onboarding }: MainPageProps) {
  useDialogSearch(indexRoute.useSearch());
  useNavigateEvent();
  const openDialog = useDialogs((state) => state.openDialog);
  useShortcut("create", () => openDialog({ kind: "create" }));
  useShortcut("settings", () => openDialog({ kind: "settings" }));
  // Read once per page; finishing the first-run setup ends it for the page's life.
  const [welcomed, setWelcomed] = useState(readWelcome);
  const sites = useQuery(sitesQuery());
  const loadedEmpty = sites.isSuccess && sites.data.length === 0;

  if (loadedEmpty && !welcomed && Onboarding) {
    return (
      <>
        <Onboarding onDone={() => setWelcomed(true)} />
        {dialogHost}
      </>
    );
  }
  return (
    <div className="main-page">
      <PageHeader showCreate={!loadedEmpty} />
      <StatusBanners />
      {loadedEmpty ? <EmptyState /> : <SiteList sites={sites.data ?? []} />}
      {dialogHost}
    </div>
  );
}
