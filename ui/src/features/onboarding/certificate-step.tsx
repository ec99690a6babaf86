// Trusting the local certificate, or going on with http only. A refusal shows here, not as a toast.
import { useQuery } from "@tanstack/react-query";

import { useLocalCaTrustMutation } from "../../api/mutations/local-ca";
import { localCaQuery } from "../../api/queries";
import { CheckIcon, InfoIcon, ShieldIcon, WarningIcon } from "../../components/icons";
import { Button } from "../../components/ui/button";
import { errorMessage } from "../../lib/rpc";
import { StepFrame } from "./step-frame";

export function CertificateStep({ onBack, onNext }: { onBack: () => void; onNext: () => void }) {
  const trusted = useQuery(localCaQuery()).data?.trusted === true;
  const trust = useLocalCaTrustMutation();
  const actions = trusted ? (
    <Button variant="primary" size="lg" onClick={onNext}>
      Continue
    </Button>
  ) : (
    <>
      <Button variant="quiet" size="lg" onClick={onNext}>
        Skip, use http only
      </Button>
      <Button
        variant="primary"
        size="lg"
        disabled={trust.isPending}
        onClick={() => trust.mutate(true, { onSuccess: onNext })}
      >
        Trust certificate
      </Button>
    </>
  );
  return (
    <StepFrame
      icon={
        <span className="onboarding-icon-tile">
          <ShieldIcon size={28} />
        </span>
      }
      title="Trust a local certificate"
      lead="So .local addresses open over https without browser warnings. Rulvo creates a certificate that only works on this computer, and your computer asks for your password once to trust it."
      onBack={onBack}
      actions={actions}
    >
      <ul className="onboarding-facts">
        <li>
          <CheckIcon size={14} />
          <span>
            <code>https://myapp.local</code> opens with a padlock in every browser on this computer.
          </span>
        </li>
        <li>
          <CheckIcon size={14} />
          <span>Needed for things that only work on https, like camera, service workers and secure cookies.</span>
        </li>
        <li data-tone="info">
          <InfoIcon size={14} />
          <span>
            Other devices on your Wi-Fi can still use <code>http://myapp.local</code>. Remove the certificate any time
            in Settings.
          </span>
        </li>
      </ul>
      {trusted && (
        <p className="onboarding-status" data-tone="ok">
          <CheckIcon size={14} />
          This computer already trusts the local certificate.
        </p>
      )}
      {trust.isError && (
        <p className="onboarding-status" data-tone="warn" role="alert">
          <WarningIcon size={14} />
          {errorMessage(trust.error)}
        </p>
      )}
    </StepFrame>
  );
}
