// Everything about one site: its state, address, target (editable in place), auto start and recent activity.
import "./site.css";

import { useState } from "react";

import { useSiteActions } from "../../api/mutations/site-actions";
import type { Site, SiteKind } from "../../bindings";
import { CopyIcon, QrIcon } from "../../components/icons";
import { Button } from "../../components/ui/button";
import { DialogFrame, FieldBox } from "../../components/ui/dialog";
import { Switch } from "../../components/ui/switch";
import { copyText } from "../../lib/actions";
import type { HostedDialogProps } from "../../lib/dialog-route";
import { kindLabel, siteName, siteTone, siteUrl, statusLabel } from "../../lib/site-text";
import { ActivityLog } from "./activity-log";
import { DeleteConfirm } from "./delete-dialog";
import { EditTargetForm } from "./edit-target-form";
import { QrDialog } from "./qr-dialog";
import { useHostedSite } from "./use-hosted-site";

const reach: Record<SiteKind, (site: Site) => string> = {
  local: () => "on your Wi-Fi",
  quick: () => "random public link",
  domain: (site) => site.account?.name ?? "Cloudflare",
};

function subtitle(site: Site): string {
  return `${kindLabel(site.kind)} · ${reach[site.kind](site)}`;
}

function StatusPill({ site }: { site: Site }) {
  return (
    <span className="status-pill" data-tone={siteTone(site.status)}>
      {statusLabel(site.status)}
    </span>
  );
}

export function SiteDetailDialog({ descriptor, onOpenChange }: HostedDialogProps<"detail">) {
  const site = useHostedSite(descriptor.id, onOpenChange);
  const [editing, setEditing] = useState(descriptor.edit === true);
  const [qrOpen, setQrOpen] = useState(false);
  const [confirmOpen, setConfirmOpen] = useState(false);
  // "Edit…" for the site already shown comes as a new descriptor for the same dialog.
  const [seen, setSeen] = useState(descriptor);
  if (seen !== descriptor) {
    setSeen(descriptor);
    if (descriptor.edit) setEditing(true);
  }
  const actions = useSiteActions(descriptor.id);
  if (!site) return null;

  const url = siteUrl(site);
  const name = siteName(site);
  return (
    <DialogFrame
      open
      onOpenChange={onOpenChange}
      className="detail-dialog"
      title={
        <span className="detail-title">
          <span className="detail-name" title={name}>
            {name}
          </span>
          <StatusPill site={site} />
        </span>
      }
      description={subtitle(site)}
      footer={
        <>
          <Button variant="danger" onClick={() => setConfirmOpen(true)}>
            Delete
          </Button>
          <span className="footer-spacer" />
          <Button disabled={editing} onClick={() => setEditing(true)}>
            Edit
          </Button>
          {site.enabled ? (
            <Button onClick={() => actions.stop.mutate()}>Stop</Button>
          ) : (
            <Button onClick={() => actions.start.mutate()}>Start</Button>
          )}
          <Button variant="primary" onClick={() => onOpenChange(false)}>
            Done
          </Button>
        </>
      }
    >
      <FieldBox className="detail-rows">
        <div className="detail-row">
          <span className="detail-label">Address</span>
          <div className="detail-content">
            <span className="detail-value detail-mono" title={url}>
              {url ?? "Waiting for an address…"}
            </span>
            <Button
              variant="ghost"
              size="icon"
              aria-label="Copy address"
              disabled={!url}
              onClick={() => url && void copyText(url)}
            >
              <CopyIcon />
            </Button>
            <Button
              variant="ghost"
              size="icon"
              aria-label="Show QR code"
              disabled={!url}
              onClick={() => setQrOpen(true)}
            >
              <QrIcon />
            </Button>
          </div>
        </div>
        <div className="detail-row">
          <span className="detail-label">Target server</span>
          <div className="detail-content">
            {editing ? (
              <EditTargetForm site={site} onDone={() => setEditing(false)} />
            ) : (
              <span className="detail-value detail-mono" title={site.target}>
                {site.target}
              </span>
            )}
          </div>
        </div>
        <div className="detail-row">
          <span className="detail-label">Auto start</span>
          <div className="detail-content">
            <span className="detail-value">Starts when you log in</span>
            <Switch
              label="Auto start"
              checked={site.auto_start}
              onCheckedChange={(on) => actions.update.mutate({ auto_start: on })}
            />
          </div>
        </div>
      </FieldBox>
      <ActivityLog siteId={site.id} />
      {qrOpen && (
        <QrDialog
          site={site}
          onOpenChange={(open) => {
            if (!open) setQrOpen(false);
          }}
        />
      )}
      {confirmOpen && (
        <DeleteConfirm site={site} onCancel={() => setConfirmOpen(false)} onDeleting={() => onOpenChange(false)} />
      )}
    </DialogFrame>
  );
}
