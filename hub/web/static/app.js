// The web dashboard: one card per PC from GET /api/state, refreshed every two seconds, and the
// operator's actions through POST /api/pc/{id}/action. A 401 from any call means the session
// cookie is missing or expired: go to the login page.
"use strict";

const REFRESH_MS = 2000;
const RUNNING = new Set(["active", "warning", "locked"]);

const cards = new Map();      // pc_id -> { element, fields }
let tiles = new Map();        // pc_id -> the tile object of the last state
let fetchedAt = 0;            // performance.now() of the last state
let bannerTimer = 0;
let currentPc = 0;            // the PC the open dialog acts on

class Unauthorized extends Error {}

// ---- API ----

async function api(path, options = {}) {
    const response = await fetch(path, { credentials: "same-origin", ...options });
    if (response.status === 401) {
        window.location.assign("/login");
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

// ---- formatting (the console's countdown and money texts) ----

function formatTime(seconds) {
    const whole = Math.max(0, Math.trunc(seconds));
    const hours = Math.floor(whole / 3600);
    const minutes = Math.floor((whole % 3600) / 60);
    const rest = whole % 60;
    const two = (n) => String(n).padStart(2, "0");
    return hours > 0 ? hours + ":" + two(minutes) + ":" + two(rest) : two(minutes) + ":" + two(rest);
}

function formatCost(amount, symbol) {
    return (symbol || "Rs") + " " + Math.trunc(amount);
}

function capitalised(word) {
    return word.charAt(0).toUpperCase() + word.slice(1);
}

// ---- messages to the operator ----

function showBanner(text) {
    const banner = document.getElementById("banner");
    banner.textContent = text;
    banner.hidden = false;
    clearTimeout(bannerTimer);
    bannerTimer = setTimeout(() => { banner.hidden = true; }, 8000);
}

function hideBanner() {
    clearTimeout(bannerTimer);
    document.getElementById("banner").hidden = true;
}

function reportError(error) {
    if (error instanceof Unauthorized) return;
    showBanner(error instanceof TypeError ? "The hub cannot be reached." : error.message);
}

// ---- cards ----

function makeCard(pcId) {
    const element = document.getElementById("card-template").content.firstElementChild.cloneNode(true);
    element.dataset.pcId = pcId;
    const field = (selector) => element.querySelector(selector);
    const fields = {
        title: field(".card-title"), pill: field(".pill"), time: field(".time"),
        track: field(".track"), bar: field(".bar"), cost: field(".cost"), rate: field(".rate"),
        caption: field(".caption"),
        buttons: Object.fromEntries([...element.querySelectorAll("[data-action]")]
                                        .map((b) => [b.dataset.action, b])),
    };
    for (const button of element.querySelectorAll("[data-action]"))
        button.addEventListener("click", () => onCardAction(pcId, button.dataset.action));
    return { element, fields };
}

function remainingNow(tile) {
    if (!RUNNING.has(tile.status)) return 0;
    return Math.max(0, tile.remaining_seconds - (performance.now() - fetchedAt) / 1000);
}

function updateCard(card, tile) {
    const f = card.fields;
    const running = RUNNING.has(tile.status);
    card.element.className = "card status-" + tile.status;
    f.title.textContent = tile.label;
    f.pill.textContent = tile.status;
    f.time.textContent = running ? formatTime(remainingNow(tile)) : "--:--";
    f.track.hidden = !running;
    f.bar.style.width = (Math.min(1, Math.max(0, tile.progress)) * 100).toFixed(1) + "%";
    f.cost.textContent = running ? formatCost(tile.cost_pkr, tile.currency) : capitalised(tile.status);
    f.rate.textContent = formatCost(tile.rate_pkr, tile.currency) + "/hr";
    const notes = [];
    if (running && !tile.connected) notes.push("Agent not connected");
    if (!tile.registered) notes.push("New PC: number it in the console");
    f.caption.textContent = notes.join(" · ");
    f.caption.hidden = notes.length === 0;
    f.buttons.start.hidden = running;
    f.buttons.extend.hidden = !running;
    f.buttons.end.hidden = !running;
}

function render(list) {
    const grid = document.getElementById("grid");
    const seen = new Set();
    let previous = null;
    for (const tile of list) {
        seen.add(tile.pc_id);
        let card = cards.get(tile.pc_id);
        if (!card) {
            card = makeCard(tile.pc_id);
            cards.set(tile.pc_id, card);
        }
        updateCard(card, tile);
        // Keep the state's order without moving cards that are already in place.
        const wanted = previous ? previous.nextSibling : grid.firstChild;
        if (wanted !== card.element) grid.insertBefore(card.element, wanted);
        previous = card.element;
    }
    for (const [pcId, card] of cards) {
        if (!seen.has(pcId)) {
            card.element.remove();
            cards.delete(pcId);
        }
    }
    document.getElementById("empty").hidden = list.length > 0;

    const running = list.filter((t) => RUNNING.has(t.status));
    const symbol = list.length ? list[0].currency : "Rs";
    const inProgress = running.reduce((sum, t) => sum + t.cost_pkr, 0);
    document.getElementById("summary").textContent =
        list.length + " PCs · " + running.length + " running · " + formatCost(inProgress, symbol);
}

function tickCountdowns() {
    for (const [pcId, card] of cards) {
        const tile = tiles.get(pcId);
        if (tile && RUNNING.has(tile.status)) card.fields.time.textContent = formatTime(remainingNow(tile));
    }
}

async function refresh() {
    try {
        const list = await api("/api/state");
        tiles = new Map(list.map((t) => [t.pc_id, t]));
        fetchedAt = performance.now();
        render(list);
        document.body.dataset.loaded = "true";
    } catch (error) {
        reportError(error);
    }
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

// Runs a dialog's request with its buttons disabled; closes it on success.
async function submitDialog(dialog, work) {
    const buttons = dialog.querySelectorAll("button");
    buttons.forEach((b) => { b.disabled = true; });
    try {
        await work();
        dialog.close();
        hideBanner();
        refresh();
    } catch (error) {
        dialogError(dialog, error);
    } finally {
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
    form.elements.prepaid_amount.value = 0;
    document.getElementById("start-rate-label").textContent = "Rate (" + symbol + "/hr)";
    document.getElementById("start-prepaid-label").textContent = "Prepaid amount (" + symbol + ")";

    const packageSelect = document.getElementById("start-package");
    const packageOption = form.elements.mode.querySelector("option[value=package]");
    packageSelect.replaceChildren();
    packageOption.hidden = true;
    packageOption.disabled = true;
    showStartRows();
    try {
        const packages = await api("/api/packages");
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

function showSettled(pcId, amount) {
    const tile = tiles.get(pcId);
    openDialog("settled-dialog", pcId);
    const settled = amount !== null && amount !== undefined;
    document.getElementById("settled-title").textContent = settled ? "Amount to collect" : "No open session";
    document.getElementById("settled-amount").textContent =
        settled ? formatCost(amount, tile ? tile.currency : "Rs") : "";
}

async function quickAction(pcId, name) {
    try {
        await action(pcId, { action: name });
        hideBanner();
        refresh();
    } catch (error) {
        reportError(error);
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
            // Opened after the confirmation closes (submitDialog closes the current dialog).
            setTimeout(() => showSettled(pcId, answer.amount_pkr), 0);
        });
    });
    document.getElementById("settled-form").addEventListener("submit", (event) => {
        event.preventDefault();
        event.target.closest("dialog").close();
    });
}

document.addEventListener("DOMContentLoaded", () => {
    wireDialogs();
    document.getElementById("logout").addEventListener("click", async () => {
        try {
            await api("/api/logout", { method: "POST" });
        } catch (_) { /* leaving anyway */ }
        window.location.assign("/login");
    });
    refresh();
    setInterval(refresh, REFRESH_MS);
    setInterval(tickCountdowns, 1000);
});
