// The popover's page: running count, the sites in their groups with compact controls, and a short menu. Whatever
// needs more room opens in the main window.
import "./menubar-page.css";

import { useQuery } from "@tanstack/react-query";
import { type ReactNode, useRef } from "react";

import { useDaemonStartMutation } from "../../api/mutations/app";
import { connectionQuery, sitesQuery } from "../../api/queries";
import type { Site } from "../../bindings";
import { commands } from "../../bindings";
import { Logo } from "../../components/logo";
import { SiteActions } from "../../components/site-actions";
import { StatusDot } from "../../components/ui/status-dot";
import { ToastSlot } from "../../components/ui/toaster";
import { type ShortcutName, shortcutLabel, useShortcut } from "../../lib/shortcuts";
import { groupSites, siteName, siteTone, statusLine } from "../../lib/site-text";
import { targetPort } from "../../lib/target";
import { useFitWindow } from "./fit-window";
import { openInMainWindow, showMainWindow } from "./open-in-main-window";

const openCreate = () => showMainWindow("/?dialog=create");
const openWindow = () => showMainWindow(null);
const openSettings = () => showMainWindow("/?dialog=settings");
const quit = () => void commands.quitApp();

type MenuButtonProps = { children: ReactNode; onClick: () => void; shortcut?: ShortcutName; tone?: "link" };

function MenuButton({ children, onClick, shortcut, tone }: MenuButtonProps) {
  return (
    <button type="button" className="menubar-entry" data-tone={tone} onClick={onClick}>
      <span className="menubar-entry-label">{children}</span>
      {shortcut && (
        <span className="menubar-entry-hint" aria-hidden="true">
          {shortcutLabel(shortcut)}
        </span>
      )}
    </button>
  );
}

function CompactSiteRow({ site }: { site: Site }) {
  const tone = siteTone(site.status);
  const name = siteName(site);
  return (
    <li className="compact-row">
      <StatusDot tone={tone} size={8} />
      <div className="compact-row-text">
        <span className="compact-row-name" title={name}>
          {name}
        </span>
        <span className="compact-row-line" data-tone={tone}>
          {tone === "warn" ? statusLine(site) : `→ :${targetPort(site.target)}`}
        </span>
      </div>
      <SiteActions site={site} onShow={openInMainWindow} compact />
    </li>
  );
}

function SiteArea() {
  const { data: connection } = useQuery(connectionQuery());
  const { data: sites } = useQuery(sitesQuery());
  const start = useDaemonStartMutation();
  if (connection?.state === "down") {
    return (
      <MenuButton tone="link" onClick={() => start.mutate()}>
        Start Rulvo again
      </MenuButton>
    );
  }
  if (!sites || sites.length === 0) return <p className="menubar-empty">No tunnels yet.</p>;
  return groupSites(sites).map((group) => (
    <section key={group.id} className="menubar-group" aria-labelledby={`menubar-${group.id}`}>
      <h2 id={`menubar-${group.id}`} className="menubar-group-title">
        {group.title}
      </h2>
      <ul className="compact-rows">
        {group.sites.map((site) => (
          <CompactSiteRow key={site.id} site={site} />
        ))}
      </ul>
    </section>
  ));
}

function RunningCount() {
  const { data: connection } = useQuery(connectionQuery());
  const { data: sites } = useQuery(sitesQuery());
  if (connection?.state === "down") return <span className="menubar-count">not running</span>;
  const running = sites?.filter((site) => site.status === "running").length ?? 0;
  return <span className="menubar-count">{running} running</span>;
}

export function MenubarPage() {
  const panel = useRef<HTMLDivElement>(null);
  const sites = useRef<HTMLDivElement>(null);
  useFitWindow(panel, sites);
  useShortcut("create", openCreate);
  useShortcut("openWindow", openWindow);
  useShortcut("settings", openSettings);
  useShortcut("quit", quit);
  return (
    <div className="menubar-page" ref={panel}>
      <div className="menubar-header">
        <Logo size={18} />
        <span className="menubar-title">Rulvo</span>
        <RunningCount />
      </div>
      <div className="menubar-sites" ref={sites}>
        <SiteArea />
      </div>
      <hr className="menubar-separator" />
      <MenuButton tone="link" shortcut="create" onClick={openCreate}>
        Create tunnel…
      </MenuButton>
      <MenuButton shortcut="openWindow" onClick={openWindow}>
        Open window
      </MenuButton>
      <MenuButton shortcut="settings" onClick={openSettings}>
        Settings…
      </MenuButton>
      <hr className="menubar-separator" />
      <MenuButton shortcut="quit" onClick={quit}>
        Quit
      </MenuButton>
      <ToastSlot />
    </div>
  );
}
