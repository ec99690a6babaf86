// Small site records for tests.
import type { Site } from "../bindings";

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
