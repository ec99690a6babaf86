// The two numbered steps of adding a key: open Cloudflare's token page, then paste the token and see it checked.
import { type ReactNode, useId } from "react";

import { missingText, verificationSummary } from "../../lib/key-text";
import { openUrl } from "../../lib/actions";
import { reportError } from "../../lib/toast";
import { CheckIcon, OpenIcon, WarningIcon } from "../icons";
import { Button } from "../ui/button";
import type { KeyEntry, Verification } from "./key-entry";
import { tokenError, tokenPageUrl } from "./key-rules";

import "./key-wizard.css";

export function KeyCheckStatus({ verification }: { verification: Verification }) {
  return (
    <div className="key-check" role="status">
      <KeyCheckLine verification={verification} />
    </div>
  );
}

function KeyCheckLine({ verification }: { verification: Verification }) {
  switch (verification.state) {
    case "idle":
      return null;
    case "running":
      return <p className="key-check-line">Checking the key…</p>;
    case "failed":
      return (
        <p className="key-check-line" data-tone="warn">
          <WarningIcon size={14} />
          <span>{verification.error}</span>
        </p>
      );
    case "succeeded": {
      const { check } = verification;
      return (
        <>
          <p className="key-check-line" data-tone="ok">
            <CheckIcon size={14} />
            <span>{verificationSummary(check)}</span>
          </p>
          {check.missing.length > 0 && (
            <p className="key-check-line" data-tone="warn">
              {missingText(check.missing)}
            </p>
          )}
        </>
      );
    }
  }
}

function Step({ number, title, children }: { number: number; title: string; children: ReactNode }) {
  const id = useId();
  return (
    <section className="key-step" aria-labelledby={id}>
      <span className="key-step-number" aria-hidden="true">
        {number}
      </span>
      <div className="key-step-body">
        <h3 className="key-step-title" id={id}>
          {title}
        </h3>
        {children}
      </div>
    </section>
  );
}

export function KeySteps({ entry, openText, pasteText }: { entry: KeyEntry; openText: string; pasteText: string }) {
  const tokenId = useId();
  const errorId = useId();
  const { register, formState } = entry.form;
  const field = register("token", { validate: (value) => tokenError(value) ?? true });
  const error = formState.errors.token?.message;
  return (
    <div className="key-steps">
      <Step number={1} title="Create a key in Cloudflare">
        <p className="key-step-text">{openText}</p>
        <Button
          variant="default"
          size="lg"
          className="key-step-open"
          onClick={() => void openUrl(tokenPageUrl(entry.name)).catch(reportError)}
        >
          Open Cloudflare
          <OpenIcon size={15} />
        </Button>
      </Step>
      <Step number={2} title="Paste it here">
        <p className="key-step-text">{pasteText}</p>
        <input
          {...field}
          id={tokenId}
          className="key-token"
          type="password"
          aria-label="API key"
          autoComplete="off"
          spellCheck={false}
          aria-invalid={error ? true : undefined}
          aria-describedby={error ? errorId : undefined}
          onBlur={(event) => {
            void field.onBlur(event);
            entry.check(event.currentTarget.value);
          }}
          onPaste={(event) => entry.check(event.clipboardData.getData("text"))}
        />
        {error && (
          <p className="field-error" id={errorId} role="alert">
            {error}
          </p>
        )}
        <KeyCheckStatus verification={entry.verification} />
      </Step>
    </div>
  );
}
