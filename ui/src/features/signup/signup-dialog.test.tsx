import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";

import { readSignedUp } from "../../lib/flags";
import { useToasts } from "../../lib/toast";
import { deferred, FakeBridge, reject } from "../../test/fake-bridge";
import { testQueryClient } from "../../test/query";
import { SignupDialog } from "./signup-dialog";
import { consentText } from "./signup-rules";

let fake: FakeBridge;
let queryClient: QueryClient;

beforeEach(() => {
  fake = new FakeBridge().install();
  queryClient = testQueryClient();
  useToasts.setState({ toasts: [] });
  localStorage.clear();
});

function open(withCallback = true) {
  const onClose = vi.fn();
  const onSignedUp = withCallback ? vi.fn() : undefined;
  render(
    <QueryClientProvider client={queryClient}>
      <SignupDialog onClose={onClose} onSignedUp={onSignedUp} />
    </QueryClientProvider>,
  );
  return { onClose, onSignedUp, user: userEvent.setup() };
}

const dialog = () => screen.getByRole("dialog", { name: "Stay in the loop" });
const form = () => screen.getByRole("form", { name: "Sign up for product updates" });
const name = () => within(form()).getByRole("textbox", { name: "Name" });
const email = () => within(form()).getByRole("textbox", { name: "Email" });
const toasts = () => useToasts.getState().toasts.map((t) => [t.tone, t.description]);

describe("signup", () => {
  it("shows the consent text and sends exactly it with the trimmed values", async () => {
    const answer = deferred();
    fake.answer("signup", answer.promise);
    const { user, onClose, onSignedUp } = open();
    expect(dialog()).toHaveAccessibleDescription(consentText);
    expect(form()).toHaveTextContent(
      "Kept apart from usage counts. To delete your sign-up, write to support@rulvo.invalid.",
    );
    expect(name()).toHaveAttribute("autocomplete", "name");
    expect(email()).toHaveAttribute("autocomplete", "email");
    expect(email()).toHaveAttribute("spellcheck", "false");
    await user.type(name(), "  Ada Lovelace ");
    await user.type(email(), " ada@example.com  ");
    await user.click(screen.getByRole("button", { name: "Sign up" }));
    expect(fake.callsOf("signup")).toEqual([
      { request: { name: "Ada Lovelace", email: "ada@example.com", consent_text: consentText } },
    ]);
    await waitFor(() => expect(screen.getByRole("button", { name: "Sign up" })).toBeDisabled());
    answer.resolve(null);
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(onSignedUp).toHaveBeenCalledTimes(1);
    expect(readSignedUp()).toBe(true);
    expect(toasts()).toEqual([["success", "Thanks. Rulvo news will come to your inbox."]]);
  });

  it("validates on submit, then on every change, and sends nothing while invalid", async () => {
    const { user } = open();
    await user.type(email(), "ada@example");
    expect(screen.queryByRole("alert")).toBeNull();
    await user.click(screen.getByRole("button", { name: "Sign up" }));
    const alerts = () => screen.queryAllByRole("alert").map((a) => a.textContent);
    expect(alerts()).toEqual(["Enter your name", "Enter a valid email address"]);
    expect(name()).toHaveAttribute("aria-invalid", "true");
    await user.type(email(), ".com");
    expect(alerts()).toEqual(["Enter your name"]);
    expect(email()).not.toHaveAttribute("aria-invalid");
    expect(fake.commands()).not.toContain("signup");
  });

  it("a failure is reported, and the dialog stays with the values and the flag off", async () => {
    fake.answer("signup", reject({ code: "network", message: "No connection" }));
    const { user, onClose } = open(false);
    await user.type(name(), "Ada");
    await user.type(email(), "ada@example.com");
    await user.click(screen.getByRole("button", { name: "Sign up" }));
    await waitFor(() => expect(toasts()).toEqual([["error", "No connection"]]));
    expect(onClose).not.toHaveBeenCalled();
    expect(name()).toHaveValue("Ada");
    expect(email()).toHaveValue("ada@example.com");
    expect(readSignedUp()).toBe(false);
  });

  it("Not now closes and sends nothing", async () => {
    const { user, onClose } = open();
    await user.click(screen.getByRole("button", { name: "Not now" }));
    expect(onClose).toHaveBeenCalled();
    expect(fake.commands()).not.toContain("signup");
  });

  it("its submit does not reach an enclosing form", async () => {
    fake.answer("signup", null);
    const outer = vi.fn((e: { preventDefault(): void }) => e.preventDefault());
    const onClose = vi.fn();
    render(
      <QueryClientProvider client={queryClient}>
        <form onSubmit={outer}>
          <SignupDialog onClose={onClose} />
        </form>
      </QueryClientProvider>,
    );
    const user = userEvent.setup();
    await user.type(name(), "Ada");
    await user.type(email(), "ada@example.com");
    await user.click(screen.getByRole("button", { name: "Sign up" }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(outer).not.toHaveBeenCalled();
  });
});
