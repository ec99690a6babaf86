import { describe, expect, it } from "vitest";

import { dialogRoute } from "./dialog-route";

describe("dialog routes", () => {
  it.each([
    [{ kind: "qr", id: "a&b=c d" }, "/?dialog=qr&id=a%26b%3Dc+d"],
    [{ kind: "delete", id: "x.local", edit: true }, "/?dialog=delete&id=x.local"],
    [{ kind: "detail", id: "x.local", edit: false }, "/?dialog=detail&id=x.local"],
    [{ kind: "detail", id: "x.local", edit: true }, "/?dialog=detail&id=x.local&edit=true"],
  ] as const)("the route of %o is %s", (request, route) => {
    expect(dialogRoute(request)).toBe(route);
  });
});
