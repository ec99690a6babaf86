// The main window's page: header, banners, the site list or its empty state, and the dialog host. Dialogs open from
// the header, the rows, the shortcuts, the search parameters and the "navigate" event.
import "./main-page.css";

import { useQuery } from "@tanstack/react-query";
import { getRouteApi } from "@tanstack/react-router";
import { type MouseEvent, type ReactNode, Suspense, useState } from "react";

import { sitesQuery } from "../../api/queries";
import { GearIcon, KeyIcon, PlusIcon } from "../../components/icons";
import { Logo } from "../../components/logo";
import { Button } from "../../components/ui/button";
import { startDragging } from "../../lib/bridge";
import { readWelcome } from "../../lib/flags";
import { isMac } from "../../lib/platform";
import type { MainPageSlots } from "../../lib/slots";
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

/** The dialog host, and the screens of the page that other features build. */
export type MainPageProps = MainPageSlots & { dialogHost: ReactNode };

export function MainPage({
  dialogHost,
  onboarding: Onboarding,
  signupPrompt: SignupPrompt,
  updateBanner: UpdateBanner,
  updateEffects: UpdateEffects,
}: MainPageProps) {
  useDialogSearch(indexRoute.useSearch());
  useNavigateEvent();
  const openDialog = useDialogs((state) => state.openDialog);
  useShortcut("create", () => openDialog({ kind: "create" }));
  useShortcut("settings", () => openDialog({ kind: "settings" }));
  // Read once per page; finishing the first-run setup ends it for the page's life.
  const [welcomed, setWelcomed] = useState(readWelcome);
  const sites = useQuery(sitesQuery());
  const loadedEmpty = sites.isSuccess && sites.data.length === 0;
  // The prompt draws nothing; its code arrives in a chunk of its own.
  const prompt = SignupPrompt && (
    <Suspense fallback={null}>
      <SignupPrompt welcome={welcomed} />
    </Suspense>
  );

  // The slots may load lazily; until they have, they show nothing.
  const effects = UpdateEffects && (
    <Suspense fallback={null}>
      <UpdateEffects />
    </Suspense>
  );
  if (loadedEmpty && !welcomed && Onboarding) {
    return (
      <>
        {effects}
        <Suspense fallback={null}>
          <Onboarding onDone={() => setWelcomed(true)} />
        </Suspense>
        {dialogHost}
        {prompt}
      </>
    );
  }
  return (
    <div className="main-page">
      {effects}
      <PageHeader showCreate={!loadedEmpty} />
      <StatusBanners />
      {UpdateBanner && (
        <Suspense fallback={null}>
          <UpdateBanner />
        </Suspense>
      )}
      {loadedEmpty ? <EmptyState /> : <SiteList sites={sites.data ?? []} />}
      {dialogHost}
      {prompt}
    </div>
  );
}
