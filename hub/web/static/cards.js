// One card per PC, updated in place as tiles arrive (a whole list or one tile), so that focus,
// scroll and an open dialog survive every update; the filter box and the state menu above them.
// Cards that need the operator (a request waiting, time up, connection lost) come first.
"use strict";

const RUNNING = new Set(["active", "warning", "locked"]);

const cards = new Map();         // pc_id -> { element, fields, counting, working }
const tiles = new Map();         // pc_id -> the last tile object heard for it
const deadlines = new Map();     // pc_id -> countdown of its session (see trackDeadline)
const packagePrices = new Map(); // package name -> price, from /api/packages
let tileOrder = [];              // pc_ids in the order of the last whole list
let chosenChip = "";             // the state that narrows the list, or "" for all
let filterText = "";

// The states of the state menu, in its order, and which tiles each one holds.
const CHIPS = [
    ["active", (t) => t.status === "active"],
    ["warning", (t) => t.status === "warning"],
    ["locked", (t) => t.status === "locked"],
    ["idle", (t) => t.status === "idle"],
    ["offline", (t) => t.status === "offline"],
    ["connection_lost", (t) => t.connection_lost === true],
];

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

function needsAttention(tile) {
    return (typeof tile.request_minutes === "number" && tile.request_minutes > 0) ||
        tile.time_up === true || tile.connection_lost === true;
}

function makeCard(pcId) {
    const element = document.getElementById("card-template").content.firstElementChild.cloneNode(true);
    element.dataset.pcId = pcId;
    const field = (selector) => element.querySelector(selector);
    const fields = {
        title: field(".card-title"), pill: field(".pill"), time: field(".time"),
        track: field(".track"), bar: field(".bar"), cost: field(".cost"), rate: field(".rate"),
        caption: field(".caption"), flags: field(".flags"), age: field(".age"),
        error: field("[data-card-error]"),
        buttons: Object.fromEntries([...element.querySelectorAll("[data-action]")]
                                        .map((b) => [b.dataset.action, b])),
    };
    for (const button of Object.values(fields.buttons)) {
        button.dataset.label = button.textContent;
        button.addEventListener("click", () => onCardAction(pcId, button.dataset.action));
    }
    return { element, fields, counting: false, working: new Set(), errorTimer: 0 };
}

// The hub sends whole seconds, truncated, so one tile only says that the session ends between
// sentAt + remaining and heardAt + remaining + 1 (seconds of performance.now()). The countdown
// keeps one end time inside that window and moves it only when a new tile's window leaves it
// out (an extension, a clock that drifted): tiles do not nudge the countdown, which then steps
// once a second instead of catching up at each tile.
function trackDeadline(tile, sentAt, heardAt) {
    if (!RUNNING.has(tile.status)) {
        deadlines.delete(tile.pc_id);
        return;
    }
    const earliest = sentAt / 1000 + tile.remaining_seconds;
    const latest = heardAt / 1000 + tile.remaining_seconds + 1;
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
    // A running countdown is moved by the clock alone (tickCountdowns), never by a tile; a tile
    // only starts or stops it.
    const counting = running && !tile.error;
    if (!counting) f.time.textContent = "--:--";
    else if (!card.counting) f.time.textContent = formatTime(remainingNow(tile));
    card.counting = counting;
    const stale = card.element.classList.contains("stale");
    card.element.className = "card status-" + tile.status + (stale ? " stale" : "");
    f.title.textContent = tile.label;
    f.pill.textContent = tile.status;
    f.track.hidden = !running;
    f.bar.style.width = (Math.min(1, Math.max(0, tile.progress)) * 100).toFixed(1) + "%";
    f.cost.textContent = running ? formatCost(tile.cost_pkr, tile.currency) : ""; // the pill says the rest
    f.rate.textContent = running ? sessionTerms(tile, packagePrices) : formatCost(tile.rate_pkr, tile.currency) + "/hr";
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
    // The hub refuses to start a session on a PC whose agent is away: the card does not offer it.
    f.buttons.start.hidden = running || tile.status === "offline";
    f.buttons.extend.hidden = !running;
    f.buttons.end.hidden = !running;
    // A PC whose agent went during a session is locked when it comes back; one with neither a
    // session nor an agent has nothing to lock or to message, and only a connected agent can be
    // unlocked.
    const offline = tile.status === "offline";
    const locked = tile.status === "locked" || flags.operator_locked;
    f.buttons.lock.hidden = locked || offline;
    f.buttons.unlock.hidden = !locked || !tile.connected;
    f.buttons.message.hidden = offline;
    showButtons(card);
}

// A button is pressable when the card is fresh and no action of it is waiting for its answer.
function showButtons(card) {
    const stale = card.element.classList.contains("stale");
    for (const [name, button] of Object.entries(card.fields.buttons)) {
        const working = card.working.has(name);
        button.disabled = stale || working;
        const label = working ? "Working…" : button.dataset.label;
        if (button.textContent !== label) button.textContent = label;
    }
}

function setCardWorking(pcId, name, working) {
    const card = cards.get(pcId);
    if (!card) return;
    if (working) card.working.add(name);
    else card.working.delete(name);
    showButtons(card);
}

// A refusal of an act on the card, in the hub's words, beside the buttons that were tapped; it
// goes with the next act of the card or after a while.
const CARD_ERROR_MS = 15000;

function showCardError(pcId, text) {
    const card = cards.get(pcId);
    if (!card) return false;
    card.fields.error.textContent = text;
    card.fields.error.hidden = false;
    clearTimeout(card.errorTimer);
    card.errorTimer = setTimeout(() => { card.fields.error.hidden = true; }, CARD_ERROR_MS);
    return true;
}

function hideCardError(pcId) {
    const card = cards.get(pcId);
    if (!card) return;
    clearTimeout(card.errorTimer);
    card.fields.error.hidden = true;
}

// Greys a card out with the age of what it shows, or brings it back.
function setCardStale(card, stale, ageText) {
    if (card.element.classList.contains("stale") !== stale) {
        card.element.classList.toggle("stale", stale);
        showButtons(card);
    }
    card.fields.age.hidden = !stale;
    if (stale && card.fields.age.textContent !== ageText) card.fields.age.textContent = ageText;
}

// ---- the filter and the state menu ----

function matchesFilter(tile) {
    if (chosenChip) {
        const chip = CHIPS.find(([name]) => name === chosenChip);
        if (chip && !chip[1](tile)) return false;
    }
    if (!filterText) return true;
    const words = [tile.label, tile.name, tile.number === null ? null : String(tile.number)];
    return words.some((word) => typeof word === "string" && word.toLowerCase().includes(filterText));
}

function showFiltered() {
    let shown = 0;
    for (const [pcId, card] of cards) {
        const visible = matchesFilter(tiles.get(pcId));
        if (card.element.hidden === visible) card.element.hidden = !visible;
        if (visible) shown += 1;
    }
    document.getElementById("no-match").hidden = shown > 0 || cards.size === 0;
}

// Each state names its count ("Active 12"); an empty one steps aside unless it is the one chosen.
function showChipCounts() {
    const list = [...tiles.values()];
    const menu = document.getElementById("state-filter");
    for (const option of menu.options) {
        const chip = CHIPS.find(([name]) => name === option.value);
        const count = chip ? list.filter(chip[1]).length : list.length;
        const text = option.dataset.name + " " + count;
        if (option.textContent !== text) option.textContent = text;
        const hidden = chip !== undefined && count === 0 && chosenChip !== option.value;
        option.hidden = hidden;
        option.disabled = hidden;
    }
    if (menu.value !== chosenChip) menu.value = chosenChip;
}

function chooseChip(name) {
    chosenChip = name;
    showChipCounts();
    showFiltered();
    window.scrollTo({ top: 0 });
}

function setFilterText(text) {
    filterText = text.trim().toLowerCase();
    showFiltered();
}

// ---- applying what the hub sent ----

function showSummary() {
    const list = tileOrder.map((id) => tiles.get(id)).filter(Boolean);
    const running = list.filter((t) => RUNNING.has(t.status));
    const symbol = list.length ? list[0].currency : "Rs";
    const inProgress = running.reduce((sum, t) => sum + t.cost_pkr, 0);
    document.getElementById("summary").textContent =
        list.length + " PCs · " + running.length + " running · " + formatCost(inProgress, symbol);
}

// Puts an element right after `previous` (first when null) unless it is there already: elements
// in place are never moved, so that focus and scroll stay where they are.
function placeAfter(container, previous, element) {
    const wanted = previous ? previous.nextSibling : container.firstChild;
    if (wanted !== element) container.insertBefore(element, wanted);
}

// A whole list: new cards are made, gone ones removed, the rest updated where they stand.
function applyState(list, sentAt, heardAt) {
    const seen = new Set();
    for (const tile of list) {
        seen.add(tile.pc_id);
        trackDeadline(tile, sentAt, heardAt);
        tiles.set(tile.pc_id, tile);
        let card = cards.get(tile.pc_id);
        if (!card) {
            card = makeCard(tile.pc_id);
            cards.set(tile.pc_id, card);
        }
        updateCard(card, tile);
    }
    for (const [pcId, card] of cards) {
        if (!seen.has(pcId)) {
            card.element.remove();
            cards.delete(pcId);
            tiles.delete(pcId);
            deadlines.delete(pcId);
        }
    }
    tileOrder = list.map((t) => t.pc_id);
    document.getElementById("empty").hidden = list.length > 0;
    afterTiles();
}

// The hub's order, with the cards that need the operator moved to the top (in that same order).
function placeCards() {
    const grid = document.getElementById("grid");
    const ordered = [...tileOrder.filter((id) => needsAttention(tiles.get(id))),
                     ...tileOrder.filter((id) => !needsAttention(tiles.get(id)))];
    let previous = null;
    for (const pcId of ordered) {
        const card = cards.get(pcId);
        if (!card) continue;
        placeAfter(grid, previous, card.element);
        previous = card.element;
    }
}

// One tile that changed; a PC the page does not know yet waits for the next whole list.
function applyTile(tile, heardAt) {
    const card = cards.get(tile.pc_id);
    if (!card) return;
    trackDeadline(tile, heardAt, heardAt);
    tiles.set(tile.pc_id, tile);
    updateCard(card, tile);
    afterTiles();
}

function afterTiles() {
    placeCards();
    showChipCounts();
    showFiltered();
    showSummary();
    showRequests();
    document.body.dataset.loaded = "true";
}

// Writes a countdown only when its text changes; frozen while the cards are stale.
function tickCountdowns() {
    for (const [pcId, card] of cards) {
        const tile = tiles.get(pcId);
        if (!tile || !card.counting || card.element.classList.contains("stale")) continue;
        const text = formatTime(remainingNow(tile));
        if (card.fields.time.textContent !== text) card.fields.time.textContent = text;
    }
}

function wireFilter() {
    const box = document.getElementById("filter");
    box.addEventListener("input", () => setFilterText(box.value));
    const menu = document.getElementById("state-filter");
    menu.addEventListener("change", () => chooseChip(menu.value));
}
