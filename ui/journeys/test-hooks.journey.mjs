// The test build's own hooks that other journeys lean on: the native file dialogs answer what the journey tells them
// (a path, or a cancel), and the edition the application reports is the one the journey names.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { journey } from "./harness.mjs";

test("the file dialogs answer the journey's path or cancel, and the edition is the one named", async () => {
  await journey("test-hooks", { env: { RULVO_TEST_EDITION: "app_store" } }, async (j) => {
    assert.deepEqual(await j.invoke("app_edition"), { ok: true, value: "app_store" });

    // Before any answer a dialog is cancelled rather than left waiting for a user.
    const save = { options: { title: "Save QR code", defaultPath: "qr.png" } };
    assert.deepEqual(await j.invoke("plugin:dialog|save", save), { ok: true, value: null });

    // A save answered with a path: the page may then write that file, as saving a QR code does.
    const png = join(j.home, "QR code.png");
    j.answerFileDialog(png);
    assert.deepEqual(await j.invoke("plugin:dialog|save", save), { ok: true, value: png });
    const bytes = [137, 80, 78, 71];
    assert.deepEqual(await j.invoke("plugin:fs|write_file", { path: png, data: bytes }), { ok: true, value: null });
    assert.deepEqual([...readFileSync(png)], bytes);

    // An open dialog, as "Choose a file…" asks for a binary; then a cancel.
    j.answerFileDialog("/opt/tools/cloudflared");
    const open = { options: { title: "Choose cloudflared", directory: false, multiple: false } };
    assert.deepEqual(await j.invoke("plugin:dialog|open", open), { ok: true, value: "/opt/tools/cloudflared" });
    j.answerFileDialog(null);
    assert.deepEqual(await j.invoke("plugin:dialog|open", open), { ok: true, value: null });
    await j.shot("after-dialogs");
  });
});
