// The first-run setup: a short row of steps that act at once through the same commands as the settings and the key
// wizard. The step reached is not kept; a reload starts again at the first.
import "./onboarding.css";

import { useQuery } from "@tanstack/react-query";
import { type MouseEvent, useState } from "react";

import { editionQuery } from "../../api/queries";
import { startDragging } from "../../lib/bridge";
import type { OnboardingProps } from "../../lib/slots";
import { CertificateStep } from "./certificate-step";
import { FinishStep } from "./finish-step";
import { KeyStep } from "./key-step";
import { SetupStepper } from "./setup-stepper";
import { onboardingSteps, stepLabels } from "./steps";
import { WelcomeStep } from "./welcome-step";

function dragWindow(event: MouseEvent) {
  if (event.button === 0) startDragging().catch(() => undefined);
}

export function OnboardingFlow({ onDone }: OnboardingProps) {
  const steps = onboardingSteps(useQuery(editionQuery()).data);
  const [index, setIndex] = useState(0);
  const current = Math.min(index, steps.length - 1);
  const next = () => setIndex(Math.min(current + 1, steps.length - 1));
  const back = current > 0 ? () => setIndex(current - 1) : undefined;

  let step;
  switch (steps[current]) {
    case "welcome":
      step = <WelcomeStep onNext={next} />;
      break;
    case "certificate":
      step = <CertificateStep onBack={() => setIndex(current - 1)} onNext={next} />;
      break;
    case "key":
      step = <KeyStep onBack={back} onNext={next} />;
      break;
    default:
      step = <FinishStep onBack={() => setIndex(current - 1)} onDone={onDone} />;
  }
  return (
    <main className="onboarding">
      <div className="onboarding-drag drag-region" onMouseDown={dragWindow} />
      <div className="onboarding-column">
        <SetupStepper labels={steps.map((id) => stepLabels[id])} current={current} />
        {step}
      </div>
    </main>
  );
}
