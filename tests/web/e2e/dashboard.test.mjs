// The operator's round trip on a phone, in a real headless Chromium (Debian's /usr/bin/chromium,
// driven by playwright-core; nothing is downloaded), against the console with a floor of simulated
// PCs: log in, start sessions of each kind, extend, watch the countdown, measure that every control
// and text is large and readable enough, find one PC among a hundred, follow another client's
// changes live (and by polls when the stream is refused), answer a PC's extension request, lose the
// hub and get it back, sign in again over an open dialog, end and read the amount, see refusals,
// log out, and lose the hub for good.
//
//   npm ci && npm test                      starts the hub from ../../../build (or $ZENTAVO_BUILD_DIR)
//   ZENTAVO_WEB_URL=http://host:port npm test   uses a hub that is already running
//   ZENTAVO_E2E_SHOTS=folder npm test           also saves the screenshots of docs/ there
//                                               (web-dashboard, -filtered, -inbox, -start, -wide,
//                                               -unreachable .png)
//   ZENTAVO_E2E_UNREACHABLE_SCREENSHOT=file.png npm test   only the one with the hub gone
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

import { PACKAGE, PASSWORD, SIMULATED_PCS, USER, startHub } from "./hub.mjs";
import { layoutFaults } from "./layout.mjs";

const CHROMIUM = process.env.ZENTAVO_CHROMIUM || "/usr/bin/chromium";
const FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync"];
const PHONE = { width: 390, height: 844 };
const NARROW = { width: 320, height: 640 };
const DESK = { width: 1280, height: 800 };
const SHOTS = process.env.ZENTAVO_E2E_SHOTS;

let hub;
let context;
let page;
let profile;
const pageErrors = [];

const card = (pcId) => page.locator(`#grid .card[data-pc-id="${pcId}"]`);
const cardText = async (pcId, selector) => (await card(pcId).locator(selector).textContent()).trim();
const badges = (pcId) => card(pcId).locator(".flags .flag").allTextContents();
const post = (pcId, data) => page.request.post(`/api/pc/${pcId}/action`, { data });

// Saves one of the screenshots of docs/ when ZENTAVO_E2E_SHOTS names a folder (or `file` names
// the file): CSS pixels, so that a phone's shot stays small.
async function shot(name, file = SHOTS ? path.join(SHOTS, name) : "") {
    if (file) await page.screenshot({ path: file, scale: "css" });
}

// Counts the page's own requests of the state list (the polls) from now on.
function countPolls() {
    const seen = { count: 0 };
    const listener = (request) => { if (new URL(request.url()).pathname === "/api/state") seen.count += 1; };
    page.on("request", listener);
    seen.stop = () => page.off("request", listener);
    return seen;
}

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
            age: element.querySelector(".age").checkVisibility() ? element.querySelector(".age").textContent : "",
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
    assert.match(look.age, /^updated \d+ s ago$/, "the card says how old it is");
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
    await page.tap("#login-button");
    await page.waitForURL((url) => url.pathname === "/");
}

async function idlePcs() {
    return page.locator("#grid .card.status-idle").evaluateAll((cards) => cards.map((c) => Number(c.dataset.pcId)));
}

async function endSession(pcId) {
    await card(pcId).locator('[data-action="end"]').tap();
    await page.locator("#end-dialog").waitFor({ state: "visible" });
    assert.deepEqual(await layoutFaults(page, "#end-dialog"), []);
    await page.locator('#end-dialog button[type="submit"]').tap();
    await page.locator("#settled-dialog").waitFor({ state: "visible" });
    assert.deepEqual(await layoutFaults(page, "#settled-dialog"), []);
    const amount = (await page.locator("#settled-amount").textContent()).trim();
    assert.equal((await page.locator("#settled-title").textContent()).trim(), "Paid");
    await page.locator('#settled-dialog button[type="submit"]').tap();
    await page.locator("#settled-dialog").waitFor({ state: "hidden" });
    await waitForStatus(pcId, "idle");
    return amount;
}

describe("web dashboard in headless Chromium", () => {
    let rateSessionPc;
    let packageSessionPc;
    let refusedPc;
    let prepaidPc;
    let requesterPc;
    let requester;

    before(async () => {
        hub = await startHub();
        profile = fs.mkdtempSync(path.join(os.tmpdir(), "zentavo-chromium-"));
        context = await chromium.launchPersistentContext(profile, {
            executablePath: CHROMIUM,
            headless: true,
            args: FLAGS,
            viewport: PHONE,
            deviceScaleFactor: 3,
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
        assert.deepEqual(await layoutFaults(page, "body"), [], "the login page");
    });

    it("shows the hub's refusal of a wrong password", async () => {
        await page.fill("#user", USER);
        await page.fill("#password", PASSWORD + "-wrong");
        await page.tap("#login-button");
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
            await page.tap("#login-button");
            await eventually(async () => assert.equal((await page.locator("#login-error").textContent()).trim(),
                                                      "Too many failed sign-ins. Try again in 14 min."),
                             "the wait to show");
        } finally {
            await page.unroute("**/api/login");
        }
    });

    it("logs in and sees the simulated PCs appear", async () => {
        await page.fill("#password", PASSWORD);
        await page.tap("#login-button");
        await page.waitForURL((url) => url.pathname === "/");
        const cookies = await context.cookies();
        const session = cookies.find((c) => c.name === "zentavo_session");
        assert.ok(session, "the session cookie is set");
        assert.equal(session.httpOnly, true);
        assert.equal(session.sameSite, "Lax");
        await eventually(async () => assert.ok((await idlePcs()).length >= Math.min(SIMULATED_PCS, 4)),
                         "four idle PCs", 20000);
        [rateSessionPc, packageSessionPc, refusedPc, prepaidPc] = await idlePcs();
        assert.equal(await cardText(rateSessionPc, ".time"), "--:--");
        assert.match(await cardText(rateSessionPc, ".rate"), /^\S+ \d+\/hr$/);
    });

    it("starts a rate session", async () => {
        await card(rateSessionPc).locator('[data-action="start"]').tap();
        await page.locator("#start-dialog").waitFor({ state: "visible" });
        await page.selectOption("#start-mode", "rate");
        await page.fill("#start-minutes", "45");
        await page.fill("#start-rate", "120");
        await page.tap('#start-dialog button[type="submit"]');
        await page.locator("#start-dialog").waitFor({ state: "hidden" });
        await waitForStatus(rateSessionPc, "active");
        const left = seconds(await cardText(rateSessionPc, ".time"));
        assert.ok(left > 44 * 60 && left <= 45 * 60, "45 minutes counting down, got " + left);
        assert.match(await cardText(rateSessionPc, ".rate"), / 120\/hr$/);
    });

    it("starts a package session from the hub's package list", async () => {
        await card(packageSessionPc).locator('[data-action="start"]').tap();
        await page.locator("#start-dialog").waitFor({ state: "visible" });
        await eventually(async () => assert.ok((await page.locator("#start-package option").count()) > 0),
                         "the package list");
        const option = page.locator("#start-package option", { hasText: PACKAGE.name });
        assert.match((await option.textContent()).trim(), new RegExp(`— ${PACKAGE.minutes} min · \\S+ ${PACKAGE.price_pkr}$`));
        await page.selectOption("#start-mode", "package");
        assert.equal(await page.locator("#start-minutes").isVisible(), false, "package minutes come from the package");
        await page.selectOption("#start-package", { label: (await option.textContent()).trim() });
        await page.tap('#start-dialog button[type="submit"]');
        await page.locator("#start-dialog").waitFor({ state: "hidden" });
        await waitForStatus(packageSessionPc, "active");
        assert.match(await cardText(packageSessionPc, ".cost"), new RegExp(` ${PACKAGE.price_pkr}$`));
        const left = seconds(await cardText(packageSessionPc, ".time"));
        assert.ok(left > (PACKAGE.minutes - 1) * 60 && left <= PACKAGE.minutes * 60, "package time, got " + left);
    });

    it("extends the rate session", async () => {
        await card(rateSessionPc).locator('[data-action="extend"]').tap();
        await page.locator("#extend-dialog").waitFor({ state: "visible" });
        assert.deepEqual(await layoutFaults(page, "#extend-dialog"), []);
        await page.tap('#extend-dialog [data-minutes="30"]');
        assert.match(await page.locator("#extend-preview").textContent(), /^Ends at \d\d:\d\d · \S+ \d+ more$/);
        await page.tap('#extend-dialog button[type="submit"]');
        await page.locator("#extend-dialog").waitFor({ state: "hidden" });
        await eventually(async () => {
            const left = seconds(await cardText(rateSessionPc, ".time"));
            assert.ok(left > 74 * 60 && left <= 75 * 60, "75 minutes left, got " + left);
        }, "the extension to show");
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

    it("names each session's terms on its card: rate, package, prepaid", async () => {
        // The prepaid amount starts empty, and the form does not go without one.
        await card(prepaidPc).locator('[data-action="start"]').tap();
        await page.locator("#start-dialog").waitFor({ state: "visible" });
        await page.selectOption("#start-mode", "prepaid");
        assert.equal(await page.inputValue("#start-prepaid"), "");
        await page.tap('#start-dialog button[type="submit"]');
        assert.equal(await page.locator("#start-prepaid").evaluate((input) => input.validity.valueMissing), true);
        assert.equal(await page.locator("#start-dialog").isVisible(), true, "no start without an amount");
        await page.fill("#start-prepaid", "300");
        await page.tap('#start-dialog button[type="submit"]');
        await page.locator("#start-dialog").waitFor({ state: "hidden" });
        await waitForStatus(prepaidPc, "active");

        const symbol = (await cardText(rateSessionPc, ".cost")).split(" ")[0];
        const cases = [
            [rateSessionPc, `${symbol} 120/hr`],
            [packageSessionPc, `Package ${PACKAGE.name} · ${symbol} ${PACKAGE.price_pkr}`],
            [prepaidPc, `Prepaid ${symbol} 300`],
        ];
        for (const [pcId, terms] of cases)
            await eventually(async () => assert.equal(await cardText(pcId, ".rate"), terms), "the terms of PC " + pcId);
    });

    it("shows another client's change within a second, from the stream, in place", async () => {
        // What a redraw of the list would lose: the card's own element, the focus, the scroll.
        await card(prepaidPc).evaluate((element) => { element.dataset.kept = "yes"; });
        await page.focus("#filter");
        const scrolled = await page.evaluate(() => { window.scrollTo(0, 300); return window.scrollY; });
        const polls = countPolls();
        for (const [name, shown] of [["lock", ["locked by operator"]], ["unlock", []]]) {
            const sentAt = Date.now();
            assert.equal((await post(prepaidPc, { action: name })).status(), 200);
            await page.waitForFunction(([pcId, wanted]) => {
                const flags = document.querySelectorAll(`#grid .card[data-pc-id="${pcId}"] .flags .flag`);
                return JSON.stringify([...flags].map((flag) => flag.textContent)) === JSON.stringify(wanted);
            }, [prepaidPc, shown], { timeout: Math.max(1, 1000 - (Date.now() - sentAt)), polling: 50 });
        }
        polls.stop();
        assert.equal(polls.count, 0, "the page polled: the change did not come by the stream");
        assert.equal(await card(prepaidPc).getAttribute("data-kept"), "yes", "the card was drawn anew");
        assert.equal(await page.evaluate(() => document.activeElement.id), "filter");
        assert.equal(await page.evaluate(() => window.scrollY), scrolled);
        await page.evaluate(() => window.scrollTo(0, 0));
    });

    it("lists a PC's extension request in the inbox, with its count, to approve or deny", async (t) => {
        if (!hub.startRequester) return t.skip("the hub is not ours to add a PC to");
        const cardIds = () => page.locator("#grid .card").evaluateAll((cards) => cards.map((c) => Number(c.dataset.pcId)));
        const known = new Set(await cardIds());
        requester = hub.startRequester(15, 5);
        await eventually(async () => {
            requesterPc = (await cardIds()).find((id) => !known.has(id));
            assert.ok(requesterPc, "a new PC");
        }, "the asking PC to appear", 15000);
        await waitForStatus(requesterPc, "idle");
        // Its agent asks only while it has a session: another client starts one.
        assert.equal((await post(requesterPc, { action: "start", minutes: 30, rate_pkr: 100 })).status(), 200);
        const count = page.locator("#request-count");
        await eventually(async () => assert.equal((await count.textContent()).trim(), "1"), "the count", 10000);

        await page.tap("#requests-button");
        const inbox = page.locator("#inbox-dialog");
        await inbox.waitFor({ state: "visible" });
        const row = inbox.locator(`.request[data-pc-id="${requesterPc}"]`);
        assert.equal(await row.locator(".request-pc").textContent(), await cardText(requesterPc, ".card-title"));
        assert.equal(await row.locator(".request-minutes").textContent(), "+15 min");
        assert.equal(await row.locator(".request-ago").textContent(), "0 min ago");
        await shot("web-inbox.png");

        const beforeApproval = seconds(await cardText(requesterPc, ".time"));
        await row.locator('[data-answer="approve_request"]').tap();
        await eventually(async () => {
            const left = seconds(await cardText(requesterPc, ".time"));
            assert.ok(left > beforeApproval + 14 * 60, `${beforeApproval} s left before, ${left} s now`);
        }, "the approved 15 minutes");

        // The agent asks again; this time the answer is no.
        await row.waitFor({ state: "visible", timeout: 10000 });
        const beforeDenial = seconds(await cardText(requesterPc, ".time"));
        await row.locator('[data-answer="deny_request"]').tap();
        await row.waitFor({ state: "detached", timeout: 3000 });
        assert.equal((await count.textContent()).trim(), "0");
        assert.ok(seconds(await cardText(requesterPc, ".time")) <= beforeDenial, "no time added");
        await page.tap('#inbox-dialog button[type="submit"]');
        await inbox.waitFor({ state: "hidden" });
    });

    it("finds any of a hundred PCs with the filter, or with the state menu", async (t) => {
        if (SIMULATED_PCS < 100) return t.skip("fewer than 100 PCs on this floor");
        const state = await (await page.request.get("/api/state")).json();
        assert.ok(state.length >= 100, "PCs: " + state.length);
        const CHIP_HOLDS = {
            "": () => true,
            active: (tile) => tile.status === "active",
            warning: (tile) => tile.status === "warning",
            locked: (tile) => tile.status === "locked",
            idle: (tile) => tile.status === "idle",
            offline: (tile) => tile.status === "offline",
            connection_lost: (tile) => tile.connection_lost === true,
        };
        const options = await page.locator("#state-filter option").evaluateAll((all) =>
            Object.fromEntries(all.map((o) => [o.value, { text: o.textContent, hidden: o.hidden }])));
        for (const [chip, holds] of Object.entries(CHIP_HOLDS)) {
            const expected = state.filter(holds).length;
            if (expected === 0 && chip !== "") assert.equal(options[chip].hidden, true, `the empty state "${chip}" steps aside`);
            else assert.match(options[chip].text, new RegExp(` ${expected}$`), `state "${chip}"`);
        }
        // The finder and the menu take one line at the top.
        assert.ok((await page.locator("#tools").boundingBox()).height <= 64, "the tools on one line");

        const shownIds = () => page.locator("#grid .card:visible").evaluateAll((cards) => cards.map((c) => Number(c.dataset.pcId)));
        // A card is reachable when its button lies on screen, below the finder, without scrolling.
        const reachable = async (locator) => {
            const tools = await page.locator("#tools").boundingBox();
            const box = await locator.boundingBox();
            return box !== null && box.y >= tools.y + tools.height - 1 && box.y + box.height <= PHONE.height;
        };

        // The filter: the far end of the list by its number.
        const target = state[state.length - 1];
        const query = String(target.number ?? target.pc_id);
        await page.fill("#filter", query);
        const matching = state.filter((tile) => [tile.label, tile.name, tile.number === null ? null : String(tile.number)]
            .some((word) => typeof word === "string" && word.toLowerCase().includes(query)));
        assert.deepEqual(await shownIds(), matching.map((tile) => tile.pc_id));
        const message = card(target.pc_id).locator('[data-action="message"]');
        assert.ok(await reachable(message), "the PC's buttons on screen at once");
        await message.tap();
        await page.locator("#message-dialog").waitFor({ state: "visible" });
        assert.equal((await page.locator("#message-dialog [data-pc-label]").textContent()).trim(), target.label);
        await page.tap("#message-dialog [data-close]");
        await page.fill("#filter", "");
        assert.equal((await shownIds()).length, state.length);

        // A state: the running PCs alone, the first one's buttons on screen; All shows them all
        // again. The finder stays on top wherever the list is scrolled.
        await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
        assert.ok(Math.abs((await page.locator("#tools").boundingBox()).y) <= 1, "the finder stays at the top");
        await page.selectOption("#state-filter", "active");
        const active = state.filter(CHIP_HOLDS.active).map((tile) => tile.pc_id);
        assert.deepEqual(await shownIds(), active);
        assert.ok(await reachable(card(active[0]).locator('[data-action="extend"]')), "the first running PC on screen");
        await shot("web-filtered.png");
        await page.selectOption("#state-filter", "");
        assert.equal((await shownIds()).length, state.length);
    });

    it("keeps every control and text large, readable and apart at 390 and 320 px wide", async () => {
        for (const size of [PHONE, NARROW]) {
            await page.setViewportSize(size);
            await page.evaluate(() => window.scrollTo(0, 0));
            const where = ` at ${size.width} px`;
            assert.deepEqual(await layoutFaults(page, "body"), [], "the dashboard" + where);
            if (size === PHONE) await shot("web-dashboard.png");

            // A dialog is a sheet on the bottom edge, its main button under the thumb.
            await card(refusedPc).locator('[data-action="start"]').tap();
            const dialog = page.locator("#start-dialog");
            await dialog.waitFor({ state: "visible" });
            await page.selectOption("#start-mode", "prepaid"); // the longest form
            assert.deepEqual(await layoutFaults(page, "#start-dialog"), [], "the start dialog" + where);
            const sheet = await dialog.boundingBox();
            const submit = await page.locator('#start-dialog button[type="submit"]').boundingBox();
            assert.ok(Math.abs(sheet.y + sheet.height - size.height) <= 1, "the sheet's bottom edge" + where);
            assert.ok(submit.y > size.height * 0.6, `Start at ${submit.y.toFixed(0)} px of ${size.height}` + where);
            if (size === PHONE) await shot("web-start.png");
            await page.tap("#start-dialog [data-close]");

            await page.tap("#requests-button");
            await page.locator("#inbox-dialog").waitFor({ state: "visible" });
            assert.deepEqual(await layoutFaults(page, "#inbox-dialog"), [], "the inbox" + where);
            await page.tap('#inbox-dialog button[type="submit"]');
        }
        await page.setViewportSize(DESK);
        await page.evaluate(() => window.scrollTo(0, 0));
        assert.deepEqual(await layoutFaults(page, "body"), [], "the dashboard on a desk");
        await shot("web-wide.png");
        await page.setViewportSize(PHONE);
    });

    it("says on the card, in words, why the hub refuses a lock, and offers an offline PC nothing it cannot do", async (t) => {
        if (!requester) return t.skip("no PC of ours to take away");
        // Its agent goes while its session runs: the card still offers Lock.
        await requester.stop();
        await eventually(async () => assert.ok((await badges(requesterPc)).includes("connection lost")), "the connection lost");
        // The lock would wait for the PC's return, but the session is ended while the tap is on its
        // way: with neither a session nor an agent there is nothing to lock, and the card says so
        // (an offline card sorts after the others, so it may have moved down the page meanwhile).
        let release = () => {};
        const held = new Promise((resolve) => { release = resolve; });
        await page.route("**/api/pc/*/action", async (route) => {
            await held;
            await route.continue();
        });
        try {
            const lock = card(requesterPc).locator('[data-action="lock"]');
            await lock.tap();
            assert.equal((await lock.textContent()).trim(), "Working…");
            assert.equal(await lock.isDisabled(), true);
            assert.equal((await post(requesterPc, { action: "end" })).status(), 200);
            release();
            const refusal = card(requesterPc).locator("[data-card-error]");
            await refusal.waitFor({ state: "visible" });
            assert.equal((await refusal.textContent()).trim(), `PC ${requesterPc} is not connected`);
            assert.equal(await page.locator("#banner").isVisible(), false, "on the card, not in a banner");
            const [refusalBox, cardBox] = [await refusal.boundingBox(), await card(requesterPc).boundingBox()];
            assert.ok(refusalBox.y >= cardBox.y && refusalBox.y + refusalBox.height <= cardBox.y + cardBox.height, "inside the card");
        } finally {
            release();
            await page.unroute("**/api/pc/*/action");
        }
        await waitForStatus(requesterPc, "offline");
        for (const name of ["start", "lock", "unlock", "message", "extend", "end"])
            assert.equal(await card(requesterPc).locator(`[data-action="${name}"]`).isVisible(), false, name);
        // A script that asks anyway is told why.
        const refused = await post(requesterPc, { action: "lock" });
        assert.equal(refused.status(), 409);
        assert.deepEqual(await refused.json(), { error: `PC ${requesterPc} is not connected` });
    });

    it("greys out, freezes and disables the cards, with their age, while the hub stops answering", async (t) => {
        if (!hub.pause) return t.skip("the hub is not ours to stop");
        await eventually(async () => expectLive(rateSessionPc), "live cards");
        hub.pause(); // its sockets stay open: the stream and the polls go silent, nothing fails
        const pausedAt = Date.now();
        try {
            await eventually(async () => expectGreyed(rateSessionPc), "the cards to grey out");
            // Not at once, and not later than 5 s after the hub's last word (at most 2 s before).
            const greyedAfter = Date.now() - pausedAt;
            assert.ok(greyedAfter > 2500 && greyedAfter < 6500, "greyed after " + greyedAfter + " ms");
            await expectGreyed(packageSessionPc);
            assert.equal((await page.locator("#banner").textContent()).trim(),
                         "The hub cannot be reached. The cards show the last state it sent.");
            // The countdown stands still while the age goes on.
            const frozen = await cardText(rateSessionPc, ".time");
            const age = (await cardLook(rateSessionPc)).age;
            await page.waitForTimeout(2100);
            assert.equal(await cardText(rateSessionPc, ".time"), frozen);
            const ageSeconds = (text) => Number(text.match(/\d+/)[0]);
            assert.ok(ageSeconds((await cardLook(rateSessionPc)).age) >= ageSeconds(age) + 2, "the age goes on");
            // A button that is disabled does nothing when pressed.
            await card(rateSessionPc).locator('[data-action="end"]').tap({ force: true });
            assert.equal(await page.locator("#end-dialog").isVisible(), false);
        } finally {
            hub.resume();
        }
        await eventually(async () => expectLive(rateSessionPc), "the cards to come back");
        await expectLive(packageSessionPc);
        assert.equal(await page.locator("#banner").isVisible(), false);
        const resumed = await cardText(rateSessionPc, ".time");
        await eventually(async () => assert.notEqual(await cardText(rateSessionPc, ".time"), resumed),
                         "the countdown to move again");
    });

    it("polls every 2 s when the hub refuses the stream, keeps the cards current, and tries the stream again", async () => {
        // As the hub answers a stream over its bounds.
        await page.route("**/api/events", (route) => route.fulfill({ status: 503, json: { error: "busy" } }));
        let refusedAt;
        try {
            await page.reload();
            refusedAt = Date.now();
            await eventually(async () => expectLive(rateSessionPc), "the cards");
            const polls = countPolls();
            await page.waitForTimeout(6500);
            polls.stop();
            assert.ok(polls.count >= 3 && polls.count <= 4, "polls in 6.5 s: " + polls.count);
            await expectLive(rateSessionPc); // answered polls keep the cards fresh
            // Another client's change reaches the cards by the next poll.
            for (const [name, shown] of [["lock", ["locked by operator"]], ["unlock", []]]) {
                assert.equal((await post(prepaidPc, { action: name })).status(), 200);
                await eventually(async () => assert.deepEqual(await badges(prepaidPc), shown),
                                 name + " to show", 3000);
            }
        } finally {
            await page.unroute("**/api/events");
        }
        // Within 30 s of the refusal the page asks for the stream again, and once it has it the
        // polls stop.
        await page.waitForRequest((request) => new URL(request.url()).pathname === "/api/events",
                                  { timeout: Math.max(1, 31000 - (Date.now() - refusedAt)) });
        await page.waitForTimeout(500);
        const polls = countPolls();
        await page.waitForTimeout(2500);
        polls.stop();
        assert.equal(polls.count, 0, "still polling with the stream back");
    });

    it("names connection lost, locked by operator, time up and errors on the cards", async () => {
        const flagged = { connection_lost: true, operator_locked: true, time_up: true,
                          error: "the session's rate is not a whole number" };
        // The page polls when the stream is refused; each poll's answer carries the flags.
        await page.route("**/api/events", (route) => route.fulfill({ status: 503, json: { error: "busy" } }));
        await page.route("**/api/state", async (route) => {
            const response = await route.fetch();
            const tiles = (await response.json()).map((t) => (t.pc_id === rateSessionPc ? { ...t, ...flagged } : t));
            return route.fulfill({ response, json: tiles });
        });
        await page.reload();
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
        await page.unroute("**/api/events");
        await page.reload(); // back on the stream
        await eventually(async () => expectLive(rateSessionPc), "the cards");
    });

    it("shows a PC locked from the phone as locked by operator until it is unlocked", async () => {
        const lock = card(packageSessionPc).locator('[data-action="lock"]');
        const unlock = card(packageSessionPc).locator('[data-action="unlock"]');
        assert.equal(await unlock.isVisible(), false, "nothing to unlock yet");
        await lock.tap();
        await eventually(async () => assert.deepEqual(await badges(packageSessionPc), ["locked by operator"]), "the lock to show");
        assert.equal(await lock.isVisible(), false, "a locked PC offers Unlock in place of Lock");
        await unlock.tap();
        await eventually(async () => assert.deepEqual(await badges(packageSessionPc), []), "the unlock to show");
        assert.equal(await lock.isVisible(), true);
    });

    it("keeps what the operator typed when the login ends, and says why it asks again", async () => {
        await card(rateSessionPc).locator('[data-action="message"]').tap();
        await page.locator("#message-dialog").waitFor({ state: "visible" });
        assert.deepEqual(await layoutFaults(page, "#message-dialog"), []);
        await page.fill("#message-text", "Ten minutes left, top up at the counter");
        await page.check("#message-speak");
        // The login ends (expired, a restart, a new password): the hub answers the next request,
        // here the message itself, with 401.
        await context.clearCookies();
        await page.tap('#message-dialog button[type="submit"]');
        await page.locator("#relogin-dialog").waitFor({ state: "visible" });
        assert.deepEqual(await layoutFaults(page, "#relogin-dialog"), []);
        assert.match(await page.locator("#relogin-reason").textContent(), /no longer valid.*12 hours.*restarts.*password changes/s);
        assert.equal(await page.locator("#message-dialog").isVisible(), true);
        assert.equal(await page.inputValue("#message-text"), "Ten minutes left, top up at the counter");
        assert.equal(await page.isChecked("#message-speak"), true);
        assert.match(page.url(), /\/$/, "still on the dashboard");

        await page.fill("#relogin-user", USER);
        await page.fill("#relogin-password", PASSWORD + "-wrong");
        await page.tap('#relogin-dialog button[type="submit"]');
        await page.locator("#relogin-dialog [data-error]").waitFor({ state: "visible" });
        assert.equal((await page.locator("#relogin-dialog [data-error]").textContent()).trim(), "invalid credentials");
        await page.fill("#relogin-password", PASSWORD);
        await page.tap('#relogin-dialog button[type="submit"]');
        await page.locator("#relogin-dialog").waitFor({ state: "hidden" });
        assert.equal(await page.inputValue("#message-text"), "Ten minutes left, top up at the counter");
        await page.tap('#message-dialog button[type="submit"]');
        await page.locator("#message-dialog").waitFor({ state: "hidden" });
    });

    it("shows the hub's refusal when a PC already has a session", async () => {
        await card(refusedPc).locator('[data-action="start"]').tap();
        await page.locator("#start-dialog").waitFor({ state: "visible" });
        // Someone else (the console, another phone) starts a session on the PC meanwhile.
        const other = await page.request.post(`/api/pc/${refusedPc}/action`,
                                              { data: { action: "start", minutes: 30, rate_pkr: 100 } });
        assert.equal(other.status(), 200);
        await page.tap('#start-dialog button[type="submit"]');
        const error = page.locator("#start-dialog [data-error]");
        await error.waitFor({ state: "visible" });
        assert.equal((await error.textContent()).trim(), `PC ${refusedPc} already has an active session`);
        await page.tap("#start-dialog [data-close]");
        await waitForStatus(refusedPc, "active");
    });

    it("ends the sessions, shows the amount to collect, and counts them in today's takings", async () => {
        const me = await page.request.get("/api/me");
        const takingsShown = me.status() === 200 && (await me.json()).show_takings === true;
        const takings = page.locator("#takings");
        const sessionsToday = async () => {
            const text = (await takings.textContent()).trim();
            assert.match(text, /^Today \S+ \d+(?: · \S+ \d+ owed)? · \d+ sessions?$/);
            return Number(text.match(/(\d+) sessions?$/)[1]);
        };
        if (takingsShown) await eventually(async () => assert.equal(await takings.isVisible(), true), "the takings");
        else assert.equal(await takings.isVisible(), false, "no takings for a login that may not see them");
        const before = takingsShown ? await sessionsToday() : 0;

        const running = await cardText(rateSessionPc, ".cost");
        assert.equal(await endSession(rateSessionPc), running);
        assert.match(await endSession(packageSessionPc), new RegExp(`^\\S+ ${PACKAGE.price_pkr}$`));
        assert.match(await endSession(refusedPc), /^\S+ \d+$/);
        assert.match(await endSession(prepaidPc), /^\S+ \d+$/);
        if (takingsShown)
            await eventually(async () => assert.equal(await sessionsToday(), before + 4), "the takings after the ends");
    });

    it("shows what is left to collect of a prepaid session, and how the bill is made up", async () => {
        const post = (data) => page.request.post(`/api/pc/${rateSessionPc}/action`, { data });
        assert.equal((await post({ action: "start", mode: "prepaid", minutes: 60, rate_pkr: 120, prepaid_amount: 100 })).status(), 200);
        assert.equal((await post({ action: "extend", minutes: 30 })).status(), 200);
        await waitForStatus(rateSessionPc, "active");
        assert.match(await endSession(rateSessionPc), /^\S+ 60$/, "only the extension is left to collect");
        const details = await page.locator("#settled-details p").allTextContents();
        assert.deepEqual(details.map((line) => line.replace(/Rs /g, "")),
                         ["Bill 160 (prepaid 100 + extension 60)", "Prepaid at the start: 100"]);
    });

    it("sends the browser to the login page with the reason when its login ends", async () => {
        await context.clearCookies();
        await card(refusedPc).locator('[data-action="lock"]').tap(); // its answer is 401
        await page.waitForURL((url) => url.pathname === "/login" && url.search === "?ended=1");
        await page.locator("#login-ended").waitFor({ state: "visible" });
        assert.match(await page.locator("#login-ended").textContent(), /sign-in ended/);
        await login();
        await eventually(async () => assert.equal(await cardText(refusedPc, ".pill"), "idle"), "the cards");
    });

    it("logs out", async () => {
        await page.tap("#logout");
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
        await page.evaluate(() => window.scrollTo(0, 0));
        await shot("web-unreachable.png", process.env.ZENTAVO_E2E_UNREACHABLE_SCREENSHOT);
    });

    it("ran the pages without a script error", () => {
        assert.deepEqual(pageErrors, []);
    });
});
