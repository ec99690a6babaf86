import { MutationObserver, QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { act, render, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";

import type { Site } from "../../bindings";
import { readSignupPrompted, setSignupPrompted } from "../../lib/flags";
import { useDialogs } from "../../stores/dialogs";
import { deferred, FakeBridge } from "../../test/fake-bridge";
import { testQueryClient } from "../../test/query";
import { makeSite } from "../../test/sites";
import { type PromptState, promptArmed, promptNow, SignupPrompt } from "./signup-prompt";

let fake: FakeBridge;
let queryClient: QueryClient;

beforeEach(() => {
  fake = new FakeBridge().install();
  queryClient = testQueryClient();
  useDialogs.setState({ dialog: null });
  localStorage.clear();
});

const state = (fields: Partial<PromptState>): PromptState => ({
  sitesLoaded: true,
  siteCount: 0,
  welcome: false,
  dialogOpen: false,
  creating: false,
  ...fields,
});

describe("arming", () => {
  it.each([
    [{ sitesLoaded: false, welcome: true, siteCount: 2 }, false, false],
    [{ welcome: false, siteCount: 0 }, false, false],
    [{ welcome: true, siteCount: 0 }, true, true],
    [{ welcome: false, siteCount: 1 }, true, true],
    [{ welcome: true, dialogOpen: true }, true, false],
    [{ siteCount: 3, creating: true }, true, false],
  ])("%j: armed %s, prompts %s", (fields, armed, now) => {
    expect(promptArmed(state(fields))).toBe(armed);
    expect(promptNow(state(fields))).toBe(now);
  });
});

function mount(sites: Site[] | Promise<Site[]>, welcome = false) {
  fake.answer("sites", sites);
  return render(
    <QueryClientProvider client={queryClient}>
      <SignupPrompt welcome={welcome} />
    </QueryClientProvider>,
  );
}

const dialog = () => useDialogs.getState().dialog;

describe("the prompt", () => {
  it("comes once the sites load, setting the flag first; never again", async () => {
    const sites = deferred<Site[]>();
    const view = mount(sites.promise);
    await act(() => Promise.resolve());
    expect(dialog()).toBeNull();
    await act(async () => {
      sites.resolve([makeSite({ id: "a.local" })]);
      await sites.promise;
    });
    await waitFor(() => expect(dialog()).not.toBeNull());
    expect(dialog()).toEqual({ kind: "signup" });
    expect(readSignupPrompted()).toBe(true);

    act(() => useDialogs.getState().closeDialog());
    view.unmount();
    queryClient = testQueryClient();
    mount([makeSite({ id: "a.local" })]);
    await act(() => new Promise((done) => setTimeout(done, 20)));
    expect(dialog()).toBeNull();
  });

  it("never comes while first-run setup shows, nor once prompted", async () => {
    mount([]);
    await act(() => new Promise((done) => setTimeout(done, 20)));
    expect(dialog()).toBeNull();
    expect(readSignupPrompted()).toBe(false);

    setSignupPrompted();
    mount([], true);
    await act(() => new Promise((done) => setTimeout(done, 20)));
    expect(dialog()).toBeNull();
  });

  it("waits for an open dialog to close", async () => {
    useDialogs.setState({ dialog: { kind: "settings" } });
    mount([], true);
    await act(() => new Promise((done) => setTimeout(done, 20)));
    expect(dialog()).toEqual({ kind: "settings" });
    act(() => useDialogs.getState().closeDialog());
    await waitFor(() => expect(dialog()).not.toBeNull());
    expect(dialog()).toEqual({ kind: "signup" });
  });

  it("waits for a pending creation, and lets a failed one bring its form back first", async () => {
    const created = deferred<Site>();
    const creation = new MutationObserver(queryClient, {
      mutationKey: ["site", "create"],
      mutationFn: () => created.promise,
      // As the create mutation does: the form comes back when no dialog has the window.
      onError: () => {
        if (useDialogs.getState().dialog === null) useDialogs.getState().openDialog({ kind: "create", type: "local" });
      },
    });
    void creation.mutate().catch(() => undefined);
    mount([], true);
    await act(() => new Promise((done) => setTimeout(done, 20)));
    expect(dialog()).toBeNull();
    await act(async () => {
      created.reject(new Error("taken"));
      await new Promise((done) => setTimeout(done, 20));
    });
    expect(dialog()).toEqual({ kind: "create", type: "local" });
    expect(readSignupPrompted()).toBe(false);
    act(() => useDialogs.getState().closeDialog());
    await waitFor(() => expect(dialog()).not.toBeNull());
    expect(dialog()).toEqual({ kind: "signup" });
  });
});
