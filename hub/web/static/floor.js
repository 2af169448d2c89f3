// The floor's jobs beside the cards: the inbox of the PCs' extension requests, and today's takings
// in the header when the hub lets this login see them.
"use strict";

const TAKINGS_MS = 30000;

const requestRows = new Map(); // pc_id -> { element, label, minutes, ago, approve, deny }

function pendingRequests() {
    return tileOrder.map((id) => tiles.get(id))
        .filter((t) => t && typeof t.request_minutes === "number" && t.request_minutes > 0);
}

function makeRequestRow(pcId) {
    const element = document.getElementById("request-template").content.firstElementChild.cloneNode(true);
    element.dataset.pcId = pcId;
    const row = {
        element,
        label: element.querySelector(".request-pc"),
        minutes: element.querySelector(".request-minutes"),
        ago: element.querySelector(".request-ago"),
        error: element.querySelector("[data-error]"),
        approve: element.querySelector('[data-answer="approve_request"]'),
        deny: element.querySelector('[data-answer="deny_request"]'),
    };
    for (const button of [row.approve, row.deny]) {
        button.dataset.label = button.textContent;
        button.addEventListener("click", () => answerRequest(pcId, row, button));
    }
    return row;
}

// Keeps one row per pending request, in the cards' order, and the count on the header button.
function showRequests() {
    const pending = pendingRequests();
    const list = document.getElementById("request-list");
    const seen = new Set();
    let previous = null;
    for (const tile of pending) {
        seen.add(tile.pc_id);
        let row = requestRows.get(tile.pc_id);
        if (!row) {
            row = makeRequestRow(tile.pc_id);
            requestRows.set(tile.pc_id, row);
        }
        row.label.textContent = tile.label;
        row.minutes.textContent = "+" + tile.request_minutes + " min";
        row.requestedAt = tile.requested_at;
        placeAfter(list, previous, row.element);
        previous = row.element;
    }
    for (const [pcId, row] of requestRows) {
        if (!seen.has(pcId)) {
            row.element.remove();
            requestRows.delete(pcId);
        }
    }
    showRequestAges();
    document.getElementById("no-requests").hidden = pending.length > 0;
    const count = document.getElementById("request-count");
    count.textContent = String(pending.length);
    document.getElementById("requests-button").classList.toggle("waiting", pending.length > 0);
}

function showRequestAges() {
    for (const row of requestRows.values()) {
        const text = typeof row.requestedAt === "number" ? formatMinutesAgo(hubNow() - row.requestedAt) : "";
        if (row.ago.textContent !== text) row.ago.textContent = text;
    }
}

// Both buttons wait for the hub's answer; a refusal stays on the row in the hub's words.
async function answerRequest(pcId, row, pressed) {
    const buttons = [row.approve, row.deny];
    buttons.forEach((b) => { b.disabled = true; });
    pressed.textContent = "Working…";
    row.error.hidden = true;
    try {
        await action(pcId, { action: pressed.dataset.answer });
        refresh();
    } catch (error) {
        if (error instanceof Unauthorized) return;
        row.error.textContent = error instanceof TypeError ? "The hub cannot be reached." : error.message;
        row.error.hidden = false;
    } finally {
        pressed.textContent = pressed.dataset.label;
        buttons.forEach((b) => { b.disabled = false; });
    }
}

function openInbox() {
    showRequests();
    document.getElementById("inbox-dialog").showModal();
}

// ---- today's takings ----

let takingsShown = false;

async function refreshTakings() {
    if (!takingsShown) return;
    const box = document.getElementById("takings");
    try {
        const today = await api("/api/today");
        // The money taken today, then what today's sessions still owe when they owe anything.
        const owed =
            today.owed_pkr > 0 ? " · " + formatCost(today.owed_pkr, today.currency) + " owed" : "";
        box.textContent = "Today " + formatCost(today.takings_pkr, today.currency) + owed + " · " +
                          today.sessions + (today.sessions === 1 ? " session" : " sessions");
        box.hidden = false;
    } catch (error) {
        // A setting turned off meanwhile (403) hides the figure; a failed request keeps the last one.
        if (!(error instanceof TypeError)) box.hidden = true;
    }
}

async function startTakings() {
    try {
        const me = await api("/api/me");
        takingsShown = me !== null && me.show_takings === true;
    } catch (_) {
        takingsShown = false; // a hub that does not say: no figure
    }
    if (!takingsShown) return;
    refreshTakings();
    setInterval(refreshTakings, TAKINGS_MS);
}

function wireInbox() {
    document.getElementById("requests-button").addEventListener("click", openInbox);
    setInterval(showRequestAges, 1000);
}
