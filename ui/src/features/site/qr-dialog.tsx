// The site's address as a QR code for a phone, with copy, open and saving the code as a PNG file.
import "./site.css";

import { useEffect, useRef } from "react";

import type { Site } from "../../bindings";
import { Button } from "../../components/ui/button";
import { DialogFrame } from "../../components/ui/dialog";
import { copyText, openUrl } from "../../lib/actions";
import type { HostedDialogProps } from "../../lib/dialog-route";
import { siteUrl } from "../../lib/site-text";
import { reportError } from "../../lib/toast";
import { encodeQr, paintQr, saveQrPng } from "./qr-code";
import { useHostedSite } from "./use-hosted-site";

const drawnSize = 220;

function QrCanvas({ url, canvasRef }: { url: string; canvasRef: React.RefObject<HTMLCanvasElement | null> }) {
  const pixels = Math.round(drawnSize * (window.devicePixelRatio || 1));
  useEffect(() => {
    const canvas = canvasRef.current;
    const context = canvas?.getContext("2d");
    const symbol = encodeQr(url);
    if (!canvas || !context || !symbol) return;
    paintQr(context, symbol, pixels);
    canvas.dataset.drawn = "true";
    return () => {
      delete canvas.dataset.drawn;
    };
  }, [canvasRef, url, pixels]);
  return (
    <canvas
      ref={canvasRef}
      width={pixels}
      height={pixels}
      style={{ width: drawnSize, height: drawnSize }}
      role="img"
      aria-label={`QR code for ${url}`}
    />
  );
}

export function QrDialog({ site, onOpenChange }: { site: Site; onOpenChange: (open: boolean) => void }) {
  const url = siteUrl(site) ?? "";
  const canvasRef = useRef<HTMLCanvasElement>(null);
  return (
    <DialogFrame
      open
      onOpenChange={onOpenChange}
      width={440}
      className="qr-dialog"
      title="Open on a phone"
      description={site.kind === "local" ? "The phone needs to be on the same Wi-Fi." : "Point the camera at the code."}
    >
      <div className="qr-body">
        <div className="qr-panel">
          <QrCanvas url={url} canvasRef={canvasRef} />
        </div>
        <p className="qr-url">{url}</p>
        <div className="qr-actions">
          <Button onClick={() => void copyText(url)}>Copy</Button>
          <Button onClick={() => void openUrl(url).catch(reportError)}>Open</Button>
          <Button onClick={() => void saveQrPng(canvasRef.current, url).catch(reportError)}>Save PNG</Button>
        </div>
      </div>
    </DialogFrame>
  );
}

/** The QR code as a dialog of its own, for the site of the descriptor. */
export function QrSiteDialog({ descriptor, onOpenChange }: HostedDialogProps<"qr">) {
  const site = useHostedSite(descriptor.id, onOpenChange);
  return site ? <QrDialog site={site} onOpenChange={onOpenChange} /> : null;
}
