// Sites and settings for seeding the stand-in, shared by the journeys over the pages.

const hoursAgo = (hours) => new Date(Date.now() - hours * 3_600_000).toISOString();

/** Settings that name a cloudflared, so no banner asks for one and every kind of site can start. */
export const settingsWithCloudflared = {
  notify_on_down: false,
  use_system_cloudflared: false,
  cloudflared_path: "/opt/cloudflared/cloudflared",
  usage_counts: false,
  auto_install_updates: false,
};

/** One site record with everything the daemon sends; `fields` override the defaults. */
export function site(fields) {
  return {
    kind: "local",
    address: fields.id,
    urls: [],
    status: "stopped",
    enabled: false,
    auto_start: false,
    started_by: { kind: "desktop" },
    requests: 0,
    ...fields,
  };
}

/**
 * Sites of every kind, domain sites in two accounts, in several states; running ones point at `target` (an app that
 * answers), so the stand-in's checks keep them running.
 */
export function mixedSites(target) {
  const live = { status: "running", enabled: true, started_at: hoursAgo(2), target };
  return [
    site({
      id: "docs.acme.dev",
      kind: "domain",
      urls: ["https://docs.acme.dev"],
      target,
      account: { id: "acc-acme", name: "Acme" },
      key: "acme",
    }),
    site({ id: "myapp.local", urls: ["https://myapp.local", "http://myapp.local"], ...live }),
    site({ id: "blog.local", urls: ["https://blog.local", "http://blog.local"], target }),
    site({
      id: "quick-1",
      kind: "quick",
      address: "amber-brisk-cedar-delta.trycloudflare.com",
      urls: ["https://amber-brisk-cedar-delta.trycloudflare.com"],
      ...live,
    }),
    site({
      id: "api.studio.io",
      kind: "domain",
      urls: ["https://api.studio.io"],
      target: "http://127.0.0.1:9",
      account: { id: "acc-studio", name: "Beta Studio" },
      key: "studio",
      status: "failed",
      enabled: true,
      problem: { code: "internal", message: "The tunnel's credentials were revoked" },
    }),
    site({
      id: "shop.acme.dev",
      kind: "domain",
      urls: ["https://shop.acme.dev"],
      account: { id: "acc-acme", name: "Acme" },
      key: "acme",
      ...live,
    }),
  ];
}
