import { CheckIcon } from "../../components/icons";

export function SetupStepper({ labels, current }: { labels: string[]; current: number }) {
  return (
    <ol className="setup-stepper" aria-label="Setup progress" data-first={current === 0 ? "" : undefined}>
      {labels.map((label, index) => {
        const state = index < current ? "passed" : index === current ? "current" : "upcoming";
        return (
          <li
            key={label}
            className="setup-step"
            data-state={state}
            aria-current={state === "current" ? "step" : undefined}
          >
            <span className="setup-step-mark" aria-hidden="true">
              {state === "passed" ? <CheckIcon size={12} /> : index + 1}
            </span>
            <span className="setup-step-label">
              {label}
              {state === "passed" && <span className="visually-hidden">, passed</span>}
            </span>
          </li>
        );
      })}
    </ol>
  );
}
