// The sites in their groups, each row with its live state and controls.
import type { Site } from "../../bindings";
import { SiteActions } from "../../components/site-actions";
import { StatusDot } from "../../components/ui/status-dot";
import { groupSites, siteName, siteTone, statusLine } from "../../lib/site-text";
import { shortTarget } from "../../lib/target";
import { useNow } from "../../lib/use-now";
import { useDialogs } from "../../stores/dialogs";

function SiteRow({ site, now }: { site: Site; now: number }) {
  const openDialog = useDialogs((state) => state.openDialog);
  const tone = siteTone(site.status);
  const name = siteName(site);
  return (
    <li className="site-row">
      <StatusDot tone={tone} />
      <button type="button" className="site-row-open" onClick={() => openDialog({ kind: "detail", id: site.id })}>
        <span className="site-row-name" title={name}>
          {name}
        </span>
        <span className="site-row-status" data-tone={tone}>
          {statusLine(site, now)}
        </span>
      </button>
      <span className="site-row-target" title={site.target}>
        → {shortTarget(site.target)}
      </span>
      <SiteActions site={site} onShow={openDialog} />
    </li>
  );
}

export function SiteList({ sites }: { sites: readonly Site[] }) {
  // Start times in the status lines read relative to now.
  const now = useNow(60_000);
  return (
    <main className="site-list">
      {groupSites(sites).map((group) => (
        <section key={group.id} className="site-group" aria-labelledby={`group-${group.id}`}>
          <h2 id={`group-${group.id}`} className="site-group-heading">
            <span className="site-group-title">{group.title}</span>{" "}
            <span className="site-group-subtitle">{group.subtitle}</span>
          </h2>
          <ul className="site-rows">
            {group.sites.map((site) => (
              <SiteRow key={site.id} site={site} now={now} />
            ))}
          </ul>
        </section>
      ))}
    </main>
  );
}
