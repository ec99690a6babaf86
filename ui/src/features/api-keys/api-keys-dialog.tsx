// The keys dialog: every key with what it opens, and the way to add, replace and remove them.
import { useQuery } from "@tanstack/react-query";
import { useState } from "react";

import { useRemoveKey } from "../../api/mutations/keys";
import { keysQuery } from "../../api/queries";
import { KeyWizard } from "../../components/key-wizard/key-wizard";
import { Button } from "../../components/ui/button";
import { ConfirmDialog, DialogFrame } from "../../components/ui/dialog";
import { accountsByKey } from "../../lib/key-text";
import { KeyCard } from "./key-card";

import "./api-keys.css";

// At most one wizard and one confirmation on top of the dialog.
type Nested = { kind: "wizard"; replace?: string } | { kind: "remove"; name: string } | null;

export function ApiKeysDialog({ onOpenChange }: { onOpenChange: (open: boolean) => void }) {
  const keys = useQuery(keysQuery());
  const remove = useRemoveKey();
  const [nested, setNested] = useState<Nested>(null);
  const list = keys.data ?? [];
  const names = list.map((k) => k.name);
  const accounts = accountsByKey(list);
  const close = () => setNested(null);

  return (
    <DialogFrame
      open
      onOpenChange={onOpenChange}
      title="API keys"
      description="Each key can open one or more Cloudflare accounts. Your domains show up grouped by account when you create a tunnel."
      className="api-keys"
      footer={
        <>
          <p className="api-keys-footnote">Quick tunnels and local domains never need a key.</p>
          {list.length > 0 ? (
            <Button onClick={() => setNested({ kind: "wizard" })}>+ Add another key</Button>
          ) : (
            <Button variant="primary" onClick={() => setNested({ kind: "wizard" })}>
              Add API key
            </Button>
          )}
        </>
      }
    >
      {keys.isSuccess && list.length === 0 && (
        <p className="api-keys-empty">No API keys yet. Add one to put apps on your own domains.</p>
      )}
      {list.length > 0 && (
        <div className="api-keys-list">
          {list.map((key) => (
            <KeyCard
              key={key.name}
              apiKey={key}
              accounts={accounts.get(key.name) ?? { shown: [], elsewhere: 0 }}
              names={names}
              onReplace={(name) => setNested({ kind: "wizard", replace: name })}
              onRemove={(name) => setNested({ kind: "remove", name })}
            />
          ))}
        </div>
      )}
      {nested?.kind === "wizard" && <KeyWizard replace={nested.replace} onClose={close} />}
      {nested?.kind === "remove" && (
        <ConfirmDialog
          title={`Remove ${nested.name}?`}
          description="The key is deleted from your keychain. Custom domains in accounts only this key opens stop working until you add a key for them again."
          confirmLabel="Remove"
          onConfirm={() => remove.mutate(nested.name)}
          onOpenChange={(open) => {
            if (!open) close();
          }}
        />
      )}
    </DialogFrame>
  );
}
