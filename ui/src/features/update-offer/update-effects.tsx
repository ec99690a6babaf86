// What the main page does about updates whether or not it shows the banner: ask for the system notification once
// per version, and download in the background when automatic updates are on.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect } from "react";

import { queryKeys, settingsQuery, updateQuery } from "../../api/queries";
import { commands } from "../../bindings";
import { readNotifiedVersion, setNotifiedVersion } from "../../lib/flags";
import { logError } from "../../lib/logging";
import { errorMessage, unwrap } from "../../lib/rpc";

export function UpdateEffects() {
  const queryClient = useQueryClient();
  const update = useQuery(updateQuery()).data;
  const automatic = useQuery(settingsQuery()).data?.auto_install_updates;
  const version = update?.version;
  const downloaded = update?.downloaded;

  useEffect(() => {
    if (version === undefined || readNotifiedVersion() === version) return;
    // The mark comes first, so a restart never asks twice, even if the call fails.
    setNotifiedVersion(version);
    commands.updateNotify(version).catch(() => undefined);
  }, [version]);

  useEffect(() => {
    if (version === undefined || downloaded !== false || automatic !== true) return;
    unwrap(commands.updateDownload()).then(
      (ready) => {
        // Null: no update after all, or a download already running; nothing to show.
        if (ready) queryClient.setQueryData(queryKeys.update, ready);
      },
      (error: unknown) => logError(`background update download failed: ${errorMessage(error)}`),
    );
  }, [queryClient, version, downloaded, automatic]);

  return null;
}
