import { describe, expect, it } from "vitest";

import type { Result } from "../bindings";
import { errorCode, errorMessage, RpcError, unwrap } from "./rpc";

const failed = (error: unknown): Promise<Result<never, unknown>> => Promise.resolve({ status: "error", error });

describe("unwrap", () => {
  it("answers the data of a success", async () => {
    await expect(unwrap(Promise.resolve({ status: "ok", data: [1, 2] }))).resolves.toEqual([1, 2]);
  });

  it.each([
    {
      name: "a record with only code and message",
      error: { code: "not_found", message: "no site a" },
      tunnel: { code: "not_found", message: "no site a" },
    },
    {
      name: "a full record",
      error: { code: "token_revoked", message: "revoked", hint: "rulvo keys add", account: "work" },
      tunnel: { code: "token_revoked", message: "revoked", hint: "rulvo keys add", account: "work" },
    },
    {
      name: "a record with an extra key, which is dropped",
      error: { code: "usage", message: "bad", extra: 1 },
      tunnel: { code: "usage", message: "bad" },
    },
    {
      name: "the shell's argument error text",
      error: "missing field `id`",
      tunnel: { code: "internal", message: '"missing field `id`"' },
    },
    {
      name: "an unknown code",
      error: { code: "teapot", message: "short and stout" },
      tunnel: { code: "internal", message: '{"code":"teapot","message":"short and stout"}' },
    },
    {
      name: "a null hint",
      error: { code: "usage", message: "bad", hint: null },
      tunnel: { code: "internal", message: '{"code":"usage","message":"bad","hint":null}' },
    },
    {
      name: "a missing message",
      error: { code: "usage" },
      tunnel: { code: "internal", message: '{"code":"usage"}' },
    },
  ])("turns $name into an RpcError", async ({ error, tunnel }) => {
    const thrown: unknown = await unwrap(failed(error)).catch((e: unknown) => e);
    expect(thrown).toBeInstanceOf(RpcError);
    expect(thrown).toBeInstanceOf(Error);
    const rpc = thrown as RpcError;
    expect(rpc.name).toBe("RpcError");
    expect(rpc.tunnel).toStrictEqual(tunnel);
    expect(rpc.message).toBe(tunnel.message);
  });
});

describe("errorCode and errorMessage", () => {
  const rpc = new RpcError({
    code: "daemon_down",
    message: "rulvo daemon is not reachable: x",
    hint: "rulvo daemon start",
  });

  it.each([
    { name: "an RpcError", error: rpc, code: "daemon_down", message: "rulvo daemon is not reachable: x" },
    { name: "a standard error", error: new Error("page broke"), code: undefined, message: "page broke" },
    { name: "a plain text", error: "not allowed", code: undefined, message: "not allowed" },
    { name: "an object", error: { why: 1 }, code: undefined, message: '{"why":1}' },
  ])("read $name", ({ error, code, message }) => {
    expect(errorCode(error)).toBe(code);
    expect(errorMessage(error)).toBe(message);
  });
});
