// The web dashboard: the cards (cards.js) fed by the hub's event stream or polls (feed.js), the
// floor's inbox and takings (floor.js), the till (till.js), and the operator's actions through
// POST /api/pc/{id}/action. A 401 from any call means the session cookie is missing or no longer
// valid: with a dialog open, sign in again on top of it so that nothing typed is lost; otherwise
// go to the login page.
"use strict";

const TICK_MS = 200;

let bannerTimer = 0;
let currentPc = 0; // the PC the open dialog acts on

class Unauthorized extends Error {}

// A refusal with the hub's answer kept, for the answers that ask something back.
class Refused extends Error {
    constructor(text, body) {
        super(text);
        this.body = body;
    }
}

// ---- API ----

async function api(path, options = {}) {
    const response = await fetch(path, { credentials: "same-origin", ...options });
    if (response.status === 401) {
        loginEnded();
        throw new Unauthorized("unauthorized");
    }
    let body = null;
    try {
        body = await response.json();
    } catch (_) { /* an answer without JSON */ }
    if (!response.ok) {
        const text = body && typeof body.error === "string" ? body.error
                                                           : "The hub answered " + response.status;
        throw new Refused(text, body);
    }
    return body;
}

function postJson(path, params) {
    return api(path, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(params),
    });
}

// One act, sent once: `once` holds its request id, kept while the hub could not be reached (the
// same tap sent again is then answered once) and renewed as soon as the hub answered.
async function sendOnce(once, path, params) {
    if (!once.id) once.id = newRequestId();
    try {
        const answer = await postJson(path, { ...params, request_id: once.id });
        once.id = "";
        return answer;
    } catch (error) {
        if (!(error instanceof TypeError)) once.id = "";
        throw error;
    }
}

function action(pcId, params, once = {}) {
    return sendOnce(once, "/api/pc/" + encodeURIComponent(pcId) + "/action", params);
}

// ---- messages to the operator ----

// A banner that goes by itself after showMs; 0 keeps it until it is hidden.
function showBanner(text, showMs = 8000) {
    const banner = document.getElementById("banner");
    banner.textContent = text;
    banner.hidden = false;
    clearTimeout(bannerTimer);
    if (showMs > 0) bannerTimer = setTimeout(() => { banner.hidden = true; }, showMs);
}

function hideBanner() {
    clearTimeout(bannerTimer);
    document.getElementById("banner").hidden = true;
}

function reportError(error) {
    if (error instanceof Unauthorized) return;
    showBanner(error instanceof TypeError ? "The hub cannot be reached." : error.message);
}

// ---- an ended login ----

function openDialogs() {
    return [...document.querySelectorAll("dialog[open]")].filter((d) => d.id !== "relogin-dialog");
}

// With a dialog open, asks for the password on top of it and keeps what the operator typed;
// otherwise the login page says why it asks.
function loginEnded() {
    if (openDialogs().length === 0) {
        window.location.assign(everLoaded ? "/login?ended=1" : "/login");
        return;
    }
    const relogin = document.getElementById("relogin-dialog");
    if (relogin.open) return;
    const form = document.getElementById("relogin-form");
    form.querySelector("[data-error]").hidden = true;
    relogin.showModal();
    (form.elements.user.value ? form.elements.password : form.elements.user).focus();
}

async function signInAgain(form) {
    const error = form.querySelector("[data-error]");
    await signIn(form.elements.user.value, form.elements.password.value);
    form.elements.password.value = "";
    error.hidden = true;
    form.closest("dialog").close();
    for (const dialog of openDialogs()) {
        const note = dialog.querySelector("[data-error]");
        if (note) note.hidden = true;
    }
    refresh();
}

// ---- dialogs ----

function openDialog(id, pcId) {
    currentPc = pcId;
    const dialog = document.getElementById(id);
    const tile = tiles.get(pcId);
    for (const label of dialog.querySelectorAll("[data-pc-label]")) label.textContent = tile ? tile.label : "PC #" + pcId;
    const error = dialog.querySelector("[data-error]");
    if (error) error.hidden = true;
    dialog.showModal();
    return dialog;
}

function dialogError(dialog, error) {
    if (error instanceof Unauthorized) return;
    const box = dialog.querySelector("[data-error]");
    box.textContent = error instanceof TypeError ? "The hub cannot be reached." : error.message;
    box.hidden = false;
}

// Runs a dialog's request with its buttons disabled and its main button saying so, until the
// hub's answer; closes it on success.
async function submitDialog(dialog, work) {
    const buttons = dialog.querySelectorAll("button");
    const submit = dialog.querySelector("button[type=submit]");
    const label = submit.textContent;
    buttons.forEach((b) => { b.disabled = true; });
    submit.textContent = "Working…";
    dialog.querySelector("[data-error]").hidden = true;
    try {
        await work();
        dialog.close();
        hideBanner();
        refresh();
    } catch (error) {
        dialogError(dialog, error);
    } finally {
        // A work that asked something back has said so on the button already.
        if (submit.textContent === "Working…") submit.textContent = label;
        buttons.forEach((b) => { b.disabled = false; });
    }
}

function showStartRows() {
    const mode = document.getElementById("start-mode").value;
    for (const row of document.querySelectorAll("#start-form [data-for]")) {
        const shown = row.dataset.for.split(" ").includes(mode);
        row.hidden = !shown;
        for (const input of row.querySelectorAll("input, select")) input.disabled = !shown;
    }
}

async function openStart(pcId) {
    const tile = tiles.get(pcId);
    const symbol = tile ? tile.currency : "Rs";
    const dialog = openDialog("start-dialog", pcId);
    const form = document.getElementById("start-form");
    form.elements.mode.value = "rate";
    form.elements.minutes.value = 60;
    form.elements.rate_pkr.value = tile ? tile.rate_pkr : 100;
    form.elements.prepaid_amount.value = ""; // an amount the operator types, never a guess
    document.getElementById("start-rate-label").textContent = "Rate (" + symbol + "/hr)";
    document.getElementById("start-prepaid-label").textContent = "Prepaid amount (" + symbol + ")";

    const packageSelect = document.getElementById("start-package");
    const packageOption = form.elements.mode.querySelector("option[value=package]");
    packageSelect.replaceChildren();
    packageOption.hidden = true;
    packageOption.disabled = true;
    showStartRows();
    try {
        const packages = await loadPackages();
        for (const p of packages) {
            const option = document.createElement("option");
            option.value = p.id;
            option.textContent = p.name + " — " + p.minutes + " min · " + formatCost(p.price_pkr, symbol);
            packageSelect.append(option);
        }
        packageOption.hidden = packages.length === 0;
        packageOption.disabled = packages.length === 0;
    } catch (error) {
        dialogError(dialog, error);
    }
}

// The hub's packages; their prices also name a package session's terms on its card.
async function loadPackages() {
    const packages = await api("/api/packages");
    packagePrices.clear();
    for (const p of packages) packagePrices.set(p.name, p.price_pkr);
    return packages;
}

function startParams(form) {
    const number = (name) => parseInt(form.elements[name].value, 10);
    const mode = form.elements.mode.value;
    if (mode === "package")
        return { action: "start", mode, package_id: number("package_id"), rate_pkr: number("rate_pkr") };
    if (mode === "prepaid")
        return { action: "start", mode, minutes: number("minutes"), rate_pkr: number("rate_pkr"),
                 prepaid_amount: number("prepaid_amount") };
    return { action: "start", mode: "rate", minutes: number("minutes"), rate_pkr: number("rate_pkr") };
}

// ---- extending: the choices with their price and the new end, asked again when another
// extension came just before ----

const extendAct = {};
let extendChoice = 30;
let extendPrices = new Map(); // minutes -> price, from the hub's offer for this session
let extendConfirm = false;    // the hub asked: the next send says yes

function showExtendChoices() {
    const tile = tiles.get(currentPc);
    const symbol = tile ? tile.currency : "Rs";
    const endsAt = tile ? hubNow() + remainingNow(tile) : hubNow();
    for (const button of document.querySelectorAll("#extend-dialog [data-minutes]")) {
        const minutes = Number(button.dataset.minutes);
        button.setAttribute("aria-pressed", String(minutes === extendChoice));
        const price = extendPrices.get(minutes);
        button.querySelector(".choice-sub").textContent = price === undefined ? "" : formatCost(price, symbol);
    }
    const price = extendPrices.get(extendChoice);
    document.getElementById("extend-preview").textContent =
        "Ends at " + formatClock(endsAt + extendChoice * 60) +
        (price === undefined ? "" : " · " + formatCost(price, symbol) + " more");
    document.querySelector('#extend-form button[type="submit"]').textContent =
        extendConfirm ? "Extend anyway" : "Extend +" + extendChoice + " min";
}

async function openExtend(pcId) {
    const dialog = openDialog("extend-dialog", pcId);
    extendConfirm = false;
    extendPrices = new Map();
    showExtendChoices();
    try {
        const offer = await api("/api/pc/" + encodeURIComponent(pcId) + "/extend_offer");
        extendPrices = new Map(offer.choices.map((c) => [c.minutes, c.price_pkr]));
        showExtendChoices();
    } catch (error) {
        dialogError(dialog, error);
    }
}

async function sendExtend() {
    const params = { action: "extend", minutes: extendChoice };
    if (extendConfirm) params.confirm = true;
    try {
        await action(currentPc, params, extendAct);
    } catch (error) {
        if (error instanceof Refused && error.body && error.body.confirm_needed === true) {
            extendConfirm = true;
            showExtendChoices();
            throw new Error(error.message + ". Extend again?");
        }
        throw error;
    }
}

// ---- ending: the bill, and its payment taken now or left for the till ----

const endAct = {};
let endOwed = 0;

function showEndReason() {
    const form = document.getElementById("end-form");
    const tile = tiles.get(currentPc);
    const symbol = tile ? tile.currency : "Rs";
    const outcome = showPaymentOutcome(form, endOwed, symbol);
    form.querySelector('button[type="submit"]').textContent =
        "End and take " + formatCost(outcome.amount, symbol) + outcomeRest(outcome, symbol);
}

async function openEnd(pcId) {
    const tile = tiles.get(pcId);
    openDialog("end-dialog", pcId);
    const symbol = tile ? tile.currency : "Rs";
    const running = tile && RUNNING.has(tile.status);
    endOwed = running ? owedNow(tile) : 0;
    document.getElementById("end-running").textContent =
        running ? "Running bill " + formatCost(tile.cost_pkr, symbol) +
                  (typeof tile.prepaid_pkr === "number" ? " · prepaid " + formatCost(tile.prepaid_pkr, symbol) : "") : "";
    const form = document.getElementById("end-form");
    document.getElementById("end-amount-label").textContent = "Amount taken (" + symbol + ")";
    form.elements.amount_pkr.value = endOwed;
    form.elements.discount.checked = false;
    form.elements.reason.value = "";
    showEndReason();
    await fillMethods(form.elements.method);
}

const SHORT_TITLES = { part: "Paid in part", discount: "Paid with a discount" };

// The end's answer: the big figure is what is left to collect now (the bill less what was prepaid);
// the line under it is the bill with its parts, then whether it was paid. `outcome` is what the
// payment sent did to the bill (none when it ended unpaid): the rest is worked out from the hub's
// figure, which may be a rupee past the phone's.
function showSettled(pcId, answer, terms, outcome) {
    const tile = tiles.get(pcId);
    const symbol = tile ? tile.currency : "Rs";
    openDialog("settled-dialog", pcId);
    const settled = typeof answer.amount_pkr === "number";
    const toCollect = typeof answer.to_collect_pkr === "number" ? answer.to_collect_pkr : answer.amount_pkr;
    const paid = answer.paid === true || toCollect === 0;
    const short = settled && paid && outcome !== null && outcome.kind in SHORT_TITLES;
    document.getElementById("settled-title").textContent =
        !settled ? "No open session" : short ? SHORT_TITLES[outcome.kind] : paid ? "Paid" : "Amount to collect";
    document.getElementById("settled-amount").textContent = settled ? formatCost(toCollect, symbol) : "";
    const lines = [];
    if (settled) lines.push("Bill " + billText(answer, terms, symbol));
    if (settled && answer.prepaid_pkr > 0) lines.push("Prepaid at the start: " + formatCost(answer.prepaid_pkr, symbol));
    if (answer.time_up === true) lines.push("The time was up before the end; the bill stops at the allowance.");
    if (typeof answer.note === "string" && answer.note) lines.push("Note: " + answer.note);
    const details = document.getElementById("settled-details");
    details.replaceChildren(...lines.map((text) => {
        const line = document.createElement("p");
        line.className = "sub";
        line.textContent = text;
        return line;
    }));
    details.hidden = lines.length === 0;
    let left = "";
    if (settled && !paid) left = "Left unpaid: take it from the Till's unpaid list.";
    else if (short)
        left = "Took " + formatCost(outcome.amount, symbol) + "; " +
               formatCost(Math.max(0, toCollect - outcome.amount), symbol) +
               (outcome.kind === "part" ? " still owed: take it from the Till's unpaid list." : " given up.");
    document.getElementById("settled-paid").textContent = left;
}

async function endSession(withPayment) {
    const pcId = currentPc;
    const tile = tiles.get(pcId);
    const terms = tile ? { mode: tile.mode, rate_pkr: tile.rate_pkr,
                           package_price: packagePrices.get(tile.package_name) } : {};
    const form = document.getElementById("end-form");
    const params = { action: "end" };
    const outcome = withPayment ? paymentOutcome(endOwed, parseInt(form.elements.amount_pkr.value, 10),
                                                 form.elements.discount.checked)
                                : null;
    if (withPayment) {
        // What the phone showed may be a rupee behind the bill at the hub's end: the hub takes
        // what is owed unless the operator typed another amount.
        params.payment = { method: form.elements.method.value, reason: form.elements.reason.value.trim(),
                           discount: outcome.kind === "discount" };
        if (outcome.kind !== "exact") params.payment.amount_pkr = outcome.amount;
    }
    const answer = await action(pcId, params, endAct);
    refreshTakings();
    refreshTillButton();
    // Opened after the end dialog closes (submitDialog closes the current dialog).
    setTimeout(() => showSettled(pcId, answer, terms, outcome), 0);
}

const cardActs = new Map(); // pc_id -> its quick act's request id, while one is unanswered

async function quickAction(pcId, name) {
    setCardWorking(pcId, name, true);
    hideCardError(pcId);
    if (!cardActs.has(pcId)) cardActs.set(pcId, {});
    try {
        await action(pcId, { action: name }, cardActs.get(pcId));
        refresh();
    } catch (error) {
        if (error instanceof Unauthorized) return;
        const text = error instanceof TypeError ? "The hub cannot be reached." : error.message;
        if (!showCardError(pcId, text)) reportError(error);
    } finally {
        setCardWorking(pcId, name, false);
    }
}

function onCardAction(pcId, name) {
    if (name === "start") openStart(pcId);
    else if (name === "extend") openExtend(pcId);
    else if (name === "end") openEnd(pcId);
    else if (name === "message") openDialog("message-dialog", pcId);
    else quickAction(pcId, name);
}

function wireDialogs() {
    for (const dialog of document.querySelectorAll("dialog"))
        for (const close of dialog.querySelectorAll("[data-close]"))
            close.addEventListener("click", () => dialog.close());

    document.getElementById("start-mode").addEventListener("change", showStartRows);
    document.getElementById("start-form").addEventListener("submit", (event) => {
        event.preventDefault();
        const form = event.target;
        submitDialog(form.closest("dialog"), () => action(currentPc, startParams(form)));
    });
    for (const choice of document.querySelectorAll("#extend-dialog [data-minutes]"))
        choice.addEventListener("click", () => {
            extendChoice = Number(choice.dataset.minutes);
            extendConfirm = false;
            document.querySelector("#extend-dialog [data-error]").hidden = true;
            showExtendChoices();
        });
    document.getElementById("extend-form").addEventListener("submit", (event) => {
        event.preventDefault();
        submitDialog(event.target.closest("dialog"), sendExtend);
    });
    document.getElementById("message-form").addEventListener("submit", (event) => {
        event.preventDefault();
        const form = event.target;
        const params = { action: "message", text: form.elements.text.value, speak: form.elements.speak.checked };
        submitDialog(form.closest("dialog"), async () => {
            await action(currentPc, params);
            form.elements.text.value = "";
        });
    });
    const endForm = document.getElementById("end-form");
    endForm.elements.amount_pkr.addEventListener("input", showEndReason);
    endForm.elements.discount.addEventListener("change", showEndReason);
    endForm.addEventListener("submit", (event) => {
        event.preventDefault();
        submitDialog(endForm.closest("dialog"), () => endSession(true));
    });
    document.getElementById("end-later").addEventListener("click", () => {
        submitDialog(endForm.closest("dialog"), () => endSession(false));
    });
    document.getElementById("settled-form").addEventListener("submit", (event) => {
        event.preventDefault();
        event.target.closest("dialog").close();
    });
    document.getElementById("relogin-form").addEventListener("submit", async (event) => {
        event.preventDefault();
        const form = event.target;
        const button = form.querySelector("button[type=submit]");
        button.disabled = true;
        try {
            await signInAgain(form);
        } catch (error) {
            const box = form.querySelector("[data-error]");
            box.textContent = error.message;
            box.hidden = false;
            form.elements.password.select();
        } finally {
            button.disabled = false;
        }
    });
}

document.addEventListener("DOMContentLoaded", () => {
    wireDialogs();
    wireFilter();
    wireInbox();
    wireTill();
    document.getElementById("logout").addEventListener("click", async () => {
        try {
            await api("/api/logout", { method: "POST" });
        } catch (_) { /* leaving anyway */ }
        window.location.assign("/login");
    });
    startFeed();
    startTakings();
    loadPackages().then(() => { for (const [pcId, card] of cards) updateCard(card, tiles.get(pcId)); },
                        () => { /* the cards name packages without their price */ });
    setInterval(tickCountdowns, TICK_MS);
});
