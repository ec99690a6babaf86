// The controls in every site row of both windows: copy, open, the row's menu and the on/off switch.
import type { Site } from "../bindings";
import { useSiteActions } from "../api/mutations/site-actions";
import { copyText, openUrl } from "../lib/actions";
import type { SiteDialog } from "../lib/dialog-route";
import { siteName, siteUrl } from "../lib/site-text";
import { reportError } from "../lib/toast";
import { CopyIcon, MoreIcon, OpenIcon } from "./icons";
import { Button } from "./ui/button";
import { Menu, MenuContent, MenuItem, MenuSeparator, MenuTrigger } from "./ui/menu";
import { Switch } from "./ui/switch";

/** What a row asks its page to show: the main page opens the dialog, the popover a main-window route. */
export type ShowHandler = (request: SiteDialog) => void;

type SiteMenuProps = { site: Site; onShow: ShowHandler; trigger: { compact: boolean } };

export function SiteMenu({ site, onShow, trigger }: SiteMenuProps) {
  const { start, stop } = useSiteActions(site.id);
  const name = siteName(site);
  const restart = () => {
    // The site's scope makes the start wait for the stop.
    stop.mutate();
    start.mutate();
  };
  return (
    <Menu>
      <MenuTrigger asChild>
        <Button
          variant={trigger.compact ? "quiet" : "ghost"}
          size="icon"
          compact={trigger.compact}
          aria-label={`More for ${name}`}
        >
          <MoreIcon />
        </Button>
      </MenuTrigger>
      <MenuContent>
        <MenuItem onSelect={() => onShow({ kind: "detail", id: site.id })}>Show details</MenuItem>
        <MenuItem disabled={siteUrl(site) === undefined} onSelect={() => onShow({ kind: "qr", id: site.id })}>
          Show QR code
        </MenuItem>
        <MenuItem disabled={!site.enabled} onSelect={restart}>
          Restart
        </MenuItem>
        <MenuItem onSelect={() => onShow({ kind: "detail", id: site.id, edit: true })}>Edit…</MenuItem>
        <MenuSeparator />
        <MenuItem tone="danger" onSelect={() => onShow({ kind: "delete", id: site.id })}>
          Delete…
        </MenuItem>
      </MenuContent>
    </Menu>
  );
}

type SiteActionsProps = { site: Site; onShow: ShowHandler; compact?: boolean };

export function SiteActions({ site, onShow, compact = false }: SiteActionsProps) {
  const { start, stop } = useSiteActions(site.id);
  const name = siteName(site);
  const url = siteUrl(site);
  const variant = compact ? "quiet" : "ghost";
  return (
    <div className="site-actions" data-compact={compact ? "" : undefined}>
      <Button
        variant={variant}
        size="icon"
        compact={compact}
        aria-label={`Copy URL of ${name}`}
        disabled={url === undefined}
        onClick={() => {
          if (url !== undefined) void copyText(url);
        }}
      >
        <CopyIcon />
      </Button>
      <Button
        variant={variant}
        size="icon"
        compact={compact}
        aria-label={`Open ${name} in browser`}
        disabled={url === undefined}
        onClick={() => {
          if (url !== undefined) openUrl(url).catch(reportError);
        }}
      >
        <OpenIcon />
      </Button>
      <SiteMenu site={site} onShow={onShow} trigger={{ compact }} />
      <Switch
        size={compact ? "sm" : "default"}
        checked={site.enabled}
        label={`${name} on`}
        onCheckedChange={(on) => (on ? start.mutate() : stop.mutate())}
      />
    </div>
  );
}
