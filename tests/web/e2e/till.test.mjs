// A whole shift at the counter on a phone, in headless Chromium against the console with three
// simulated PCs: open the shift, start a package session, end it taking the payment, end another
// and pay it later from the till's unpaid list, ask before a second extension, and close the shift
// with the cash counted. The rows are checked through the API.
//
//   ZENTAVO_E2E_SHOTS=folder tests/web/e2e/run.sh till.test.mjs   also saves web-till-*.png there
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

import { PACKAGE, PASSWORD, USER, startHub } from "./hub.mjs";
import { layoutFaults } from "./layout.mjs";

const CHROMIUM = process.env.ZENTAVO_CHROMIUM || "/usr/bin/chromium";
const FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync"];
const PHONE = { width: 390, height: 844 };
const SHOTS = process.env.ZENTAVO_E2E_SHOTS;

let hub;
let context;
let page;
let profile;
const pageErrors = [];

const card = (pcId) => page.locator(`#grid .card[data-pc-id="${pcId}"]`);
const cardText = async (pcId, selector) => (await card(pcId).locator(selector).textContent()).trim();
const apiGet = async (route) => (await page.request.get(route)).json();

async function shot(name) {
    if (SHOTS) await page.screenshot({ path: path.join(SHOTS, name), scale: "css" });
}

async function eventually(check, what, timeoutMs = 10000) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
        try {
            return await check();
        } catch (error) {
            if (Date.now() > deadline) throw new Error("timed out waiting for " + what + ": " + error.message);
        }
        await new Promise((r) => setTimeout(r, 200));
    }
}

async function waitForStatus(pcId, status) {
    await eventually(async () => assert.equal(await cardText(pcId, ".pill"), status), `PC ${pcId} to be ${status}`);
}

async function startPackage(pcId) {
    await card(pcId).locator('[data-action="start"]').tap();
    await page.locator("#start-dialog").waitFor({ state: "visible" });
    await page.selectOption("#start-mode", "package");
    await page.tap('#start-dialog button[type="submit"]');
    await page.locator("#start-dialog").waitFor({ state: "hidden" });
    await waitForStatus(pcId, "active");
}

async function openTill() {
    await page.tap("#till-button");
    await page.locator("#till-dialog").waitFor({ state: "visible" });
}

async function closeTill() {
    await page.tap('#till-dialog button[type="submit"]');
    await page.locator("#till-dialog").waitFor({ state: "hidden" });
}

describe("a shift at the counter on the phone", () => {
    let paidPc;
    let laterPc;

    before(async () => {
        hub = await startHub({ pcs: 3 });
        profile = fs.mkdtempSync(path.join(os.tmpdir(), "zentavo-chromium-"));
        context = await chromium.launchPersistentContext(profile, {
            executablePath: CHROMIUM, headless: true, args: FLAGS, viewport: PHONE,
            deviceScaleFactor: 3, isMobile: true, hasTouch: true, baseURL: hub.baseUrl,
        });
        page = context.pages()[0] || (await context.newPage());
        page.on("pageerror", (error) => pageErrors.push(error.message));
        await page.goto("/login");
        await page.fill("#user", USER);
        await page.fill("#password", PASSWORD);
        await page.tap("#login-button");
        await page.waitForURL((url) => url.pathname === "/");
        await eventually(async () => assert.equal(await page.locator("#grid .card.status-idle").count(), 3),
                         "three idle PCs", 20000);
        [paidPc, laterPc] = await page.locator("#grid .card.status-idle")
            .evaluateAll((cards) => cards.map((c) => Number(c.dataset.pcId)));
    });

    after(async () => {
        await context?.close();
        if (profile) fs.rmSync(profile, { recursive: true, force: true });
        await hub?.stop();
        assert.deepEqual(pageErrors, [], "no script errors on the page");
    });

    it("opens a shift with the operator's name and float", async () => {
        assert.equal((await page.locator("#till-state").textContent()).trim(), "closed");
        await openTill();
        await page.locator("#till-none").waitFor({ state: "visible" });
        await page.fill("#till-operator", "Sana");
        await page.fill("#till-float", "500");
        await page.tap("#till-open");
        await page.locator("#till-shift").waitFor({ state: "visible" });
        assert.match(await page.locator("#till-who").textContent(), /· Sana$/);
        const shift = (await apiGet("/api/till")).shift;
        assert.equal(shift.operator_name, "Sana");
        assert.equal(shift.float_pkr, 500);
        await closeTill();
        assert.equal((await page.locator("#till-state").textContent()).trim(), "", "no longer closed");
    });

    it("shows the floor with the finder and the state menu on one line", async () => {
        const tools = await page.locator("#tools").boundingBox();
        assert.ok(tools.height <= 64, "the tools take " + tools.height + " px");
        assert.deepEqual(await layoutFaults(page, "body"), []);
        await shot("web-till-floor.png");
    });

    it("ends a session taking its payment, the amount prefilled with what it owes", async () => {
        await startPackage(paidPc);
        await card(paidPc).locator('[data-action="end"]').tap();
        await page.locator("#end-dialog").waitFor({ state: "visible" });
        assert.equal(await page.inputValue("#end-amount"), String(PACKAGE.price_pkr));
        assert.equal(await page.locator("#end-reason").isVisible(), false, "no reason asked for the bill itself");
        await page.fill("#end-amount", "200");
        assert.equal(await page.locator("#end-reason").isVisible(), true, "a different amount asks why");
        await page.fill("#end-amount", String(PACKAGE.price_pkr));
        assert.deepEqual(await layoutFaults(page, "#end-dialog"), []);
        await shot("web-till-end.png");
        await page.tap('#end-dialog button[type="submit"]');
        await page.locator("#settled-dialog").waitFor({ state: "visible" });
        assert.equal((await page.locator("#settled-title").textContent()).trim(), "Paid");
        await page.tap('#settled-dialog button[type="submit"]');
        await waitForStatus(paidPc, "idle");
        const shift = (await apiGet("/api/till")).shift;
        assert.equal(shift.cash_taken_pkr, PACKAGE.price_pkr);
        assert.deepEqual(await apiGet("/api/till/unpaid"), []);
    });

    it("asks before a second extension so soon after another, and extends when told to", async () => {
        await startPackage(laterPc);
        for (const round of [1, 2]) {
            await card(laterPc).locator('[data-action="extend"]').tap();
            await page.locator("#extend-dialog").waitFor({ state: "visible" });
            await page.tap('#extend-dialog [data-minutes="15"]');
            await eventually(async () => assert.match(await page.locator("#extend-preview").textContent(),
                                                      /^Ends at \d\d:\d\d · \S+ \d+ more$/), "the price");
            await page.tap('#extend-dialog button[type="submit"]');
            if (round === 1) await page.locator("#extend-dialog").waitFor({ state: "hidden" });
        }
        const question = page.locator("#extend-dialog [data-error]");
        await question.waitFor({ state: "visible" });
        assert.match(await question.textContent(), new RegExp(`was extended \\d+ s ago by ${USER}\\. Extend again\\?$`));
        assert.equal((await page.locator('#extend-dialog button[type="submit"]').textContent()).trim(), "Extend anyway");
        await page.tap('#extend-dialog button[type="submit"]');
        await page.locator("#extend-dialog").waitFor({ state: "hidden" });
    });

    it("ends another session unpaid and takes its payment later from the till", async () => {
        await card(laterPc).locator('[data-action="end"]').tap();
        await page.locator("#end-dialog").waitFor({ state: "visible" });
        await page.tap("#end-later");
        await page.locator("#settled-dialog").waitFor({ state: "visible" });
        assert.equal((await page.locator("#settled-title").textContent()).trim(), "Amount to collect");
        assert.match(await page.locator("#settled-details").textContent(),
                     new RegExp(`^Bill \\S+ ${PACKAGE.price_pkr} \\(package \\S+ ${PACKAGE.price_pkr}\\)$`),
                     "ended within the package: its price, whatever its extensions");
        assert.match(await page.locator("#settled-paid").textContent(), /Left unpaid/);
        await page.tap('#settled-dialog button[type="submit"]');
        const [owing] = await apiGet("/api/till/unpaid");
        assert.ok(owing && owing.pc_id === laterPc, "the session waits in the unpaid list");
        await eventually(async () => assert.equal(await page.locator("#till-unpaid-count").textContent(), "1"),
                         "the till button's count");

        await openTill();
        const row = page.locator(`#till-unpaid .unpaid-row[data-session-id="${owing.session_id}"]`);
        await row.waitFor({ state: "visible" });
        assert.match(await row.locator(".unpaid-owed").textContent(), new RegExp(` ${owing.owed_pkr}$`));
        await shot("web-till-view.png");
        assert.deepEqual(await layoutFaults(page, "#till-dialog"), []);
        await row.locator('[data-unpaid="settle"]').tap();
        await page.locator("#pay-dialog").waitFor({ state: "visible" });
        assert.equal(await page.inputValue("#pay-amount"), String(owing.owed_pkr));
        await page.tap('#pay-dialog button[type="submit"]');
        await page.locator("#pay-dialog").waitFor({ state: "hidden" });
        await row.waitFor({ state: "detached" });
        assert.deepEqual(await apiGet("/api/till/unpaid"), []);
        const shift = (await apiGet("/api/till")).shift;
        assert.equal(shift.cash_taken_pkr, PACKAGE.price_pkr + owing.owed_pkr);
    });

    it("closes the shift with the cash counted, showing what was expected and the difference", async () => {
        const { shift } = await apiGet("/api/till");
        await page.fill("#till-counted", String(shift.expected_cash_pkr - 10));
        assert.match(await page.locator("#till-difference").textContent(),
                     new RegExp(`^Expected \\S+ ${shift.expected_cash_pkr} · difference \\S+ 10 short$`));
        await page.fill("#till-note", "ten short");
        await shot("web-till-close.png");
        await page.tap("#till-close");
        await page.locator("#till-closed").waitFor({ state: "visible" });
        assert.match(await page.locator("#till-closed-figures").textContent(), /Difference\S+ 10 short/);
        await shot("web-till-closed.png");
        await closeTill();
        assert.equal((await apiGet("/api/till")).shift, null);
        assert.equal((await page.locator("#till-state").textContent()).trim(), "closed");
    });
});
