// The three fields of a target server, shared by the create form and the site detail's edit form.
import type { UseFormRegisterReturn } from "react-hook-form";

import { targetSchemes } from "../lib/target";

export type TargetFieldsProps = {
  scheme: UseFormRegisterReturn<"scheme">;
  host: UseFormRegisterReturn<"host">;
  port: UseFormRegisterReturn<"port">;
  /** Which field the error line is about, so that field alone reads as invalid. */
  invalid?: "scheme" | "host" | "port";
  error?: string;
  portPlaceholder?: string;
  /** Prefix of the element ids, unique on the page. */
  idPrefix: string;
};

/** The scheme's message, else the host's, else the port's. */
export function firstTargetError(errors: Partial<Record<"scheme" | "host" | "port", { message?: string }>>) {
  for (const field of ["scheme", "host", "port"] as const) {
    const message = errors[field]?.message;
    if (message) return { field, message };
  }
  return undefined;
}

export function TargetFields({
  scheme,
  host,
  port,
  invalid,
  error,
  portPlaceholder = "3000",
  idPrefix,
}: TargetFieldsProps) {
  const errorId = `${idPrefix}-target-error`;
  const described = (field: "scheme" | "host" | "port") =>
    invalid === field ? { "aria-invalid": true, "aria-describedby": errorId } : {};
  return (
    <div className="target-fields">
      <div role="group" aria-label="Target server" className="target-fields-row">
        <select
          className="text-field text-field-mono target-scheme"
          aria-label="Target scheme"
          {...scheme}
          {...described("scheme")}
        >
          {targetSchemes.map((s) => (
            <option key={s} value={s}>
              {s}
            </option>
          ))}
        </select>
        <span className="target-separator" aria-hidden="true">
          ://
        </span>
        <input
          className="text-field text-field-mono target-host"
          aria-label="Target host"
          autoComplete="off"
          spellCheck={false}
          {...host}
          {...described("host")}
        />
        <span className="target-separator" aria-hidden="true">
          :
        </span>
        <input
          className="text-field text-field-mono target-port"
          aria-label="Target port"
          inputMode="numeric"
          autoComplete="off"
          placeholder={portPlaceholder}
          {...port}
          {...described("port")}
        />
      </div>
      {error && (
        <p id={errorId} className="field-error">
          {error}
        </p>
      )}
    </div>
  );
}
