// The signup in the real application: offered once on its own after the site list loads, validated, and sent with
// the consent text the dialog showed, character for character.
import assert from "node:assert/strict";
import { test } from "node:test";

import { assertAccessible } from "./axe.mjs";
import { journey } from "./harness.mjs";
import { settingsWithCloudflared, site } from "./sites.mjs";

const consent =
  "Get product updates and help from Quellmarsh. Optional. We email you only about Rulvo and you can unsubscribe anytime.";

test("the prompt offers the signup once; the request carries the consent text shown", async () => {
  const seed = { sites: [site({ id: "blog.local", target: "http://127.0.0.1:9" })], settings: settingsWithCloudflared };
  await journey("signup", { seed, signupPrompt: true }, async (j) => {
    // A person with sites is offered the signup as soon as the list has loaded.
    const dialog = await j.find("dialog", "Stay in the loop", 20_000);
    const shown = await j.driver.executeScript(
      "return document.getElementById(arguments[0].getAttribute('aria-describedby')).textContent",
      dialog,
    );
    assert.equal(shown, consent);
    await j.waitForText("Kept apart from usage counts. To delete your sign-up, write to support@rulvo.invalid.");
    assert.equal(await j.driver.executeScript("return localStorage.getItem('rulvo.signup-prompted')"), '{"on":true}');
    await j.shot("prompted");
    await assertAccessible(j, "the signup dialog");

    // Nothing is sent while the fields break their rules.
    await j.click("button", "Sign up");
    await j.waitForText("Enter your name");
    await j.waitForText("Enter a valid email address");
    const email = await j.find("textbox", "Email");
    await email.sendKeys("ada@example.c");
    await (await j.find("textbox", "Name")).sendKeys("  Ada Lovelace ");
    await j.waitForNoText("Enter your name");
    await j.waitForText("Enter a valid email address");
    await j.shot("invalid");
    await assertAccessible(j, "the signup dialog");
    const signups = async () => (await j.control("test_calls")).filter((c) => c.method === "rulvo_signup");
    assert.deepEqual(await signups(), []);

    await email.sendKeys("om ");
    await j.waitForNoText("Enter a valid email address");
    await j.click("button", "Sign up");
    await j.gone("dialog", "Stay in the loop");
    await j.waitForText("Thanks. Rulvo news will come to your inbox.");
    await j.shot("signed-up");
    const [call] = await signups();
    assert.deepEqual(JSON.parse(JSON.stringify(call.params)), [
      { name: "Ada Lovelace", email: "ada@example.com", consent_text: consent },
    ]);
    assert.equal(await j.driver.executeScript("return localStorage.getItem('rulvo.signed-up')"), '{"on":true}');

    // Never again on this computer.
    await j.driver.navigate().refresh();
    await j.find("button", "API keys");
    await j.waitForText("blog.local");
    await new Promise((done) => setTimeout(done, 1500));
    assert.deepEqual(await j.all("dialog"), []);
    await j.shot("not-again");
  });
});

test("the settings row opens the signup over the settings and shows the signed-up state", async () => {
  const seed = { sites: [site({ id: "blog.local", target: "http://127.0.0.1:9" })], settings: settingsWithCloudflared };
  await journey("signup-from-settings", { seed }, async (j) => {
    await j.click("button", "Settings");
    await j.find("dialog", "Settings");
    await j.click("button", "Sign up");
    const signup = await j.find("dialog", "Stay in the loop");
    // The signup lies over the settings: what shows at its centre is its own.
    const onTop = await j.driver.executeScript(
      `const box = arguments[0].getBoundingClientRect();
       return arguments[0].contains(document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2));`,
      signup,
    );
    assert.equal(onTop, true, "the signup dialog is covered");
    await (await j.find("textbox", "Name")).sendKeys("Ada");
    await (await j.find("textbox", "Email")).sendKeys("ada@example.com");
    await j.shot("over-settings");
    await j.click("button", "Sign up");
    await j.gone("dialog", "Stay in the loop");
    await j.find("dialog", "Settings");
    await j.find("button", "Use another email");
    await j.shot("signed-up");
    const calls = (await j.control("test_calls")).filter((c) => c.method === "rulvo_signup");
    assert.deepEqual(JSON.parse(JSON.stringify(calls.map((c) => c.params))), [
      [{ name: "Ada", email: "ada@example.com", consent_text: consent }],
    ]);
  });
});
