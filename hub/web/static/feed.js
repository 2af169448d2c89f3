// Where the tiles come from: the hub's event stream while it is open, and polls of /api/state
// every 2 s when it is not (refused, cut, or a hub without it), with a new try at the stream now
// and then. Whatever the source, cards whose data has not been confirmed for 5 s are greyed
// with their age, and frozen, until the next message.
"use strict";

const POLL_MS = 2000;
const STREAM_RETRY_MS = 30000;
const STALE_AFTER_MS = 5000;
const UNREACHABLE = "The hub cannot be reached. The cards show the last state it sent.";

let stream = null;
let pollTimer = 0;
let streamRetryTimer = 0;
let lastHeard = -Infinity; // performance.now() of the last stream message or answered poll
let reachable = true;      // the last request for the state was answered
let everLoaded = false;    // this page has shown a state: a later 401 means the login ended
let hubClockOffset = 0;    // the hub's clock less this browser's, in seconds, from "alive"

function heard() {
    lastHeard = performance.now();
    reachable = true;
}

// The hub's clock now, in seconds since the epoch: requests are stamped by it.
function hubNow() {
    return Date.now() / 1000 + hubClockOffset;
}

function parsed(data) {
    try {
        return JSON.parse(data);
    } catch (_) {
        return null;
    }
}

function openStream() {
    clearTimeout(streamRetryTimer);
    const source = new EventSource("/api/events");
    stream = source;
    source.addEventListener("state", (event) => {
        const list = parsed(event.data);
        if (!Array.isArray(list)) return;
        stopPolling();
        heard();
        const at = performance.now();
        applyState(list, at, at);
        everLoaded = true;
    });
    source.addEventListener("pc", (event) => {
        const tile = parsed(event.data);
        if (!tile || typeof tile.pc_id !== "number") return;
        heard();
        applyTile(tile, performance.now());
    });
    source.addEventListener("alive", (event) => {
        const body = parsed(event.data);
        if (body && typeof body.now === "number") hubClockOffset = body.now - Date.now() / 1000;
        heard();
    });
    source.addEventListener("error", () => {
        if (stream !== source) return;
        source.close();
        stream = null;
        streamLost();
    });
}

// One poll at once tells an ended login (401) from a hub out of reach; polls go on until the
// stream is back.
function streamLost() {
    refresh();
    startPolling();
    streamRetryTimer = setTimeout(openStream, STREAM_RETRY_MS);
}

function startPolling() {
    if (!pollTimer) pollTimer = setInterval(refresh, POLL_MS);
}

function stopPolling() {
    clearInterval(pollTimer);
    pollTimer = 0;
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
        reachable = false;
        showFreshness();
        return;
    }
    heard();
    applyState(list, sentAt, performance.now());
    everLoaded = true;
    showFreshness();
}

// Greys the cards out, with their age, while what they show is not confirmed.
function showFreshness() {
    const age = performance.now() - lastHeard;
    const stale = everLoaded && (!reachable || age > STALE_AFTER_MS);
    const ageText = "updated " + formatAgo(age / 1000);
    for (const card of cards.values()) setCardStale(card, stale, ageText);
    document.body.classList.toggle("unreachable", stale);
    const banner = document.getElementById("banner");
    if (stale && !(banner.textContent === UNREACHABLE && !banner.hidden)) showBanner(UNREACHABLE, 0);
    else if (!stale && banner.textContent === UNREACHABLE && !banner.hidden) hideBanner();
}

function startFeed() {
    openStream();
    setInterval(showFreshness, 200);
}
