// A whole shift at the counter on a phone, in headless Chromium against the console with three
// simulated PCs: open the shift, start a package session, end it taking the payment, end another
// and pay it later from the till's unpaid list, ask before a second extension, end one taking part
// of the bill and pay the rest from the till, let part of another bill go as a discount, pay money
// out of the drawer, and close the shift with the cash counted. The rows are checked through the
// API.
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

async function unpaidOf(pcId) {
    const owing = (await apiGet("/api/till/unpaid")).find((session) => session.pc_id === pcId);
    assert.ok(owing, `PC ${pcId} waits in the unpaid list`);
    return owing;
}

const unpaidRowOf = (session) => page.locator(`#till-unpaid .unpaid-row[data-session-id="${session.session_id}"]`);

async function closeTill() {
    await page.tap('#till-dialog button[type="submit"]');
    await page.locator("#till-dialog").waitFor({ state: "hidden" });
}

describe("a shift at the counter on the phone", () => {
    let paidPc;
    let laterPc;
    let cashIn = 0; // the cash the shift took, as the page was told to take it
    const PAID_OUT = 100;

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
        await page.fill("#end-amount", "300");
        assert.equal(await page.locator("#end-reason").isVisible(), true, "more than the bill asks why");
        assert.equal(await page.locator("#end-reason").evaluate((input) => input.required), true);
        assert.equal(await page.locator("#end-part").isVisible(), false, "nothing is left owed");
        await page.fill("#end-amount", String(PACKAGE.price_pkr));
        assert.deepEqual(await layoutFaults(page, "#end-dialog"), []);
        await shot("web-till-end.png");
        await page.tap('#end-dialog button[type="submit"]');
        await page.locator("#settled-dialog").waitFor({ state: "visible" });
        assert.equal((await page.locator("#settled-title").textContent()).trim(), "Paid");
        await page.tap('#settled-dialog button[type="submit"]');
        await waitForStatus(paidPc, "idle");
        cashIn += PACKAGE.price_pkr;
        const shift = (await apiGet("/api/till")).shift;
        assert.equal(shift.cash_taken_pkr, cashIn);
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
        cashIn += owing.owed_pkr;
        const shift = (await apiGet("/api/till")).shift;
        assert.equal(shift.cash_taken_pkr, cashIn);
    });

    it("ends a session taking part of its bill, and takes the rest later from the till", async () => {
        const part = PACKAGE.price_pkr - 50;
        await closeTill();
        await startPackage(paidPc);
        await card(paidPc).locator('[data-action="end"]').tap();
        await page.locator("#end-dialog").waitFor({ state: "visible" });
        await page.fill("#end-amount", String(part));
        const line = page.locator("#end-part");
        const submit = page.locator('#end-dialog button[type="submit"]');
        assert.match(await line.textContent(), /^Part payment: \S+ 50 still owed$/);
        assert.equal(await page.locator("#end-reason").evaluate((input) => input.required), false,
                     "the rest stays owed: no reason needed");
        await page.tap("#end-discount");
        assert.match(await line.textContent(), /^Discount: \S+ 50 given up$/);
        assert.equal(await page.locator("#end-reason").evaluate((input) => input.required), true,
                     "letting the rest go needs a reason");
        assert.match(await submit.textContent(), new RegExp(`^End and take \\S+ ${part}, \\S+ 50 off$`));
        await page.tap("#end-discount");
        assert.match(await submit.textContent(), new RegExp(`^End and take \\S+ ${part}, \\S+ 50 owed$`));
        assert.equal((await submit.boundingBox()).height, 52, "the button's words on one line");
        assert.deepEqual(await layoutFaults(page, "#end-dialog"), []);
        await shot("web-till-end-part.png");
        await submit.tap();
        await page.locator("#settled-dialog").waitFor({ state: "visible" });
        assert.equal((await page.locator("#settled-title").textContent()).trim(), "Paid in part");
        assert.match(await page.locator("#settled-paid").textContent(), /\S+ 50 still owed/);
        await page.tap('#settled-dialog button[type="submit"]');
        await waitForStatus(paidPc, "idle");
        cashIn += part;
        const owing = await unpaidOf(paidPc);
        assert.equal(owing.owed_pkr, 50);
        assert.equal(owing.part_paid_pkr, part);

        await openTill();
        const row = unpaidRowOf(owing);
        await row.waitFor({ state: "visible" });
        assert.match(await row.locator(".unpaid-part").textContent(), new RegExp(`^\\S+ ${part} paid in part$`));
        await row.locator('[data-unpaid="settle"]').tap();
        await page.locator("#pay-dialog").waitFor({ state: "visible" });
        assert.equal(await page.inputValue("#pay-amount"), "50");
        assert.match(await page.locator('#pay-dialog button[type="submit"]').textContent(), /^Take \S+ 50$/);
        await page.tap('#pay-dialog button[type="submit"]');
        await page.locator("#pay-dialog").waitFor({ state: "hidden" });
        await row.waitFor({ state: "detached" });
        cashIn += 50;
        assert.deepEqual(await apiGet("/api/till/unpaid"), []);
        const shift = (await apiGet("/api/till")).shift;
        assert.equal(shift.cash_taken_pkr, cashIn);
        assert.equal(shift.discounts_pkr, 0, "paid in two parts, nothing given up");
        await closeTill();
    });

    it("lets the rest of a bill go as a discount, with a reason", async () => {
        const taken = PACKAGE.price_pkr - 30;
        await startPackage(laterPc);
        await card(laterPc).locator('[data-action="end"]').tap();
        await page.locator("#end-dialog").waitFor({ state: "visible" });
        await page.tap("#end-later");
        await page.locator("#settled-dialog").waitFor({ state: "visible" });
        await page.tap('#settled-dialog button[type="submit"]');
        const owing = await unpaidOf(laterPc);

        await openTill();
        const row = unpaidRowOf(owing);
        await row.waitFor({ state: "visible" });
        assert.equal(await row.locator(".unpaid-part").isVisible(), false, "nothing paid in part yet");
        await row.locator('[data-unpaid="settle"]').tap();
        await page.locator("#pay-dialog").waitFor({ state: "visible" });
        await page.fill("#pay-amount", String(taken));
        assert.match(await page.locator("#pay-part").textContent(), /^Part payment: \S+ 30 still owed$/);
        await page.tap("#pay-discount");
        assert.match(await page.locator("#pay-part").textContent(), /^Discount: \S+ 30 given up$/);
        assert.equal(await page.locator("#pay-reason").evaluate((input) => input.required), true);
        await page.fill("#pay-reason", "Regular customer");
        const submit = page.locator('#pay-dialog button[type="submit"]');
        assert.match(await submit.textContent(), new RegExp(`^Take \\S+ ${taken}, \\S+ 30 off$`));
        assert.deepEqual(await layoutFaults(page, "#pay-dialog"), []);
        await shot("web-till-pay-discount.png");
        await submit.tap();
        await page.locator("#pay-dialog").waitFor({ state: "hidden" });
        await row.waitFor({ state: "detached" });
        cashIn += taken;
        assert.deepEqual(await apiGet("/api/till/unpaid"), []);
        const shift = (await apiGet("/api/till")).shift;
        assert.equal(shift.cash_taken_pkr, cashIn);
        assert.equal(shift.discounts_pkr, 30);
        assert.match(await page.locator("#till-figures").textContent(), /Discounts\S+ 30/);
    });

    it("pays money out of the drawer, refusing more than it holds", async () => {
        const before = (await apiGet("/api/till")).shift;
        await page.tap("#till-pay-out");
        const dialog = page.locator("#pay-out-dialog");
        await dialog.waitFor({ state: "visible" });
        assert.match(await page.locator("#pay-out-drawer").textContent(),
                     new RegExp(`^The drawer should hold \\S+ ${before.expected_cash_pkr}$`));
        await page.fill("#pay-out-amount", String(before.expected_cash_pkr + 1));
        await page.fill("#pay-out-reason", "Milk");
        await page.tap('#pay-out-dialog button[type="submit"]');
        const refusal = dialog.locator("[data-error]");
        await refusal.waitFor({ state: "visible" });
        assert.match(await refusal.textContent(), /drawer should hold/);
        assert.equal((await apiGet("/api/till")).shift.paid_out_pkr, 0, "a refused pay-out takes nothing");

        await page.fill("#pay-out-amount", String(PAID_OUT));
        await page.selectOption("#pay-out-kind", "refund");
        await page.fill("#pay-out-reason", "Refund: PC froze");
        assert.match(await page.locator('#pay-out-dialog button[type="submit"]').textContent(),
                     new RegExp(`^Pay out \\S+ ${PAID_OUT}$`));
        assert.deepEqual(await layoutFaults(page, "#pay-out-dialog"), []);
        await shot("web-till-pay-out.png");
        await page.tap('#pay-out-dialog button[type="submit"]');
        await dialog.waitFor({ state: "hidden" });
        const shift = (await apiGet("/api/till")).shift;
        assert.equal(shift.paid_out_pkr, PAID_OUT);
        assert.equal(shift.expected_cash_pkr, before.expected_cash_pkr - PAID_OUT);
        await eventually(async () => assert.match(await page.locator("#till-figures").textContent(),
                                                  new RegExp(`Paid out\\S+ ${PAID_OUT}`)), "the paid-out figure");
        assert.doesNotMatch(await page.locator("#till-figures").textContent(), /no shift open/,
                            "nothing was taken with no shift open");
        assert.deepEqual(await layoutFaults(page, "#till-dialog"), []);
        await shot("web-till-paid-out.png");
    });

    it("closes the shift with the cash counted, showing what was expected and the difference", async () => {
        const { shift } = await apiGet("/api/till");
        assert.equal(shift.cash_taken_pkr, cashIn);
        assert.equal(shift.expected_cash_pkr, 500 + cashIn - PAID_OUT, "float + cash in - cash out");
        await page.fill("#till-counted", String(shift.expected_cash_pkr - 10));
        assert.match(await page.locator("#till-difference").textContent(),
                     new RegExp(`^Expected \\S+ ${shift.expected_cash_pkr} · difference \\S+ 10 short$`));
        await page.fill("#till-note", "ten short");
        await shot("web-till-close.png");
        await page.tap("#till-close");
        await page.locator("#till-closed").waitFor({ state: "visible" });
        const closed = await page.locator("#till-closed-figures").textContent();
        assert.match(closed, /Difference\S+ 10 short/);
        assert.match(closed, new RegExp(`Paid out\\S+ ${PAID_OUT}Expected in the drawer\\S+ ${500 + cashIn - PAID_OUT}`));
        await shot("web-till-closed.png");
        await closeTill();
        assert.equal((await apiGet("/api/till")).shift, null);
        const unpaid = await apiGet("/api/till/unpaid");
        assert.deepEqual(unpaid, [], "every session of the shift is paid");
        assert.equal((await page.locator("#till-state").textContent()).trim(), "closed");
    });
});
