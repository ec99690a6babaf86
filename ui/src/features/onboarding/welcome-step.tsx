// The first step: what Rulvo does, and where cloudflared comes from. "Continue" starts the choice and moves on at
// once; a download goes on after the step, reported by its own toasts and the main page's banner.
import { useQuery } from "@tanstack/react-query";
import { RadioGroup } from "radix-ui";
import { useState } from "react";

import { useCloudflaredInstallMutation } from "../../api/mutations/app";
import { useSettingsMutation } from "../../api/mutations/settings";
import { cloudflaredQuery, settingsQuery } from "../../api/queries";
import { Logo } from "../../components/logo";
import { Button } from "../../components/ui/button";
import { type CloudflaredChoice, continueActions, preselectedChoice } from "./steps";
import { StepFrame } from "./step-frame";

const kinds = [
  { tone: "teal", title: "Local domain", line: "myapp.local for your phone and laptop on the same Wi-Fi." },
  { tone: "warning", title: "Quick tunnel", line: "A random public link in seconds. No account." },
  { tone: "link", title: "Custom domain", line: "app.yourdomain.com, permanent. Needs a Cloudflare API key." },
];

export function WelcomeStep({ onNext }: { onNext: () => void }) {
  const info = useQuery(cloudflaredQuery()).data;
  const settings = useQuery(settingsQuery()).data;
  const change = useSettingsMutation();
  const install = useCloudflaredInstallMutation();
  const [picked, setPicked] = useState<CloudflaredChoice>();
  const choice = picked ?? preselectedChoice(info);

  const onContinue = () => {
    const actions = continueActions(choice, info, settings);
    if (actions.change) change.mutate(actions.change);
    if (actions.download) install.mutate();
    onNext();
  };

  const systemLine = `${info?.system_version ? `Found version ${info.system_version}.` : "Found it."} You keep updating it yourself.`;
  const downloadLine = `${
    info?.source === "managed" ? `Downloaded, version ${info.version ?? "unknown"}.` : "About 40 MB."
  } Rulvo keeps it up to date for you.`;

  return (
    <StepFrame
      icon={<Logo size={64} />}
      title="Welcome to Rulvo"
      lead="Give your local apps an address. On your Wi-Fi, as a quick public link, or on your own domain."
      actions={
        <Button variant="primary" size="lg" onClick={onContinue}>
          Continue
        </Button>
      }
    >
      <ul className="onboarding-kinds">
        {kinds.map((kind) => (
          <li key={kind.title} className="onboarding-kind">
            <span className="onboarding-dot" data-tone={kind.tone} aria-hidden="true" />
            <span className="onboarding-kind-title">{kind.title}</span>
            <span className="onboarding-kind-line">{kind.line}</span>
          </li>
        ))}
      </ul>
      <h2 className="onboarding-subhead" id="cloudflared-choice">
        cloudflared <span className="onboarding-note">the Cloudflare program that runs your tunnels</span>
      </h2>
      <RadioGroup.Root
        className="onboarding-choices"
        aria-labelledby="cloudflared-choice"
        value={choice}
        onValueChange={(value) => setPicked(value as CloudflaredChoice)}
      >
        {info?.system_path && (
          <RadioGroup.Item
            className="onboarding-choice"
            value="system"
            aria-labelledby="choice-system-title"
            aria-describedby="choice-system-line"
          >
            <span className="onboarding-choice-title" id="choice-system-title">
              Use the one on this computer
            </span>
            <span className="onboarding-choice-line" id="choice-system-line">
              {systemLine}
            </span>
            <span className="onboarding-choice-path">{info.system_path}</span>
          </RadioGroup.Item>
        )}
        <RadioGroup.Item
          className="onboarding-choice"
          value="download"
          aria-labelledby="choice-download-title"
          aria-describedby="choice-download-line"
        >
          <span className="onboarding-choice-title" id="choice-download-title">
            Download a copy for Rulvo
          </span>
          <span className="onboarding-choice-line" id="choice-download-line">
            {downloadLine}
          </span>
        </RadioGroup.Item>
      </RadioGroup.Root>
    </StepFrame>
  );
}
