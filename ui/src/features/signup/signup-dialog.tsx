// Leaving a name and an email address for product news.
import { useMutation } from "@tanstack/react-query";
import { type ComponentProps, type SyntheticEvent, useId } from "react";
import { useForm } from "react-hook-form";

import { commands } from "../../bindings";
import { Button } from "../../components/ui/button";
import { DialogFrame } from "../../components/ui/dialog";
import { setSignedUp } from "../../lib/flags";
import { unwrap } from "../../lib/rpc";
import type { SignupDialogProps } from "../../lib/slots";
import { supportEmail } from "../../lib/support";
import { reportError, toast } from "../../lib/toast";
import { consentText, signupEmailError, signupNameError } from "./signup-rules";

import "./signup.css";

type SignupValues = { name: string; email: string };

function Field({ label, error, input }: { label: string; error: string | undefined; input: ComponentProps<"input"> }) {
  const id = useId();
  const errorId = useId();
  return (
    <div className="signup-field">
      <label htmlFor={id}>{label}</label>
      <input
        {...input}
        id={id}
        className="text-field"
        aria-invalid={error ? true : undefined}
        aria-describedby={error ? errorId : undefined}
      />
      {error && (
        <p className="field-error" id={errorId} role="alert">
          {error}
        </p>
      )}
    </div>
  );
}

export function SignupDialog({ onClose, onSignedUp }: SignupDialogProps) {
  const form = useForm<SignupValues>({
    mode: "onSubmit",
    reValidateMode: "onChange",
    defaultValues: { name: "", email: "" },
  });
  const formId = useId();
  const signup = useMutation({
    gcTime: 0,
    mutationFn: (values: SignupValues) =>
      unwrap(commands.signup({ name: values.name, email: values.email, consent_text: consentText })),
    onSuccess: () => {
      setSignedUp();
      onSignedUp?.();
      toast("Thanks. Rulvo news will come to your inbox.", "success");
      onClose();
    },
    onError: reportError,
  });
  const { errors } = form.formState;

  const onSubmit = (event: SyntheticEvent) => {
    // The dialog may sit on top of the settings dialog; its submit stays its own.
    event.stopPropagation();
    void form.handleSubmit(({ name, email }) => signup.mutate({ name: name.trim(), email: email.trim() }))(event);
  };

  return (
    <DialogFrame
      open
      onOpenChange={(open) => {
        if (!open) onClose();
      }}
      title="Stay in the loop"
      description={consentText}
      className="signup"
      footer={
        <>
          <Button variant="quiet" className="signup-later" onClick={onClose}>
            Not now
          </Button>
          <Button variant="primary" type="submit" form={formId} disabled={signup.isPending}>
            Sign up
          </Button>
        </>
      }
    >
      <form id={formId} className="signup-form" aria-label="Sign up for product updates" onSubmit={onSubmit} noValidate>
        <Field
          label="Name"
          error={errors.name?.message}
          input={{
            ...form.register("name", { validate: (v) => signupNameError(v) ?? true }),
            autoComplete: "name",
          }}
        />
        <Field
          label="Email"
          error={errors.email?.message}
          input={{
            ...form.register("email", { validate: (v) => signupEmailError(v) ?? true }),
            type: "email",
            autoComplete: "email",
            spellCheck: false,
          }}
        />
        <p className="signup-note">Kept apart from usage counts. To delete your sign-up, write to {supportEmail}.</p>
      </form>
    </DialogFrame>
  );
}

/** The dialog as the main page's dialog host shows it, offered by the automatic prompt. */
export function HostedSignupDialog({ onOpenChange }: { onOpenChange: (open: boolean) => void }) {
  return <SignupDialog onClose={() => onOpenChange(false)} />;
}
