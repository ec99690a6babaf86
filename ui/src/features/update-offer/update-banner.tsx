// The offer of a newer version on the main page: install it now with its progress, put it off, or read its notes.
// The part for one version also answers the status item's "Update to …" while it exists, even when put off.
import "./update-offer.css";

import { useMutation, useQuery } from "@tanstack/react-query";
import { type ReactNode, useEffect, useEffectEvent, useState } from "react";

import { updateQuery } from "../../api/queries";
import { type AvailableUpdate, commands, events } from "../../bindings";
import { Banner } from "../../components/ui/banner";
import { Button } from "../../components/ui/button";
import { ProgressBar } from "../../components/ui/progress-bar";
import { downloadPercent } from "../../lib/download";
import { readDismissedVersion, setDismissedVersion } from "../../lib/flags";
import { errorMessage, unwrap } from "../../lib/rpc";
import { bannerState } from "./banner-state";
import { WhatsNewDialog } from "./whats-new-dialog";

function useEvent<T>(
  listen: (handler: (event: { payload: T }) => void) => Promise<() => void>,
  on: (payload: T) => void,
) {
  const handle = useEffectEvent(on);
  useEffect(() => {
    const registration = listen((event) => handle(event.payload));
    return () => {
      registration.then(
        (unlisten) => unlisten(),
        () => undefined,
      );
    };
  }, [listen]);
}

type OfferProps = { update: AvailableUpdate; dismissed: boolean; onLater: () => void };

function VersionOffer({ update, dismissed, onLater }: OfferProps) {
  const [percent, setPercent] = useState<number | undefined>();
  const [notesOpen, setNotesOpen] = useState(false);
  // On success the application restarts into the new version, so the call never answers.
  const install = useMutation({ scope: { id: "app-update" }, mutationFn: () => unwrap(commands.updateInstall()) });
  const start = () => {
    setPercent(undefined);
    install.mutate();
  };
  useEvent(events.updateProgress.listen, (progress) => setPercent(downloadPercent(progress)));
  useEvent(events.updateRequested.listen, start);

  const state = bannerState(
    { running: install.isPending, failed: install.isError },
    { downloaded: update.downloaded, dismissed, percent },
  );
  if (state === "dismissed") return null;

  const later = (
    <Button
      variant="quiet"
      size="sm"
      onClick={() => {
        install.reset();
        onLater();
      }}
    >
      Later
    </Button>
  );
  const whatsNew = update.notes !== null && (
    <Button variant="link" size="sm" onClick={() => setNotesOpen(true)}>
      What's new
    </Button>
  );
  let text: string;
  let actions: ReactNode;
  switch (state) {
    case "installing":
      text = `Installing Rulvo ${update.version}…`;
      break;
    case "downloading":
      text = percent === undefined ? "Downloading…" : `Downloading… ${percent}%`;
      break;
    case "failed":
      text = errorMessage(install.error);
      actions = (
        <>
          {later}
          <Button size="sm" onClick={start}>
            Retry
          </Button>
        </>
      );
      break;
    case "ready":
    case "available":
      text =
        state === "ready"
          ? `Rulvo ${update.version} is ready. It installs when you quit.`
          : `Rulvo ${update.version} is available`;
      actions = (
        <>
          {whatsNew}
          {later}
          <Button variant="primary" size="sm" onClick={start}>
            {state === "ready" ? "Restart to update" : "Update"}
          </Button>
        </>
      );
      break;
  }
  return (
    <Banner tone="info" label="Rulvo update" text={text} actions={actions}>
      {state === "downloading" && <ProgressBar value={percent} label={`Downloading Rulvo ${update.version}`} />}
      {notesOpen && <WhatsNewDialog update={update} onClose={() => setNotesOpen(false)} />}
    </Banner>
  );
}

export function UpdateBanner() {
  const update = useQuery(updateQuery()).data;
  // Read once; "Later" keeps this copy and the stored mark together.
  const [dismissedVersion, setDismissed] = useState(readDismissedVersion);
  if (!update) return null;
  const later = () => {
    setDismissedVersion(update.version);
    setDismissed(update.version);
  };
  // A new version gets a fresh part, with its own install state.
  return (
    <VersionOffer
      key={update.version}
      update={update}
      dismissed={dismissedVersion === update.version}
      onLater={later}
    />
  );
}
