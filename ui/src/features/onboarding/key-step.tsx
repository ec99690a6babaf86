// A first Cloudflare key, saved under the default name; skipped when keys exist already or when the person says so.
import { useQuery } from "@tanstack/react-query";
import { type SyntheticEvent, useId, useState } from "react";

import { keysQuery } from "../../api/queries";
import { CheckIcon } from "../../components/icons";
import { useKeyEntry } from "../../components/key-wizard/key-entry";
import { KeySteps } from "../../components/key-wizard/key-steps";
import { Button } from "../../components/ui/button";
import { plural } from "../../lib/time";
import { StepFrame } from "./step-frame";

const title = "Add a Cloudflare API key";
const lead =
  "Only needed for custom domains like app.example.com. Local domains and quick tunnels work without it. You can add more keys later.";

function KeyForm({ onBack, onNext }: { onBack?: () => void; onNext: () => void }) {
  const entry = useKeyEntry({ kind: "add" }, onNext);
  const formId = useId();
  const [submitting, setSubmitting] = useState(false);
  const onSubmit = (event: SyntheticEvent) => {
    event.preventDefault();
    if (submitting) return;
    setSubmitting(true);
    void entry.submit().finally(() => setSubmitting(false));
  };
  const checking = entry.verification.state === "running";
  // Leaving the token field starts its check, before the press on "Add key" lands: the button stays pressable then,
  // and the submit waits for that check.
  const busy = checking && submitting;
  return (
    <StepFrame
      title={title}
      lead={lead}
      onBack={onBack}
      actions={
        <>
          <Button variant="quiet" size="lg" onClick={onNext}>
            Skip for now
          </Button>
          <Button variant="primary" size="lg" type="submit" form={formId} disabled={busy}>
            {checking ? "Checking…" : "Add key"}
          </Button>
        </>
      }
    >
      <form id={formId} onSubmit={onSubmit} noValidate aria-label="Add a Cloudflare API key">
        <KeySteps
          entry={entry}
          openText="Opens Cloudflare with the right permissions filled in. Pick your accounts, then press Create."
          pasteText="Saved in your keychain. Rulvo shows which accounts and domains it opens."
        />
      </form>
    </StepFrame>
  );
}

export function KeyStep({ onBack, onNext }: { onBack?: () => void; onNext: () => void }) {
  const keys = useQuery(keysQuery()).data ?? [];
  if (keys.length === 0) return <KeyForm onBack={onBack} onNext={onNext} />;
  return (
    <StepFrame
      title={title}
      lead={lead}
      onBack={onBack}
      actions={
        <Button variant="primary" size="lg" onClick={onNext}>
          Continue
        </Button>
      }
    >
      <p className="onboarding-status" data-tone="ok" role="status">
        <CheckIcon size={14} />
        {`You already have ${plural(keys.length, "API key")}: ${keys.map((k) => k.name).join(", ")}. Custom domains are ready to use.`}
      </p>
    </StepFrame>
  );
}
