// Turning a command's failure into something to show: the accepted error record, RpcError, unwrap and the two rules.
import { z } from "zod";

import type { Result } from "../bindings";

export const errorCodes = [
  "usage",
  "not_found",
  "already_exists",
  "daemon_down",
  "token_revoked",
  "missing_permission",
  "no_account",
  "conflict",
  "cloudflared_missing",
  "cloudflared",
  "rate_limited",
  "origin_unreachable",
  "network",
  "cloudflare_api",
  "internal",
] as const;

// Unknown keys are dropped; a null hint or account does not pass.
const tunnelErrorSchema = z.object({
  code: z.enum(errorCodes),
  message: z.string(),
  hint: z.string().optional(),
  account: z.string().optional(),
});

export type AcceptedError = z.infer<typeof tunnelErrorSchema>;

export class RpcError extends Error {
  override name = "RpcError";
  readonly tunnel: AcceptedError;

  constructor(tunnel: AcceptedError) {
    super(tunnel.message);
    this.tunnel = tunnel;
  }
}

// undefined and functions have no JSON text.
const stringify: (value: unknown) => string | undefined = JSON.stringify;

function jsonText(value: unknown): string {
  try {
    return stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

/** The data of a typed result, or an RpcError for its failure. */
export async function unwrap<T>(pending: Promise<Result<T, unknown>>): Promise<T> {
  const result = await pending;
  if (result.status === "ok") return result.data;
  const accepted = tunnelErrorSchema.safeParse(result.error);
  if (accepted.success) throw new RpcError(accepted.data);
  throw new RpcError({ code: "internal", message: jsonText(result.error) });
}

export function errorCode(error: unknown): AcceptedError["code"] | undefined {
  return error instanceof RpcError ? error.tunnel.code : undefined;
}

/** The text to show for any failure; never the hint. */
export function errorMessage(error: unknown): string {
  if (error instanceof RpcError) return error.tunnel.message;
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : jsonText(error);
}
