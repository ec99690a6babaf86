// One add-or-replace step: the name and token form, the token's verification and the save. The token lives only in
// this form and in the verification state, so it goes when the step goes.
import { useQuery } from "@tanstack/react-query";
import { useCallback, useEffect, useRef, useState } from "react";
import { useForm, type UseFormReturn, useWatch } from "react-hook-form";

import { useSaveKey } from "../../api/mutations/keys";
import { keysQuery } from "../../api/queries";
import { commands, type TokenCheck } from "../../bindings";
import { errorMessage, unwrap } from "../../lib/rpc";
import { Secret } from "../../lib/secret";
import { defaultKeyName } from "./key-rules";

export type KeyEntryMode = { kind: "add" } | { kind: "replace"; name: string };

export type KeyFormValues = { name: string; token: string };

/** The last verification, with the token text it ran on. */
export type Verification =
  | { state: "idle" }
  | { state: "running"; token: string }
  | { state: "failed"; token: string; error: string }
  | { state: "succeeded"; token: string; check: TokenCheck };

export type KeyEntry = {
  mode: KeyEntryMode;
  form: UseFormReturn<KeyFormValues>;
  /** The name the token page and the save use: the typed one, else the default; the key's own when replacing. */
  name: string;
  defaultName: string;
  verification: Verification;
  verified: boolean;
  /** Verifies a token text unless that text is already verified or being verified. */
  check: (text: string) => void;
  /** Validates, verifies when needed and starts the save; answers whether the save started. */
  submit: () => Promise<boolean>;
  /** Marks the name as the person's own, so a later default no longer replaces it. */
  nameEdited: () => void;
};

export function useKeyEntry(mode: KeyEntryMode, onSaveStarted: () => void): KeyEntry {
  const keys = useQuery(keysQuery());
  const fallbackName = defaultKeyName((keys.data ?? []).map((k) => k.name));
  const defaultName = mode.kind === "replace" ? mode.name : fallbackName;
  const form = useForm<KeyFormValues>({
    mode: "onSubmit",
    reValidateMode: "onChange",
    defaultValues: { name: defaultName, token: "" },
  });
  const save = useSaveKey();
  const [verification, setVerification] = useState<Verification>({ state: "idle" });
  // Read by check and submit between renders, so a paste right after a blur sees the newest state.
  const latest = useRef<{ verification: Verification; run?: Promise<Verification> }>({ verification });
  const runs = useRef(0);
  const edited = useRef(false);

  // An untouched name follows the default, for example when the key list arrives after the step opened.
  useEffect(() => {
    if (!edited.current) form.setValue("name", defaultName);
  }, [defaultName, form]);

  const verify = useCallback((token: string): Promise<Verification> => {
    const run = ++runs.current;
    const update = (next: Verification) => {
      // Only the newest verification may show.
      if (run !== runs.current) return next;
      latest.current.verification = next;
      setVerification(next);
      return next;
    };
    update({ state: "running", token });
    const done = unwrap(commands.keyVerify(token)).then(
      (check) => update({ state: "succeeded", token, check }),
      (error: unknown) => update({ state: "failed", token, error: errorMessage(error) }),
    );
    latest.current.run = done;
    return done;
  }, []);

  const check = useCallback(
    (text: string) => {
      const token = text.trim();
      if (token === "") return;
      const last = latest.current.verification;
      if (last.state !== "idle" && last.state !== "failed" && last.token === token) return;
      void verify(token);
    },
    [verify],
  );

  const typedToken = useWatch({ control: form.control, name: "token" }).trim();
  const typedName = useWatch({ control: form.control, name: "name" }).trim();
  const name = mode.kind === "replace" ? mode.name : typedName || defaultName;
  const verified = verification.state === "succeeded" && verification.token === typedToken;

  const submit = useCallback(async (): Promise<boolean> => {
    let started = false;
    await form.handleSubmit(async (values) => {
      const token = values.token.trim();
      const keyName = mode.kind === "replace" ? mode.name : values.name.trim();
      const last = latest.current.verification;
      let result: Verification;
      if (last.state === "succeeded" && last.token === token) result = last;
      else if (last.state === "running" && last.token === token && latest.current.run)
        result = await latest.current.run;
      else result = await verify(token);
      if (result.state !== "succeeded" || result.token !== token) return;
      save.mutate({ mode: mode.kind, name: keyName, token: new Secret(token), check: result.check });
      started = true;
      onSaveStarted();
    })();
    return started;
  }, [form, mode, onSaveStarted, save, verify]);

  return {
    mode,
    form,
    name,
    defaultName,
    verification,
    verified,
    check,
    submit,
    nameEdited: () => {
      edited.current = true;
    },
  };
}
