// At most one banner about the daemon link or cloudflared, chosen from the cached state.
import { useQuery } from "@tanstack/react-query";

import { useCloudflaredInstallMutation, useDaemonStartMutation, useRevealLogsMutation } from "../../api/mutations/app";
import { useSettingsMutation } from "../../api/mutations/settings";
import { cloudflaredQuery, connectionQuery, downloadQuery, statusQuery } from "../../api/queries";
import { Button } from "../../components/ui/button";
import { ProgressBar } from "../../components/ui/progress-bar";
import { WarningBanner } from "../../components/ui/banner";
import { downloadPercent } from "../../lib/download";

function DaemonDownBanner() {
  const start = useDaemonStartMutation();
  const revealLogs = useRevealLogsMutation();
  return (
    <WarningBanner
      text="Rulvo stopped running in the background, so your addresses are offline."
      actions={
        <>
          <Button size="sm" onClick={() => start.mutate()}>
            Start again
          </Button>
          <Button size="sm" variant="quiet" onClick={() => revealLogs.mutate()}>
            Show log
          </Button>
        </>
      }
    />
  );
}

const downloadingLabel = "Downloading cloudflared";

function CloudflaredBanner() {
  const { data: progress } = useQuery(downloadQuery());
  const { data: info } = useQuery(cloudflaredQuery());
  const install = useCloudflaredInstallMutation();
  const settings = useSettingsMutation();
  if (progress) {
    const percent = downloadPercent(progress);
    return (
      <WarningBanner
        text={
          <>
            <span>{percent === undefined ? `${downloadingLabel}…` : `${downloadingLabel} · ${percent}%`}</span>
            <ProgressBar value={percent} label={downloadingLabel} />
          </>
        }
      />
    );
  }
  if (info?.source !== "missing") return null;
  return (
    <WarningBanner
      text="cloudflared is missing, so quick tunnels and custom domains cannot start."
      actions={
        <>
          <Button size="sm" disabled={install.isPending} onClick={() => install.mutate()}>
            {install.isPending ? "Downloading…" : "Download"}
          </Button>
          {info.system_path && (
            <Button size="sm" variant="quiet" onClick={() => settings.mutate({ use_system_cloudflared: true })}>
              Use the one on this computer
            </Button>
          )}
        </>
      }
    />
  );
}

export function StatusBanners() {
  const { data: connection } = useQuery(connectionQuery());
  const { data: status } = useQuery({ ...statusQuery(), enabled: connection?.state === "connected" });
  switch (connection?.state) {
    case "down":
      return <DaemonDownBanner />;
    case "connected":
      if (status?.online === false) {
        return <WarningBanner text="You are offline. Public addresses come back when you reconnect." />;
      }
      return <CloudflaredBanner />;
    default:
      return null;
  }
}
