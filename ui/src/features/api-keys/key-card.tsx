// One API key: what it opens, what it lacks, and its rename, replace and remove buttons.
import { useState } from "react";

import type { ApiKey, CloudflareAccount } from "../../bindings";
import { Button } from "../../components/ui/button";
import { accountCounts, accountsText, keyWarning, type KeyAccounts } from "../../lib/key-text";
import { shortDate } from "../../lib/time";
import { RenameKeyForm } from "./rename-key-form";

const tileColours = ["link", "purple", "teal", "warning", "success"] as const;
const shownAtFirst = 3;

function AccountRow({ account, index }: { account: CloudflareAccount; index: number }) {
  return (
    <li className="key-account">
      <span className="key-account-tile" data-colour={tileColours[index % tileColours.length]} aria-hidden="true">
        {account.name.charAt(0).toUpperCase()}
      </span>
      <span className="key-account-name">{account.name}</span>
      <span className="key-account-counts">{accountCounts(account)}</span>
    </li>
  );
}

type KeyCardProps = {
  apiKey: ApiKey;
  accounts: KeyAccounts;
  names: readonly string[];
  onReplace: (name: string) => void;
  onRemove: (name: string) => void;
};

export function KeyCard({ apiKey, accounts, names, onReplace, onRemove }: KeyCardProps) {
  const [renaming, setRenaming] = useState(false);
  const [expanded, setExpanded] = useState(false);
  const { name } = apiKey;
  const warning = keyWarning(apiKey);
  const more = accounts.shown.length - shownAtFirst;
  const listed = expanded ? accounts.shown : accounts.shown.slice(0, shownAtFirst);

  return (
    <section className="key-card" aria-label={name}>
      {renaming ? (
        <RenameKeyForm name={name} names={names} onDone={() => setRenaming(false)} />
      ) : (
        <header className="key-card-header">
          <div className="key-card-title">
            <h3 className="key-card-name">{name}</h3>
            <p className="key-card-line">
              Opens {accountsText(apiKey.accounts.length)} · added {shortDate(apiKey.added_at)} · in your keychain
            </p>
          </div>
          <div className="key-card-actions">
            <Button size="sm" variant="quiet" aria-label={`Rename ${name}`} onClick={() => setRenaming(true)}>
              Rename
            </Button>
            <Button size="sm" variant="quiet" aria-label={`Replace ${name}`} onClick={() => onReplace(name)}>
              Replace
            </Button>
            <Button size="sm" variant="quiet" aria-label={`Remove ${name}`} onClick={() => onRemove(name)}>
              Remove
            </Button>
          </div>
        </header>
      )}
      {warning && <p className="key-card-warning">{warning}</p>}
      {accounts.shown.length > 0 && (
        <ul className="key-accounts" aria-label={`Accounts ${name} opens`}>
          {listed.map((account, index) => (
            <AccountRow key={account.id} account={account} index={index} />
          ))}
        </ul>
      )}
      {more > 0 && (
        <Button
          size="sm"
          variant="link"
          className="key-card-toggle"
          aria-expanded={expanded}
          onClick={() => setExpanded(!expanded)}
        >
          {expanded ? "Show fewer accounts" : `Show ${more} more ${more === 1 ? "account" : "accounts"}`}
        </Button>
      )}
      {accounts.elsewhere > 0 && (
        <p className="key-card-note">Also opens {accountsText(accounts.elsewhere)} listed under another key.</p>
      )}
    </section>
  );
}
