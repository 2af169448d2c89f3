// The operator's round trip in a real headless Chromium (Debian's /usr/bin/chromium, driven by
// playwright-core; nothing is downloaded): log in, watch simulated PCs appear, start a rate and a
// package session, extend, watch the countdown, lose the hub and get it back, sign in again over
// an open dialog, end and read the amount, see an API refusal, log out, and lose the hub for good.
//
//   npm ci && npm test                      starts the hub from ../../../build (or $ZENTAVO_BUILD_DIR)
//   ZENTAVO_WEB_URL=http://host:port npm test   uses a hub that is already running
//   ZENTAVO_E2E_SCREENSHOT=file.png npm test    also saves a phone-sized shot of the dashboard
//   ZENTAVO_E2E_UNREACHABLE_SCREENSHOT=file.png npm test   and one of it with the hub gone
//                                               (docs/web-unreachable.png)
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

// Everything a card shows the operator about being out of date: its look and its buttons.
async function cardLook(pcId) {
    return card(pcId).evaluate((element) => {
        const style = getComputedStyle(element);
        const buttons = [...element.querySelectorAll("[data-action]")].filter((b) => !b.hidden);
        return {
            stale: element.classList.contains("stale"),
            greyscale: style.filter.includes("grayscale(1)"),
            opacity: Number(style.opacity),
            buttonsDisabled: buttons.length > 0 && buttons.every((b) => b.disabled),
            buttonsEnabled: buttons.length > 0 && buttons.every((b) => !b.disabled),
        };
    });
}

async function expectGreyed(pcId) {
    const look = await cardLook(pcId);
    assert.equal(look.stale, true, "card marked stale");
    assert.equal(look.greyscale, true, "card drawn in grey");
    assert.ok(look.opacity < 1, "card faded, opacity " + look.opacity);
    assert.equal(look.buttonsDisabled, true, "every button disabled");
}

async function expectLive(pcId) {
    const look = await cardLook(pcId);
    assert.equal(look.stale, false, "card not stale");
    assert.equal(look.greyscale, false, "card in colour");
    assert.equal(look.opacity, 1);
    assert.equal(look.buttonsEnabled, true, "every button enabled");
}

// Starts recording, in the page, each change of a card's countdown text and whether the change
// came with a state answer (the dashboard marks each one on <body data-loaded>).
async function recordCountdown(pcId) {
    await card(pcId).locator(".time").evaluate((time) => {
        window.__countdown = [];
        let last = time.textContent;
        new MutationObserver((records) => {
            const answer = records.some((r) => r.type === "attributes");
            if (time.textContent !== last)
                window.__countdown.push({ before: last, after: time.textContent, answer });
            last = time.textContent;
        }).observe(document.body, { attributes: true, attributeFilter: ["data-loaded"], childList: true,
                                    characterData: true, subtree: true });
    });
}

async function login(password = PASSWORD) {
    await page.fill("#user", USER);
    await page.fill("#password", password);
    await page.click("#login-button");
    await page.waitForURL((url) => url.pathname === "/");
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

    it("says how long to wait when the hub throttles sign-ins", async () => {
        // The hub's own 429 would block this browser's address for 15 minutes: answer in its place.
        await page.route("**/api/login", (route) => route.fulfill({
            status: 429, headers: { "Retry-After": "840" },
            json: { error: "too many failed logins; try again later" },
        }));
        try {
            await page.click("#login-button");
            await eventually(async () => assert.equal((await page.locator("#login-error").textContent()).trim(),
                                                      "Too many failed sign-ins. Try again in 14 min."),
                             "the wait to show");
        } finally {
            await page.unroute("**/api/login");
        }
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

    it("counts down one second at a time, and the hub's answers do not move it", async () => {
        await recordCountdown(rateSessionPc);
        // Three state answers and at least four steps of the countdown.
        await eventually(async () => {
            const log = await page.evaluate(() => window.__countdown);
            assert.ok(log.length >= 4, "steps so far: " + log.length);
        }, "four steps of the countdown", 20000);
        const log = await page.evaluate(() => window.__countdown);
        for (const step of log) {
            assert.equal(seconds(step.before) - seconds(step.after), 1, JSON.stringify(step));
            assert.equal(step.answer, false, "a state answer moved the countdown: " + JSON.stringify(step));
        }
    });

    it("greys out, freezes and disables the cards while the hub cannot be reached", async () => {
        let failed = 0;
        await page.route("**/api/state", (route) => {
            failed += 1;
            return route.abort("connectionrefused");
        });
        try {
            await eventually(async () => expectGreyed(rateSessionPc), "the cards to grey out");
            await expectGreyed(packageSessionPc);
            assert.equal((await page.locator("#banner").textContent()).trim(),
                         "The hub cannot be reached. The cards show the last state it sent.");
            // The countdown stands still over two more failed answers.
            const frozen = await cardText(rateSessionPc, ".time");
            const seen = failed;
            await eventually(async () => assert.ok(failed >= seen + 2, "failed answers: " + failed),
                             "two more failed answers");
            assert.equal(await cardText(rateSessionPc, ".time"), frozen);
            // A button that is disabled does nothing when pressed.
            await card(rateSessionPc).locator('[data-action="end"]').click({ force: true });
            assert.equal(await page.locator("#end-dialog").isVisible(), false);
        } finally {
            await page.unroute("**/api/state");
        }
        await eventually(async () => expectLive(rateSessionPc), "the cards to come back");
        await expectLive(packageSessionPc);
        assert.equal(await page.locator("#banner").isVisible(), false);
        const resumed = await cardText(rateSessionPc, ".time");
        await eventually(async () => assert.notEqual(await cardText(rateSessionPc, ".time"), resumed),
                         "the countdown to move again");
    });

    it("names connection lost, locked by operator, time up and errors on the cards", async () => {
        const flagged = { connection_lost: true, operator_locked: true, time_up: true,
                          error: "the session's rate is not a whole number" };
        await page.route("**/api/state", async (route) => {
            const response = await route.fetch();
            const tiles = (await response.json()).map((t) => (t.pc_id === rateSessionPc ? { ...t, ...flagged } : t));
            return route.fulfill({ response, json: tiles });
        });
        try {
            await eventually(async () => {
                const badges = await card(rateSessionPc).locator(".flags .flag").allTextContents();
                assert.deepEqual(badges, ["error", "connection lost", "locked by operator", "time up"]);
            }, "the flags on the card");
            assert.ok((await cardText(rateSessionPc, ".caption")).startsWith(flagged.error));
            assert.equal(await cardText(rateSessionPc, ".cost"), "Cannot be priced");
            assert.deepEqual(await card(packageSessionPc).locator(".flags .flag").count(), 0);
        } finally {
            await page.unroute("**/api/state");
        }
        await eventually(async () => assert.equal(await card(rateSessionPc).locator(".flags").isVisible(), false),
                         "the flags to go with the next plain state");
    });

    it("shows a PC locked from the phone as locked by operator until it is unlocked", async () => {
        const badges = () => card(packageSessionPc).locator(".flags .flag").allTextContents();
        await card(packageSessionPc).locator('[data-action="lock"]').click();
        await eventually(async () => assert.deepEqual(await badges(), ["locked by operator"]), "the lock to show");
        await card(packageSessionPc).locator('[data-action="unlock"]').click();
        await eventually(async () => assert.deepEqual(await badges(), []), "the unlock to show");
    });

    it("keeps what the operator typed when the login ends, and says why it asks again", async () => {
        await card(rateSessionPc).locator('[data-action="message"]').click();
        await page.locator("#message-dialog").waitFor({ state: "visible" });
        await page.fill("#message-text", "Ten minutes left, top up at the counter");
        await page.check("#message-speak");
        // The login ends (expired, a restart, a new password): the next answer of the hub is 401.
        await context.clearCookies();
        await page.locator("#relogin-dialog").waitFor({ state: "visible" });
        assert.match(await page.locator("#relogin-reason").textContent(), /no longer valid.*12 hours.*restarts.*password changes/s);
        assert.equal(await page.locator("#message-dialog").isVisible(), true);
        assert.equal(await page.inputValue("#message-text"), "Ten minutes left, top up at the counter");
        assert.equal(await page.isChecked("#message-speak"), true);
        assert.match(page.url(), /\/$/, "still on the dashboard");

        await page.fill("#relogin-user", USER);
        await page.fill("#relogin-password", PASSWORD + "-wrong");
        await page.click('#relogin-dialog button[type="submit"]');
        await page.locator("#relogin-dialog [data-error]").waitFor({ state: "visible" });
        assert.equal((await page.locator("#relogin-dialog [data-error]").textContent()).trim(), "invalid credentials");
        await page.fill("#relogin-password", PASSWORD);
        await page.click('#relogin-dialog button[type="submit"]');
        await page.locator("#relogin-dialog").waitFor({ state: "hidden" });
        assert.equal(await page.inputValue("#message-text"), "Ten minutes left, top up at the counter");
        await page.click('#message-dialog button[type="submit"]');
        await page.locator("#message-dialog").waitFor({ state: "hidden" });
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

    it("shows what is left to collect of a prepaid session, and how the bill is made up", async () => {
        const post = (data) => page.request.post(`/api/pc/${rateSessionPc}/action`, { data });
        assert.equal((await post({ action: "start", mode: "prepaid", minutes: 60, rate_pkr: 120, prepaid_amount: 100 })).status(), 200);
        assert.equal((await post({ action: "extend", minutes: 30 })).status(), 200);
        await waitForStatus(rateSessionPc, "active");
        assert.match(await endSession(rateSessionPc), /^\S+ 60$/, "only the extension is left to collect");
        const details = await page.locator("#settled-details p").allTextContents();
        assert.deepEqual(details.map((line) => line.replace(/^([^:]+: )\S+ /, "$1")),
                         ["Bill: 160", "Prepaid at the start: 100", "Extensions: 60"]);
    });

    it("sends the browser to the login page with the reason when its login ends", async () => {
        await context.clearCookies();
        await page.waitForURL((url) => url.pathname === "/login" && url.search === "?ended=1");
        await page.locator("#login-ended").waitFor({ state: "visible" });
        assert.match(await page.locator("#login-ended").textContent(), /sign-in ended/);
        await login();
        await eventually(async () => assert.equal(await cardText(refusedPc, ".pill"), "idle"), "the cards");
    });

    it("logs out", async () => {
        await page.click("#logout");
        await page.waitForURL("**/login");
        const cookies = await context.cookies();
        assert.equal(cookies.find((c) => c.name === "zentavo_session" && c.value !== ""), undefined);
        await page.goto("/");
        await page.waitForURL("**/login");
    });

    it("greys out the cards when the hub goes away", async (t) => {
        if (!hub.kill) return t.skip("the hub is not ours to stop");
        assert.equal(await page.locator("#login-ended").isVisible(), false, "a first sign-in gives no reason");
        await login();
        const started = await page.request.post(`/api/pc/${refusedPc}/action`,
                                                { data: { action: "start", minutes: 90, rate_pkr: 100 } });
        assert.equal(started.status(), 200);
        await waitForStatus(refusedPc, "active");
        await eventually(async () => expectLive(refusedPc), "the cards");
        let failed = 0;
        page.on("requestfailed", (request) => { if (request.url().endsWith("/api/state")) failed += 1; });
        await hub.kill();
        await eventually(async () => expectGreyed(refusedPc), "the cards to grey out");
        for (const pcId of [rateSessionPc, packageSessionPc]) await expectGreyed(pcId);
        assert.equal(await page.locator("body.unreachable").count(), 1);
        const frozen = await cardText(refusedPc, ".time");
        const seen = failed;
        await eventually(async () => assert.ok(failed >= seen + 2, "failed answers: " + failed),
                         "two more failed answers");
        assert.equal(await cardText(refusedPc, ".time"), frozen, "the countdown stands still");
        if (process.env.ZENTAVO_E2E_UNREACHABLE_SCREENSHOT) {
            await page.evaluate(() => window.scrollTo(0, 0));
            await page.screenshot({ path: process.env.ZENTAVO_E2E_UNREACHABLE_SCREENSHOT });
        }
    });

    it("ran the pages without a script error", () => {
        assert.deepEqual(pageErrors, []);
    });
});
