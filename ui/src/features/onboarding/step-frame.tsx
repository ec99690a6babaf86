// What every step shares: its heading and lead, and the footer with "Back" at the left and the way on at the right.
import type { ReactNode } from "react";

import { Button } from "../../components/ui/button";

type StepFrameProps = {
  icon?: ReactNode;
  title: string;
  lead: ReactNode;
  onBack?: () => void;
  actions: ReactNode;
  children?: ReactNode;
};

export function StepFrame({ icon, title, lead, onBack, actions, children }: StepFrameProps) {
  return (
    <section className="onboarding-step" aria-labelledby="onboarding-step-title">
      {icon}
      <h1 className="onboarding-title" id="onboarding-step-title">
        {title}
      </h1>
      <p className="onboarding-lead">{lead}</p>
      {children}
      <footer className="onboarding-footer">
        {onBack && (
          <Button variant="ghost" size="lg" onClick={onBack}>
            Back
          </Button>
        )}
        <div className="onboarding-footer-actions">{actions}</div>
      </footer>
    </section>
  );
}
