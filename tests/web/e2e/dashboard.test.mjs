// The operator's round trip in a real headless Chromium (Debian's /usr/bin/chromium, driven by
// playwright-core; nothing is downloaded): log in, watch simulated PCs appear, start a rate and a
// package session, extend, end and read the amount, see an API refusal, log out.
//
//   npm ci && npm test                      starts the hub from ../../../build (or $ZENTAVO_BUILD_DIR)
//   ZENTAVO_WEB_URL=http://host:port npm test   uses a hub that is already running
//   ZENTAVO_E2E_SCREENSHOT=file.png npm test    also saves a phone-sized shot of the dashboard
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

import { PACKAGE, PASSWORD, SIMULATED_PCS, USER, startHub } from "./hub.mjs";

const CHROMIUM = process.env.ZENTAVO_CHROMIUM || "/usr/bin/chromium";
const FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync"];
const PHONE = { width: 390, height: 844 };

let hub;
let context;
let page;
let profile;
const pageErrors = [];

const card = (pcId) => page.locator(`#grid .card[data-pc-id="${pcId}"]`);
const cardText = async (pcId, selector) => (await card(pcId).locator(selector).textContent()).trim();

async function eventually(check, what, timeoutMs = 10000) {
    const deadline = Date.now() + timeoutMs;
    let last;
    for (;;) {
        try {
            return await check();
        } catch (error) {
            last = error;
        }
        if (Date.now() > deadline) throw new Error("timed out waiting for " + what + ": " + last.message);
        await new Promise((r) => setTimeout(r, 200));
    }
}

async function waitForStatus(pcId, status) {
    await eventually(async () => assert.equal(await cardText(pcId, ".pill"), status),
                     `PC ${pcId} to be ${status}`);
}

function seconds(countdown) {
    const parts = countdown.split(":").map(Number);
    return parts.reduce((total, part) => total * 60 + part, 0);
}

async function idlePcs() {
    return page.locator("#grid .card.status-idle").evaluateAll((cards) => cards.map((c) => Number(c.dataset.pcId)));
}

async function endSession(pcId) {
    await card(pcId).locator('[data-action="end"]').click();
    await page.locator("#end-dialog").waitFor({ state: "visible" });
    await page.locator('#end-dialog button[type="submit"]').click();
    await page.locator("#settled-dialog").waitFor({ state: "visible" });
    const amount = (await page.locator("#settled-amount").textContent()).trim();
    assert.equal((await page.locator("#settled-title").textContent()).trim(), "Amount to collect");
    await page.locator('#settled-dialog button[type="submit"]').click();
    await page.locator("#settled-dialog").waitFor({ state: "hidden" });
    await waitForStatus(pcId, "idle");
    return amount;
}

describe("web dashboard in headless Chromium", () => {
    let rateSessionPc;
    let packageSessionPc;
    let refusedPc;

    before(async () => {
        hub = await startHub();
        profile = fs.mkdtempSync(path.join(os.tmpdir(), "zentavo-chromium-"));
        context = await chromium.launchPersistentContext(profile, {
            executablePath: CHROMIUM,
            headless: true,
            args: FLAGS,
            viewport: PHONE,
            deviceScaleFactor: 2,
            isMobile: true,
            hasTouch: true,
            baseURL: hub.baseUrl,
        });
        page = context.pages()[0] || (await context.newPage());
        page.on("pageerror", (error) => pageErrors.push(error.message));
    });

    after(async () => {
        await context?.close();
        if (profile) fs.rmSync(profile, { recursive: true, force: true });
        await hub?.stop();
    });

    it("sends a browser without a session to the login page", async () => {
        await page.goto("/");
        await page.waitForURL("**/login");
        assert.equal(await page.title(), "ZentavoHQ · Sign in");
    });

    it("shows the hub's refusal of a wrong password", async () => {
        await page.fill("#user", USER);
        await page.fill("#password", PASSWORD + "-wrong");
        await page.click("#login-button");
        await page.locator("#login-error").waitFor({ state: "visible" });
        assert.equal((await page.locator("#login-error").textContent()).trim(), "invalid credentials");
        assert.match(page.url(), /\/login$/);
    });

    it("logs in and sees the simulated PCs appear", async () => {
        await page.fill("#password", PASSWORD);
        await page.click("#login-button");
        await page.waitForURL((url) => url.pathname === "/");
        const cookies = await context.cookies();
        const session = cookies.find((c) => c.name === "zentavo_session");
        assert.ok(session, "the session cookie is set");
        assert.equal(session.httpOnly, true);
        assert.equal(session.sameSite, "Lax");
        await eventually(async () => assert.ok((await idlePcs()).length >= Math.min(SIMULATED_PCS, 3)),
                         "three idle PCs", 20000);
        [rateSessionPc, packageSessionPc, refusedPc] = await idlePcs();
        assert.equal(await cardText(rateSessionPc, ".time"), "--:--");
        assert.match(await cardText(rateSessionPc, ".rate"), /^\S+ \d+\/hr$/);
    });

    it("starts a rate session", async () => {
        await card(rateSessionPc).locator('[data-action="start"]').click();
        await page.locator("#start-dialog").waitFor({ state: "visible" });
        await page.selectOption("#start-mode", "rate");
        await page.fill("#start-minutes", "45");
        await page.fill("#start-rate", "120");
        await page.click('#start-dialog button[type="submit"]');
        await page.locator("#start-dialog").waitFor({ state: "hidden" });
        await waitForStatus(rateSessionPc, "active");
        const left = seconds(await cardText(rateSessionPc, ".time"));
        assert.ok(left > 44 * 60 && left <= 45 * 60, "45 minutes counting down, got " + left);
        assert.match(await cardText(rateSessionPc, ".rate"), / 120\/hr$/);
    });

    it("starts a package session from the hub's package list", async () => {
        await card(packageSessionPc).locator('[data-action="start"]').click();
        await page.locator("#start-dialog").waitFor({ state: "visible" });
        await eventually(async () => assert.ok((await page.locator("#start-package option").count()) > 0),
                         "the package list");
        const option = page.locator("#start-package option", { hasText: PACKAGE.name });
        assert.match((await option.textContent()).trim(), new RegExp(`— ${PACKAGE.minutes} min · \\S+ ${PACKAGE.price_pkr}$`));
        await page.selectOption("#start-mode", "package");
        assert.equal(await page.locator("#start-minutes").isVisible(), false, "package minutes come from the package");
        await page.selectOption("#start-package", { label: (await option.textContent()).trim() });
        await page.click('#start-dialog button[type="submit"]');
        await page.locator("#start-dialog").waitFor({ state: "hidden" });
        await waitForStatus(packageSessionPc, "active");
        assert.match(await cardText(packageSessionPc, ".cost"), new RegExp(` ${PACKAGE.price_pkr}$`));
        const left = seconds(await cardText(packageSessionPc, ".time"));
        assert.ok(left > (PACKAGE.minutes - 1) * 60 && left <= PACKAGE.minutes * 60, "package time, got " + left);
    });

    it("extends the rate session", async () => {
        await card(rateSessionPc).locator('[data-action="extend"]').click();
        await page.locator("#extend-dialog").waitFor({ state: "visible" });
        await page.fill("#extend-minutes", "30");
        await page.click('#extend-dialog button[type="submit"]');
        await page.locator("#extend-dialog").waitFor({ state: "hidden" });
        await eventually(async () => {
            const left = seconds(await cardText(rateSessionPc, ".time"));
            assert.ok(left > 74 * 60 && left <= 75 * 60, "75 minutes left, got " + left);
        }, "the extension to show");
        if (process.env.ZENTAVO_E2E_SCREENSHOT) {
            await page.evaluate(() => window.scrollTo(0, 0));
            await page.screenshot({ path: process.env.ZENTAVO_E2E_SCREENSHOT });
        }
    });

    it("shows the hub's refusal when a PC already has a session", async () => {
        await card(refusedPc).locator('[data-action="start"]').click();
        await page.locator("#start-dialog").waitFor({ state: "visible" });
        // Someone else (the console, another phone) starts a session on the PC meanwhile.
        const other = await page.request.post(`/api/pc/${refusedPc}/action`,
                                              { data: { action: "start", minutes: 30, rate_pkr: 100 } });
        assert.equal(other.status(), 200);
        await page.click('#start-dialog button[type="submit"]');
        const error = page.locator("#start-dialog [data-error]");
        await error.waitFor({ state: "visible" });
        assert.equal((await error.textContent()).trim(), `PC ${refusedPc} already has an active session`);
        await page.click("#start-dialog [data-close]");
        await waitForStatus(refusedPc, "active");
    });

    it("ends the sessions and shows the amount to collect", async () => {
        const running = await cardText(rateSessionPc, ".cost");
        assert.equal(await endSession(rateSessionPc), running);
        assert.match(await endSession(packageSessionPc), new RegExp(`^\\S+ ${PACKAGE.price_pkr}$`));
        assert.match(await endSession(refusedPc), /^\S+ \d+$/);
    });

    it("logs out", async () => {
        await page.click("#logout");
        await page.waitForURL("**/login");
        const cookies = await context.cookies();
        assert.equal(cookies.find((c) => c.name === "zentavo_session" && c.value !== ""), undefined);
        await page.goto("/");
        await page.waitForURL("**/login");
    });

    it("ran the pages without a script error", () => {
        assert.deepEqual(pageErrors, []);
    });
});
