import { Progress } from "radix-ui";

/** A pill filled to the value's percentage; indeterminate without a value. */
export function ProgressBar({ value, label }: { value: number | undefined; label: string }) {
  return (
    <Progress.Root className="progress-bar" value={value ?? null} aria-label={label}>
      <Progress.Indicator
        className="progress-bar-fill"
        style={value === undefined ? undefined : { width: `${value}%` }}
      />
    </Progress.Root>
  );
}
