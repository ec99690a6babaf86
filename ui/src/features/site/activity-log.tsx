// The site's recent activity: the cached lines in the daemon's order, kept current while the dialog is open.
import { useState } from "react";

import { logLineKey } from "../../api/logs";
import { ChevronDownIcon } from "../../components/icons";
import { clockTime } from "../../lib/time";
import { useSiteLog } from "./use-site-log";

export function ActivityLog({ siteId }: { siteId: string }) {
  const lines = useSiteLog(siteId);
  const [expanded, setExpanded] = useState(true);
  return (
    <section className="activity">
      <button
        type="button"
        className="activity-toggle"
        aria-expanded={expanded}
        aria-controls="activity-log"
        onClick={() => setExpanded(!expanded)}
      >
        <span className="activity-chevron" data-expanded={expanded ? "" : undefined}>
          <ChevronDownIcon size={14} />
        </span>
        Activity
      </button>
      {expanded && (
        // Focusable so that the keyboard can scroll it.
        <div id="activity-log" role="log" aria-label="Activity" className="activity-log" tabIndex={0}>
          {lines.length === 0 ? (
            <p className="activity-empty">Nothing yet.</p>
          ) : (
            lines.map((line) => (
              <p
                key={logLineKey(line)}
                className="activity-line"
                data-tone={line.level === "warn" || line.level === "error" ? "warn" : undefined}
              >
                {clockTime(line.at)} {line.message}
              </p>
            ))
          )}
        </div>
      )}
    </section>
  );
}
