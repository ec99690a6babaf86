// Adding or replacing a key in a dialog of its own, on top of the dialog that opened it.
import { type SyntheticEvent, useId } from "react";

import type { KeyWizardProps } from "../../lib/slots";
import { useShortcut } from "../../lib/shortcuts";
import { Button } from "../ui/button";
import { DialogFrame } from "../ui/dialog";
import { type KeyEntryMode, useKeyEntry } from "./key-entry";
import { keyNameError } from "./key-rules";
import { KeySteps } from "./key-steps";

export const openText =
  "Opens Cloudflare in your browser with the right permissions already filled in. Pick the accounts you want here, then press Create.";
export const pasteText = "Cloudflare shows the key once. Copy it and paste below.";

export function KeyWizard({ replace, onClose }: KeyWizardProps) {
  const mode: KeyEntryMode = replace === undefined ? { kind: "add" } : { kind: "replace", name: replace };
  const entry = useKeyEntry(mode, onClose);
  const formId = useId();
  const nameId = useId();
  const nameErrorId = useId();
  const { register, formState } = entry.form;
  const nameError = formState.errors.name?.message;
  const running = entry.verification.state === "running";

  useShortcut("submit", () => void entry.submit());

  const onSubmit = (event: SyntheticEvent) => {
    // The wizard may sit inside another dialog's form; its submit stays its own.
    event.preventDefault();
    event.stopPropagation();
    void entry.submit();
  };

  const title = mode.kind === "add" ? "Add API key" : `Replace ${mode.name}`;
  const description =
    mode.kind === "add"
      ? "Two steps. The key stays in your computer's keychain."
      : "Paste a new key for it. The old one is forgotten.";

  return (
    <DialogFrame
      onOpenChange={(open) => {
        if (!open) onClose();
      }}
      title={title}
      description={description}
      className="key-wizard"
      footer={
        <>
          <div className="key-wizard-name">
            {mode.kind === "add" ? (
              <>
                <label htmlFor={nameId}>Name:</label>
                <input
                  {...register("name", {
                    validate: (value) => keyNameError(value) ?? true,
                    onChange: entry.nameEdited,
                  })}
                  id={nameId}
                  form={formId}
                  className="key-wizard-name-field"
                  placeholder="e.g. Work laptop"
                  autoComplete="off"
                  aria-invalid={nameError ? true : undefined}
                  aria-describedby={nameError ? nameErrorId : undefined}
                />
              </>
            ) : (
              <span>Name: {mode.name}</span>
            )}
          </div>
          {nameError && (
            <p className="field-error" id={nameErrorId} role="alert">
              {nameError}
            </p>
          )}
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button variant="primary" type="submit" form={formId} disabled={!entry.verified}>
            {running ? "Checking…" : mode.kind === "add" ? "Add key" : "Replace key"}
          </Button>
        </>
      }
    >
      <form id={formId} onSubmit={onSubmit} noValidate>
        <KeySteps entry={entry} openText={openText} pasteText={pasteText} />
      </form>
    </DialogFrame>
  );
}
