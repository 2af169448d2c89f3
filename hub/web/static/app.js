// The web dashboard: one card per PC from GET /api/state, refreshed every two seconds, and the
// operator's actions through POST /api/pc/{id}/action. A 401 from any call means the session
// cookie is missing or no longer valid: with a dialog open, sign in again on top of it so that
// nothing typed is lost; otherwise go to the login page. While the hub cannot be reached the cards
// show their last state greyed out, frozen, with their buttons disabled.
"use strict";

const REFRESH_MS = 2000;
const TICK_MS = 200;
const RUNNING = new Set(["active", "warning", "locked"]);
const UNREACHABLE = "The hub cannot be reached. The cards show the last state it sent.";

const cards = new Map();      // pc_id -> { element, fields }
let tiles = new Map();        // pc_id -> the tile object of the last state
const deadlines = new Map();  // pc_id -> countdown of its session (see trackDeadline)
let bannerTimer = 0;
let currentPc = 0;            // the PC the open dialog acts on
let reachable = true;         // the last state request was answered
let everLoaded = false;       // this page has shown a state: a later 401 means the login ended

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

// ---- the hub out of reach ----

function setReachable(answered) {
    if (reachable === answered) return;
    reachable = answered;
    document.body.classList.toggle("unreachable", !answered);
    for (const card of cards.values()) setCardStale(card, !answered);
    if (answered) hideBanner();
}

function setCardStale(card, stale) {
    card.element.classList.toggle("stale", stale);
    for (const button of Object.values(card.fields.buttons)) button.disabled = stale;
}

function showUnreachable() {
    const banner = document.getElementById("banner");
    clearTimeout(bannerTimer);
    banner.textContent = UNREACHABLE;
    banner.hidden = false;
}

// ---- cards ----

function makeCard(pcId) {
    const element = document.getElementById("card-template").content.firstElementChild.cloneNode(true);
    element.dataset.pcId = pcId;
    const field = (selector) => element.querySelector(selector);
    const fields = {
        title: field(".card-title"), pill: field(".pill"), time: field(".time"),
        track: field(".track"), bar: field(".bar"), cost: field(".cost"), rate: field(".rate"),
        caption: field(".caption"), flags: field(".flags"),
        buttons: Object.fromEntries([...element.querySelectorAll("[data-action]")]
                                        .map((b) => [b.dataset.action, b])),
    };
    for (const button of element.querySelectorAll("[data-action]"))
        button.addEventListener("click", () => onCardAction(pcId, button.dataset.action));
    return { element, fields };
}

// The hub sends whole seconds, truncated, so one answer only says that the session ends between
// sentAt + remaining and answeredAt + remaining + 1 (seconds of performance.now()). The countdown
// keeps one end time inside that window and moves it only when a new answer's window leaves it
// out (an extension, a clock that drifted): answers do not nudge the countdown, which then steps
// once a second instead of catching up by two at each answer.
function trackDeadline(tile, sentAt, answeredAt) {
    if (!RUNNING.has(tile.status)) {
        deadlines.delete(tile.pc_id);
        return;
    }
    const earliest = sentAt / 1000 + tile.remaining_seconds;
    const latest = answeredAt / 1000 + tile.remaining_seconds + 1;
    const known = deadlines.get(tile.pc_id);
    const outside = known === undefined ? Infinity : Math.max(earliest - known, known - latest);
    if (outside > 1) deadlines.set(tile.pc_id, (earliest + latest) / 2); // a new or changed session
    else if (outside > 0) deadlines.set(tile.pc_id, Math.min(Math.max(known, earliest), latest));
}

function remainingNow(tile) {
    const deadline = deadlines.get(tile.pc_id);
    if (!RUNNING.has(tile.status) || deadline === undefined) return 0;
    return Math.max(0, deadline - performance.now() / 1000);
}

function updateCard(card, tile) {
    const f = card.fields;
    const running = RUNNING.has(tile.status);
    // A running countdown is moved by the clock alone (tickCountdowns), never by an answer; an
    // answer only starts or stops it.
    const counting = running && !tile.error;
    if (!counting) f.time.textContent = "--:--";
    else if (!card.counting) f.time.textContent = formatTime(remainingNow(tile));
    card.counting = counting;
    card.element.className = "card status-" + tile.status;
    f.title.textContent = tile.label;
    f.pill.textContent = tile.status;
    f.track.hidden = !running;
    f.bar.style.width = (Math.min(1, Math.max(0, tile.progress)) * 100).toFixed(1) + "%";
    f.cost.textContent = running ? formatCost(tile.cost_pkr, tile.currency) : capitalised(tile.status);
    f.rate.textContent = formatCost(tile.rate_pkr, tile.currency) + "/hr";
    const flags = cardFlags(tile);
    for (const [name, shown] of Object.entries(flags)) card.element.classList.toggle("flag-" + name, shown);
    f.flags.replaceChildren(...FLAG_TEXTS.filter(([name]) => flags[name]).map(([name, text]) => {
        const badge = document.createElement("span");
        badge.className = "flag " + name;
        badge.textContent = text;
        return badge;
    }));
    f.flags.hidden = f.flags.childElementCount === 0;
    if (tile.error) f.cost.textContent = "Cannot be priced";
    const notes = [];
    if (tile.error) notes.push(tile.error);
    if (running && !tile.connected && !flags.connection_lost) notes.push("Agent not connected");
    if (!tile.registered) notes.push("New PC: number it in the console");
    f.caption.textContent = notes.join(" · ");
    f.caption.hidden = notes.length === 0;
    f.buttons.start.hidden = running;
    f.buttons.extend.hidden = !running;
    f.buttons.end.hidden = !running;
    setCardStale(card, !reachable);
}

// The states a card names beside its status, in the order shown.
const FLAG_TEXTS = [
    ["error", "error"],
    ["connection_lost", "connection lost"],
    ["operator_locked", "locked by operator"],
    ["time_up", "time up"],
];

function cardFlags(tile) {
    return {
        error: typeof tile.error === "string" && tile.error !== "",
        connection_lost: tile.connection_lost === true,
        operator_locked: tile.operator_locked === true,
        time_up: tile.time_up === true,
    };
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

// Writes a countdown only when its text changes; frozen while the hub is out of reach.
function tickCountdowns() {
    if (!reachable) return;
    for (const [pcId, card] of cards) {
        const tile = tiles.get(pcId);
        if (!tile || !card.counting) continue;
        const text = formatTime(remainingNow(tile));
        if (card.fields.time.textContent !== text) card.fields.time.textContent = text;
    }
}

// Any answer but a state list (no answer, a server error, a body that is not JSON) counts as the
// hub out of reach, until the next good answer.
async function refresh() {
    const sentAt = performance.now();
    let list;
    try {
        list = await api("/api/state");
        if (!Array.isArray(list)) throw new Error("no state list");
    } catch (error) {
        if (error instanceof Unauthorized) return;
        setReachable(false);
        showUnreachable();
        return;
    }
    const answeredAt = performance.now();
    for (const tile of list) trackDeadline(tile, sentAt, answeredAt);
    tiles = new Map(list.map((t) => [t.pc_id, t]));
    setReachable(true);
    everLoaded = true;
    render(list);
    document.body.dataset.loaded = "true";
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
    document.getElementById("logout").addEventListener("click", async () => {
        try {
            await api("/api/logout", { method: "POST" });
        } catch (_) { /* leaving anyway */ }
        window.location.assign("/login");
    });
    refresh();
    setInterval(refresh, REFRESH_MS);
    setInterval(tickCountdowns, TICK_MS);
});
