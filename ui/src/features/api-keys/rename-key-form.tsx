// Renaming a key in place of its card's header.
import { type SyntheticEvent, useEffect, useId, useRef } from "react";
import { useForm } from "react-hook-form";

import { useRenameKey } from "../../api/mutations/keys";
import { renameError } from "../../components/key-wizard/key-rules";
import { Button } from "../../components/ui/button";

type RenameKeyFormProps = { name: string; names: readonly string[]; onDone: () => void };

export function RenameKeyForm({ name, names, onDone }: RenameKeyFormProps) {
  const rename = useRenameKey();
  const form = useForm<{ name: string }>({ mode: "onSubmit", reValidateMode: "onChange", defaultValues: { name } });
  const formRef = useRef<HTMLFormElement>(null);
  const errorId = useId();
  const error = form.formState.errors.name?.message;
  const field = form.register("name", { validate: (value) => renameError(value, name, names) ?? true });

  useEffect(() => {
    const input = formRef.current?.querySelector("input");
    input?.focus();
    input?.select();
  }, []);

  // Escape cancels the rename only; it is taken before the dialog around hears of it and closes.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || !formRef.current?.contains(document.activeElement)) return;
      event.stopPropagation();
      event.preventDefault();
      onDone();
    };
    window.addEventListener("keydown", onKey, { capture: true });
    return () => window.removeEventListener("keydown", onKey, { capture: true });
  }, [onDone]);

  const onSubmit = (event: SyntheticEvent) => {
    event.stopPropagation();
    void form.handleSubmit(({ name: typed }) => {
      onDone();
      const to = typed.trim();
      if (to !== name) rename.mutate({ from: name, to });
    })(event);
  };

  return (
    <form ref={formRef} className="rename-key" aria-label={`Rename ${name}`} onSubmit={onSubmit} noValidate>
      <div className="rename-key-row">
        <input
          {...field}
          className="text-field rename-key-field"
          aria-label="Key name"
          placeholder="e.g. Work laptop"
          autoComplete="off"
          aria-invalid={error ? true : undefined}
          aria-describedby={error ? errorId : undefined}
        />
        <Button type="submit" size="sm" variant="primary">
          Save
        </Button>
        <Button size="sm" variant="quiet" onClick={onDone}>
          Cancel
        </Button>
      </div>
      {error && (
        <p className="field-error" id={errorId} role="alert">
          {error}
        </p>
      )}
    </form>
  );
}
