// The window's toast stack: plain toasts close on their own, error toasts stay and are logged.
import { create } from "zustand";

import { logError } from "./logging";
import { errorMessage } from "./rpc";

export type ToastTone = "neutral" | "success" | "error";
export type Toast = { id: number; description: string; tone: ToastTone };

type ToastState = { toasts: Toast[] };

export const useToasts = create<ToastState>(() => ({ toasts: [] }));

let nextId = 1;

function push(description: string, tone: ToastTone): void {
  const id = nextId++;
  useToasts.setState((state) => ({ toasts: [...state.toasts, { id, description, tone }] }));
}

export function toast(description: string, tone?: "success"): void {
  push(description, tone ?? "neutral");
}

export function toastError(description: string): void {
  push(description, "error");
  logError(description);
}

/** The failure path of almost every action: an error toast with the failure's message. */
export function reportError(error: unknown): void {
  toastError(errorMessage(error));
}

export function dismissToast(id: number): void {
  useToasts.setState((state) => ({ toasts: state.toasts.filter((t) => t.id !== id) }));
}
