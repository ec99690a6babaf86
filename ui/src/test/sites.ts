// Small site and daemon records for tests.
import type { CloudflaredInfo, DaemonStatus, Site } from "../bindings";

export function makeSite(fields: Partial<Site> & Pick<Site, "id">): Site {
  return {
    kind: "local",
    address: fields.id,
    urls: [],
    target: "http://127.0.0.1:3000",
    status: "running",
    enabled: true,
    auto_start: true,
    started_by: { kind: "desktop" },
    requests: 0,
    ...fields,
  };
}

export const managedCloudflared: CloudflaredInfo = { source: "managed", version: "2025.1.0", below_minimum: false };

/** The daemon's status as a healthy daemon reports it, with the given changes. */
export function makeStatus(fields: Partial<DaemonStatus> = {}): DaemonStatus {
  return {
    protocol_version: 1,
    version: "1.0.0",
    pid: 42,
    started_at: "2024-06-15T12:00:00Z",
    socket: "/tmp/rulvo.sock",
    cloudflared: managedCloudflared,
    sites_running: 0,
    sites_stopped: 0,
    sites_failed: 0,
    clients: [],
    online: true,
    ...fields,
  };
}
