// The till on the phone, as at the console: open a shift with the operator's name and float, see
// its figures, pay or write off the sessions that ended unpaid, pay money out of the drawer, and
// close it with the cash counted. Every act goes to /api/till/...; a refusal stays where it was
// tapped.
"use strict";

let tillState = null;     // the last GET /api/till
let tillUnpaid = [];      // the last GET /api/till/unpaid
let payingSession = null; // the unpaid row the pay dialog acts on
let payingKind = "settle";
const tillAct = {};
const payAct = {};
const payOutAct = {};

async function fillMethods(select) {
    let methods = tillState ? tillState.methods : null;
    if (!methods) {
        try {
            methods = (await api("/api/till")).methods;
        } catch (_) {
            methods = ["Cash"]; // every till takes cash
        }
    }
    const kept = select.value;
    select.replaceChildren(...methods.map((name) => {
        const option = document.createElement("option");
        option.value = name;
        option.textContent = name;
        return option;
    }));
    if (methods.includes(kept)) select.value = kept;
}

function symbol() {
    const first = tiles.values().next().value;
    return first ? first.currency : "Rs";
}

function figureRows(list, rows) {
    list.replaceChildren(...rows.flatMap(([name, value]) => {
        const term = document.createElement("dt");
        term.textContent = name;
        const detail = document.createElement("dd");
        detail.textContent = value;
        return [term, detail];
    }));
}

function shiftFigures(shift) {
    const money = (amount) => formatCost(amount, symbol());
    const rows = [["Float", money(shift.float_pkr)], ["Cash taken", money(shift.cash_taken_pkr)],
                  ["Paid out", money(shift.paid_out_pkr)],
                  ["Expected in the drawer", money(shift.expected_cash_pkr)]];
    // In the drawer too, but not this shift's: the close counts it apart.
    if (shift.no_shift_cash_pkr !== 0) rows.push(["Taken with no shift open", money(shift.no_shift_cash_pkr)]);
    for (const [method, amount] of Object.entries(shift.taken_by_method))
        if (method !== "Cash") rows.push([method, money(amount)]);
    if (shift.discounts_pkr > 0) rows.push(["Discounts", money(shift.discounts_pkr)]);
    if (shift.write_offs_pkr > 0) rows.push(["Written off", money(shift.write_offs_pkr)]);
    rows.push(["Unpaid", shift.unpaid_count + " · " + money(shift.unpaid_pkr)]);
    if (typeof shift.counted_cash_pkr === "number") {
        rows.push(["Counted", money(shift.counted_cash_pkr)]);
        rows.push(["Difference", differenceText(shift.difference_pkr)]);
    }
    return rows;
}

function differenceText(difference) {
    if (difference === 0) return "none: the drawer is right";
    return formatCost(Math.abs(difference), symbol()) + (difference < 0 ? " short" : " over");
}

// The difference as the hub works it out at the close: the cash taken with no shift open is in the
// drawer besides what this shift expects.
function showCloseDifference() {
    const box = document.getElementById("till-difference");
    const counted = parseInt(document.getElementById("till-counted").value, 10);
    const shift = tillState && tillState.shift;
    if (!shift) return;
    const inDrawer = shift.expected_cash_pkr + shift.no_shift_cash_pkr;
    box.textContent = "Expected " + formatCost(inDrawer, symbol()) +
        (Number.isFinite(counted) ? " · difference " + differenceText(counted - inDrawer) : "");
}

// Shows what the amount typed does to the bill (the rest still owed, or let go when the discount is
// checked) and asks a reason when the hub needs one; answers the outcome for the dialog's button.
function showPaymentOutcome(form, owed, currency) {
    const outcome = paymentOutcome(owed, parseInt(form.elements.amount_pkr.value, 10),
                                   form.elements.discount.checked);
    const less = outcome.kind === "part" || outcome.kind === "discount";
    form.querySelector("[data-part]").hidden = !less;
    form.querySelector("[data-part-line]").textContent = outcome.kind === "discount"
        ? "Discount: " + formatCost(outcome.rest, currency) + " given up"
        : "Part payment: " + formatCost(outcome.rest, currency) + " still owed";
    form.querySelector("[data-reason]").hidden = outcome.kind === "exact";
    form.querySelector("[data-reason-label]").textContent =
        { exact: "Reason", over: "Reason it differs", discount: "Reason for the discount",
          part: "Note (optional)" }[outcome.kind];
    form.elements.reason.required = outcome.reasonNeeded;
    return outcome;
}

function partPaidText(session) {
    return formatCost(session.part_paid_pkr, symbol()) + " paid in part";
}

function unpaidRow(session) {
    const element = document.getElementById("unpaid-template").content.firstElementChild.cloneNode(true);
    element.dataset.sessionId = session.session_id;
    element.querySelector(".unpaid-pc").textContent = session.pc_label;
    element.querySelector(".unpaid-owed").textContent = formatCost(session.owed_pkr, symbol());
    element.querySelector(".unpaid-ago").textContent = "ended " + formatAgo(hubNow() - session.ended_at);
    const part = element.querySelector(".unpaid-part");
    part.hidden = !(session.part_paid_pkr > 0);
    if (!part.hidden) part.textContent = partPaidText(session);
    for (const button of element.querySelectorAll("[data-unpaid]"))
        button.addEventListener("click", () => openPay(session, button.dataset.unpaid));
    return element;
}

function showTill() {
    const shift = tillState ? tillState.shift : null;
    document.getElementById("till-none").hidden = shift !== null;
    document.getElementById("till-shift").hidden = shift === null;
    document.getElementById("till-pay-out").hidden = shift === null; // money leaves a drawer that is open
    document.getElementById("till-required").hidden = !(tillState && tillState.shift_required);
    if (shift) {
        document.getElementById("till-who").textContent =
            "Open since " + formatClock(shift.opened_at) + " · " + shift.operator_name;
        figureRows(document.getElementById("till-figures"), shiftFigures(shift));
        showCloseDifference();
    }
    document.getElementById("till-unpaid").replaceChildren(...tillUnpaid.map(unpaidRow));
    document.getElementById("till-no-unpaid").hidden = tillUnpaid.length > 0;
}

async function loadTill() {
    [tillState, tillUnpaid] = await Promise.all([api("/api/till"), api("/api/till/unpaid")]);
    showTill();
    showTillButton();
}

// The header's button says when no shift is open and how many sessions wait to be paid.
function showTillButton() {
    const shift = tillState ? tillState.shift : null;
    const unpaid = tillUnpaid.length;
    document.getElementById("till-state").textContent = shift ? "" : "closed";
    const count = document.getElementById("till-unpaid-count");
    count.textContent = String(unpaid);
    count.hidden = unpaid === 0;
    const button = document.getElementById("till-button");
    button.setAttribute("aria-label", "Till: " + (shift ? "shift open" : "no shift open") + ", " + unpaid + " unpaid");
    button.classList.toggle("waiting", !shift && tillState !== null && tillState.shift_required);
}

async function refreshTillButton() {
    try {
        await loadTill();
    } catch (_) { /* the button keeps what it said */ }
}

function tillError(text) {
    const box = document.querySelector("#till-sheet > [data-error]");
    box.textContent = text;
    box.hidden = text === "";
}

// Runs a till act with its button saying so; a refusal shows in the sheet in the hub's words.
async function runTillAct(button, work) {
    const label = button.textContent;
    button.disabled = true;
    button.textContent = "Working…";
    tillError("");
    try {
        await work();
        await loadTill();
        refresh();
    } catch (error) {
        if (error instanceof Unauthorized) return;
        tillError(error instanceof TypeError ? "The hub cannot be reached." : error.message);
    } finally {
        button.textContent = label;
        button.disabled = false;
    }
}

async function openTill() {
    const dialog = document.getElementById("till-dialog");
    document.getElementById("till-closed").hidden = true;
    tillError("");
    for (const label of dialog.querySelectorAll("[data-money-label]"))
        label.textContent = label.dataset.moneyLabel + " (" + symbol() + ")";
    if (!dialog.open) dialog.showModal();
    try {
        await loadTill();
    } catch (error) {
        if (!(error instanceof Unauthorized)) tillError(error instanceof TypeError ? "The hub cannot be reached." : error.message);
    }
}

function openPay(session, kind) {
    payingSession = session;
    payingKind = kind;
    const form = document.getElementById("pay-form");
    const settle = kind === "settle";
    document.getElementById("pay-title").textContent = settle ? "Take payment" : "Write off";
    document.getElementById("pay-what").textContent = session.pc_label + " owes " + formatCost(session.owed_pkr, symbol()) +
        (session.part_paid_pkr > 0 ? " (" + partPaidText(session) + ")" : "");
    form.querySelector('[data-for="settle"]').hidden = !settle;
    form.elements.amount_pkr.disabled = !settle;
    form.elements.method.disabled = !settle;
    form.elements.amount_pkr.value = session.owed_pkr;
    form.elements.discount.checked = false;
    form.elements.reason.value = "";
    form.querySelector("[data-error]").hidden = true;
    showPayReason();
    document.getElementById("pay-dialog").showModal();
    if (settle) fillMethods(form.elements.method);
}

function showPayReason() {
    const form = document.getElementById("pay-form");
    const submit = form.querySelector('button[type="submit"]');
    if (payingKind === "write_off") {
        form.querySelector("[data-reason]").hidden = false;
        form.querySelector("[data-reason-label]").textContent = "Why it is written off";
        form.elements.reason.required = true;
        submit.textContent = "Write off";
        return;
    }
    const outcome = showPaymentOutcome(form, payingSession.owed_pkr, symbol());
    submit.textContent = "Take " + formatCost(outcome.amount, symbol()) + outcomeRest(outcome, symbol());
}

function payParams(form) {
    const params = { session_id: payingSession.session_id, reason: form.elements.reason.value.trim() };
    if (payingKind === "settle") {
        const outcome = paymentOutcome(payingSession.owed_pkr, parseInt(form.elements.amount_pkr.value, 10),
                                       form.elements.discount.checked);
        params.method = form.elements.method.value;
        params.amount_pkr = outcome.amount;
        params.discount = outcome.kind === "discount";
    }
    return params;
}

function showPayOutButton() {
    const form = document.getElementById("pay-out-form");
    const amount = parseInt(form.elements.amount_pkr.value, 10);
    form.querySelector('button[type="submit"]').textContent =
        amount > 0 ? "Pay out " + formatCost(amount, symbol()) : "Pay out";
}

function openPayOut() {
    const form = document.getElementById("pay-out-form");
    const shift = tillState && tillState.shift;
    document.getElementById("pay-out-drawer").textContent =
        shift ? "The drawer should hold " + formatCost(shift.expected_cash_pkr, symbol()) : "";
    document.getElementById("pay-out-amount-label").textContent = "Amount (" + symbol() + ")";
    form.reset();
    form.querySelector("[data-error]").hidden = true;
    showPayOutButton();
    document.getElementById("pay-out-dialog").showModal();
}

function showClosed(shift) {
    document.getElementById("till-closed-who").textContent =
        shift.operator_name + " · " + formatClock(shift.opened_at) + " to " + formatClock(shift.closed_at);
    figureRows(document.getElementById("till-closed-figures"), shiftFigures(shift));
    document.getElementById("till-closed").hidden = false;
}

function wireTill() {
    document.getElementById("till-button").addEventListener("click", openTill);
    document.getElementById("till-counted").addEventListener("input", showCloseDifference);
    const operator = document.getElementById("till-operator");
    const float = document.getElementById("till-float");
    const open = document.getElementById("till-open");
    open.addEventListener("click", () => runTillAct(open, async () => {
        await sendOnce(tillAct, "/api/till/open",
                       { operator_name: operator.value.trim(), float_pkr: parseInt(float.value, 10) || 0 });
        document.getElementById("till-closed").hidden = true;
        operator.value = "";
        float.value = "0";
    }));
    const counted = document.getElementById("till-counted");
    const note = document.getElementById("till-note");
    const close = document.getElementById("till-close");
    close.addEventListener("click", () => runTillAct(close, async () => {
        if (counted.value === "") throw new Error("Count the cash in the drawer first.");
        const answer = await sendOnce(tillAct, "/api/till/close",
                                      { counted_cash_pkr: parseInt(counted.value, 10), note: note.value.trim() });
        counted.value = "";
        note.value = "";
        showClosed(answer.shift);
        refreshTakings();
    }));
    const form = document.getElementById("pay-form");
    form.elements.amount_pkr.addEventListener("input", showPayReason);
    form.elements.discount.addEventListener("change", showPayReason);
    form.addEventListener("submit", (event) => {
        event.preventDefault();
        const path = payingKind === "settle" ? "/api/till/settle" : "/api/till/write_off";
        submitDialog(form.closest("dialog"), async () => {
            await sendOnce(payAct, path, payParams(form));
            await loadTill();
            refreshTakings();
        });
    });
    document.getElementById("till-pay-out").addEventListener("click", openPayOut);
    const payOut = document.getElementById("pay-out-form");
    payOut.elements.amount_pkr.addEventListener("input", () => {
        showPayOutButton();
        payOut.querySelector("[data-error]").hidden = true; // a refusal was of the amount before
    });
    payOut.addEventListener("submit", (event) => {
        event.preventDefault();
        const params = { amount_pkr: parseInt(payOut.elements.amount_pkr.value, 10), kind: payOut.elements.kind.value,
                         reason: payOut.elements.reason.value.trim() };
        submitDialog(payOut.closest("dialog"), async () => {
            await sendOnce(payOutAct, "/api/till/pay_out", params);
            await loadTill();
        });
    });
    refreshTillButton();
}
