// The web dashboard: the cards (cards.js) fed by the hub's event stream or polls (feed.js), the
// floor's inbox and takings (floor.js), and the operator's actions through
// POST /api/pc/{id}/action. A 401 from any call means the session cookie is missing or no longer
// valid: with a dialog open, sign in again on top of it so that nothing typed is lost; otherwise
// go to the login page.
"use strict";

const TICK_MS = 200;

let bannerTimer = 0;
let currentPc = 0; // the PC the open dialog acts on

class Unauthorized extends Error {}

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
        throw new Error(text);
    }
    return body;
}

function action(pcId, params) {
    return api("/api/pc/" + encodeURIComponent(pcId) + "/action", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(params),
    });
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
        submit.textContent = label;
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

function openEnd(pcId) {
    const tile = tiles.get(pcId);
    openDialog("end-dialog", pcId);
    document.getElementById("end-running").textContent =
        tile && RUNNING.has(tile.status) ? "Running bill: " + formatCost(tile.cost_pkr, tile.currency) : "";
}

// The end's answer: the big figure is what is left to collect now (the bill less what was prepaid);
// the lines under it say how the bill is made up when there is more to it than the time.
function showSettled(pcId, answer) {
    const tile = tiles.get(pcId);
    const symbol = tile ? tile.currency : "Rs";
    openDialog("settled-dialog", pcId);
    const settled = typeof answer.amount_pkr === "number";
    const toCollect = typeof answer.to_collect_pkr === "number" ? answer.to_collect_pkr : answer.amount_pkr;
    document.getElementById("settled-title").textContent = settled ? "Amount to collect" : "No open session";
    document.getElementById("settled-amount").textContent = settled ? formatCost(toCollect, symbol) : "";
    const lines = [];
    if (settled && (answer.prepaid_pkr > 0 || answer.extensions_pkr > 0)) {
        lines.push("Bill: " + formatCost(answer.amount_pkr, symbol));
        if (answer.prepaid_pkr > 0) lines.push("Prepaid at the start: " + formatCost(answer.prepaid_pkr, symbol));
        if (answer.extensions_pkr > 0) lines.push("Extensions: " + formatCost(answer.extensions_pkr, symbol));
    }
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
}

async function quickAction(pcId, name) {
    setCardWorking(pcId, name, true);
    try {
        await action(pcId, { action: name });
        hideBanner();
        refresh();
    } catch (error) {
        reportError(error);
    } finally {
        setCardWorking(pcId, name, false);
    }
}

function onCardAction(pcId, name) {
    if (name === "start") openStart(pcId);
    else if (name === "extend") openDialog("extend-dialog", pcId).querySelector("input").select();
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
    document.getElementById("extend-form").addEventListener("submit", (event) => {
        event.preventDefault();
        const minutes = parseInt(event.target.elements.minutes.value, 10);
        submitDialog(event.target.closest("dialog"),
                     () => action(currentPc, { action: "extend", minutes }));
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
    document.getElementById("end-form").addEventListener("submit", (event) => {
        event.preventDefault();
        const pcId = currentPc;
        submitDialog(event.target.closest("dialog"), async () => {
            const answer = await action(pcId, { action: "end" });
            refreshTakings();
            // Opened after the confirmation closes (submitDialog closes the current dialog).
            setTimeout(() => showSettled(pcId, answer), 0);
        });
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
