// Which cloudflared runs the tunnels: the copy Rulvo manages (downloaded or updated here), the one on this computer,
// or a file the person chose.
import { useIsMutating, useQuery } from "@tanstack/react-query";

import { cloudflaredInstallKey, useCloudflaredInstallMutation } from "../../api/mutations/app";
import { useCloudflaredPathMutation, useSettingsMutation } from "../../api/mutations/settings";
import { cloudflaredQuery, downloadQuery, settingsQuery } from "../../api/queries";
import type { CloudflaredInfo } from "../../bindings";
import { openFileDialog } from "../../lib/bridge";
import { downloadPercent } from "../../lib/download";
import { reportError } from "../../lib/toast";
import { Button } from "../ui/button";
import { Menu, MenuContent, MenuItem, MenuTrigger } from "../ui/menu";
import { SettingsRow } from "./settings-row";

function stateText(info: CloudflaredInfo, chosenPath: boolean): string {
  const version = info.version ?? "unknown version";
  if (chosenPath) return `Your chosen copy · ${version}`;
  switch (info.source) {
    case "managed":
      return `Managed by Rulvo · ${version} · updates on its own`;
    case "system":
      return `The one on this computer · ${version} · you keep it updated`;
    case "missing":
      return "Not installed yet";
  }
}

export function CloudflaredRow() {
  const info = useQuery(cloudflaredQuery()).data;
  const settings = useQuery(settingsQuery()).data;
  const progress = useQuery(downloadQuery()).data;
  const install = useCloudflaredInstallMutation();
  const downloadsElsewhere = useIsMutating({ mutationKey: cloudflaredInstallKey });
  const change = useSettingsMutation();
  const pathChange = useCloudflaredPathMutation();

  const chosenPath = Boolean(settings?.cloudflared_path);
  const percent = progress ? downloadPercent(progress) : undefined;
  let description: string;
  if (install.isPending) description = percent === undefined ? "Downloading…" : `Downloading… ${percent}%`;
  else if (!info) description = "Checking…";
  else description = stateText(info, chosenPath);

  const showDownload = !(info?.source === "system" && !chosenPath);
  // A second download beside one already running (from the banner or the setup) is refused, so wait for it.
  const downloading = install.isPending || downloadsElsewhere > 0 || Boolean(progress);
  const showManaged = !(info?.source === "managed" && !chosenPath);
  const showSystem = Boolean(info?.system_path) && info?.source !== "system";

  const chooseFile = async () => {
    let path: string | null;
    try {
      path = await openFileDialog({ title: "Choose cloudflared" });
    } catch (error) {
      reportError(error);
      return;
    }
    if (path !== null) pathChange.mutate(path);
  };
  const pickManaged = () => {
    // Both changes queue in the settings scope, so the path is cleared after the preference.
    if (settings?.use_system_cloudflared) change.mutate({ use_system_cloudflared: false, cloudflared_path: null });
    pathChange.mutate(null);
  };
  const pickSystem = () => change.mutate({ use_system_cloudflared: true, cloudflared_path: null });

  return (
    <SettingsRow title="cloudflared" description={description} detail={info?.path}>
      {showDownload && (
        <Button size="sm" disabled={downloading} onClick={() => install.mutate()}>
          {info?.source === "missing" ? "Download" : "Update now"}
        </Button>
      )}
      <Menu>
        <MenuTrigger asChild>
          <Button size="sm">Change</Button>
        </MenuTrigger>
        <MenuContent>
          <MenuItem onSelect={() => void chooseFile()}>Choose a file…</MenuItem>
          {showManaged && <MenuItem onSelect={pickManaged}>Use the copy Rulvo manages</MenuItem>}
          {showSystem && <MenuItem onSelect={pickSystem}>Use the one on this computer</MenuItem>}
        </MenuContent>
      </Menu>
    </SettingsRow>
  );
}
