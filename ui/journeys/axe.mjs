// Accessibility checks in the real application, run on what is shown.
import assert from "node:assert/strict";

/**
 * Fails on any serious or critical axe-core violation in the open dialogs and menus (the page behind an open dialog is
 * hidden from assistive technology), naming each rule and element; `what` says which screen.
 */
export async function assertAccessible(j, what) {
  assert.deepEqual(await j.axe("[role=dialog], [role=alertdialog], [role=menu]"), [], what);
}
