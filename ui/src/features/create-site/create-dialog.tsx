// The create dialog: pick a kind, fill its form, and hand the creation over to the background at once.
import "./create-site.css";

import { zodResolver } from "@hookform/resolvers/zod";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { type ComponentType, useEffect, useState } from "react";
import { useForm, useWatch } from "react-hook-form";

import { useCreateSiteMutation } from "../../api/mutations/create-site";
import { domainsQuery, localCaQuery } from "../../api/queries";
import { commands, type SiteKind, type TargetCheck } from "../../bindings";
import { ArrowLeftIcon, CheckIcon, InfoIcon, WarningIcon } from "../../components/icons";
import { firstTargetError, TargetFields } from "../../components/target-fields";
import { Button } from "../../components/ui/button";
import { DialogFrame } from "../../components/ui/dialog";
import type { HostedDialogProps } from "../../lib/dialog-route";
import { errorMessage, unwrap } from "../../lib/rpc";
import { useShortcut } from "../../lib/shortcuts";
import type { KeyWizardProps } from "../../lib/slots";
import { targetSchema, targetUrl } from "../../lib/target";
import type { CreateDraft, CreateFormValues } from "../../lib/dialog-route";
import { DomainPicker } from "./domain-picker";
import { KindIcon } from "./kind-icon";
import { createDefaults, createSchema, kindTexts, quickTunnelDomain, siteKinds } from "./kinds";
import { defaultZone, localHint, quickHint } from "./picker";

export type CreateDialogProps = HostedDialogProps<"create"> & {
  /** The key wizard behind the domain picker's "+ Add API key"; without one that entry does nothing. */
  KeyWizard?: ComponentType<KeyWizardProps>;
};

export function CreateDialog({ descriptor, onOpenChange, KeyWizard }: CreateDialogProps) {
  const { draft } = descriptor;
  const [kind, setKind] = useState<SiteKind | undefined>(draft?.values.kind ?? descriptor.type);
  const queryClient = useQueryClient();
  useEffect(() => {
    // The hint and the domain list should be ready when the form shows; failures only leave them out.
    queryClient.query(localCaQuery()).catch(() => undefined);
    queryClient.query(domainsQuery()).catch(() => undefined);
  }, [queryClient]);

  if (!kind) {
    return (
      <DialogFrame
        open
        onOpenChange={onOpenChange}
        title="Create tunnel"
        description="Where should people open your app?"
        className="create-dialog"
      >
        <KindPicker onPick={setKind} />
      </DialogFrame>
    );
  }
  return (
    <CreateForm
      // A new kind builds the form afresh; the draft belongs only to the kind it was typed for.
      key={kind}
      kind={kind}
      draft={draft?.values.kind === kind ? draft : undefined}
      onBack={() => setKind(undefined)}
      onOpenChange={onOpenChange}
      KeyWizard={KeyWizard}
    />
  );
}

function KindPicker({ onPick }: { onPick: (kind: SiteKind) => void }) {
  return (
    <div className="kind-cards">
      {siteKinds.map((kind) => {
        const text = kindTexts[kind];
        return (
          <button key={kind} type="button" className="kind-card" onClick={() => onPick(kind)}>
            <span className="kind-tile">
              <KindIcon kind={kind} />
            </span>
            <span className="kind-card-body">
              <span className="kind-card-title">{text.title}</span>
              <span className="kind-card-text">{text.card}</span>
              <span className="kind-card-example">{text.example}</span>
            </span>
            <span className="kind-tag">{text.tag}</span>
          </button>
        );
      })}
    </div>
  );
}

type TestState = { running: true } | { running: false; check?: TargetCheck; error?: string };

type CreateFormProps = {
  kind: SiteKind;
  draft: CreateDraft | undefined;
  onBack: () => void;
  onOpenChange: (open: boolean) => void;
  KeyWizard: ComponentType<KeyWizardProps> | undefined;
};

function CreateForm({ kind, draft, onBack, onOpenChange, KeyWizard }: CreateFormProps) {
  const text = kindTexts[kind];
  const form = useForm<CreateFormValues, unknown, CreateFormValues>({
    defaultValues: draft?.values ?? createDefaults(kind),
    resolver: zodResolver(createSchema(kind)),
    mode: "onSubmit",
    reValidateMode: "onChange",
  });
  const { control, register, handleSubmit, getValues, setValue, trigger, formState } = form;
  const create = useCreateSiteMutation();
  const [test, setTest] = useState<TestState>({ running: false });
  const [wizardOpen, setWizardOpen] = useState(false);
  const localCa = useQuery(localCaQuery());
  const domains = useQuery(domainsQuery());

  const zone = useWatch({ control, name: "zone" });
  const name = useWatch({ control, name: "name" });
  const firstZone = kind === "domain" ? defaultZone(domains.data) : undefined;
  useEffect(() => {
    if (firstZone && !getValues("zone")) setValue("zone", firstZone);
  }, [firstZone, getValues, setValue]);

  const submit = handleSubmit((values) => {
    create.mutate({ values, input: getValues() });
    onOpenChange(false);
  });
  useShortcut("submit", () => void submit(), !wizardOpen);

  const testConnection = async () => {
    if (!(await trigger(["scheme", "host", "port"]))) return;
    const target = targetSchema.parse(getValues());
    setTest({ running: true });
    try {
      const check = await unwrap(commands.testTarget(targetUrl(target.scheme, target.host, target.port)));
      setTest({ running: false, check });
    } catch (e) {
      setTest({ running: false, error: errorMessage(e) });
    }
  };

  const { errors } = formState;
  const addressError = errors.name?.message ?? errors.zone?.message;
  const targetError = firstTargetError(errors);
  const nameField = register("name");
  const zoneField = register("zone");

  return (
    <DialogFrame
      open
      onOpenChange={onOpenChange}
      className="create-dialog"
      title={
        <span className="create-form-title">
          <KindIcon kind={kind} plain />
          {text.title}
        </span>
      }
      description={text.formText}
      footer={
        <>
          <Button variant="ghost" onClick={onBack}>
            <ArrowLeftIcon />
            Change type
          </Button>
          <span className="footer-spacer" />
          <Button disabled={test.running} onClick={() => void testConnection()}>
            {test.running ? "Testing…" : "Test connection"}
          </Button>
          <Button variant="primary" type="submit" form="create-form">
            {text.submit}
          </Button>
        </>
      }
    >
      <form id="create-form" className="create-form" noValidate onSubmit={(e) => void submit(e)}>
        {kind === "quick" ? (
          <span className="field-label">Domain</span>
        ) : (
          <label className="field-label" htmlFor="create-name">
            Domain
          </label>
        )}
        <div className="address-row" data-invalid={addressError ? "" : undefined}>
          {kind === "local" ? (
            <span className="address-scheme" title="http and https always">
              http(s)
            </span>
          ) : (
            <span className="address-scheme">https</span>
          )}
          {kind === "quick" ? (
            <span className="address-placeholder">random-words</span>
          ) : (
            <input
              id="create-name"
              className="address-input"
              placeholder={kind === "local" ? "myapp" : "app"}
              autoComplete="off"
              spellCheck={false}
              aria-invalid={errors.name ? true : undefined}
              aria-describedby={addressError ? "create-address-error" : undefined}
              {...nameField}
            />
          )}
          {kind === "local" && <span className="address-suffix">.local</span>}
          {kind === "quick" && <span className="address-suffix">.{quickTunnelDomain}</span>}
          {kind === "domain" && (
            <DomainPicker
              zone={zone}
              groups={domains.data}
              triggerRef={zoneField.ref}
              invalid={Boolean(errors.zone)}
              onChoose={(chosen) => setValue("zone", chosen, { shouldValidate: true })}
              onAddKey={() => setWizardOpen(true)}
            />
          )}
        </div>
        {addressError && (
          <p id="create-address-error" className="field-error">
            {addressError}
          </p>
        )}
        <div className="proxy-pass" aria-label="proxy pass" role="img">
          <span className="proxy-pass-line" />
          <span className="proxy-pass-text" aria-hidden="true">
            proxy pass
          </span>
        </div>
        <span className="field-label" id="create-target-label">
          Target server
        </span>
        <TargetFields
          idPrefix="create"
          scheme={register("scheme")}
          host={register("host")}
          port={register("port")}
          invalid={targetError?.field}
          error={targetError?.message}
          portPlaceholder={kind === "quick" ? "6006" : "3000"}
        />
        {kind === "local" && (
          <p className="form-hint">
            <InfoIcon size={14} />
            <span>{localHint(name, localCa.data?.trusted)}</span>
          </p>
        )}
        {kind === "quick" && (
          <p className="form-hint">
            <InfoIcon size={14} />
            <span>{quickHint}</span>
          </p>
        )}
        <TestResult state={test} />
        {draft && (
          <p role="alert" className="draft-error">
            {draft.error}
          </p>
        )}
        {/* Enter in a field submits, as the footer's button does. */}
        <button type="submit" hidden tabIndex={-1} />
      </form>
      {wizardOpen && KeyWizard && <KeyWizard onClose={() => setWizardOpen(false)} />}
    </DialogFrame>
  );
}

function TestResult({ state }: { state: TestState }) {
  if (state.running) return null;
  if (state.error !== undefined) {
    return (
      <p className="test-result" data-tone="warn">
        <WarningIcon size={14} />
        <span>{state.error}</span>
      </p>
    );
  }
  if (!state.check) return null;
  const { reachable, message } = state.check;
  return (
    <p className="test-result" data-tone={reachable ? "ok" : "warn"}>
      {reachable ? <CheckIcon size={14} /> : <WarningIcon size={14} />}
      <span>{message}</span>
    </p>
  );
}
