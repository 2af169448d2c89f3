// The texts the page shows, as the console writes them: countdowns, money, a session's terms and
// how old something is. Pure functions over plain values.
"use strict";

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

// How a session is billed, in the card's words. A package session names its package (and its
// price when the package list gave it), never the hourly rate it would fall back to.
function sessionTerms(tile, packagePrices) {
    const symbol = tile.currency;
    if (typeof tile.package_name === "string") {
        const price = packagePrices.get(tile.package_name);
        return "Package " + tile.package_name + (price === undefined ? "" : " · " + formatCost(price, symbol));
    }
    if (typeof tile.prepaid_pkr === "number") return "Prepaid " + formatCost(tile.prepaid_pkr, symbol);
    return formatCost(tile.rate_pkr, symbol) + "/hr";
}

function formatAgo(seconds) {
    const whole = Math.max(0, Math.floor(seconds));
    if (whole < 60) return whole + " s ago";
    if (whole < 3600) return Math.floor(whole / 60) + " min ago";
    return Math.floor(whole / 3600) + " h ago";
}

// A request's age in whole minutes, as the inbox says it ("0 min ago" in its first minute).
function formatMinutesAgo(seconds) {
    return Math.max(0, Math.floor(seconds / 60)) + " min ago";
}

// A moment (seconds since the epoch) as this phone's clock shows it: "14:35".
function formatClock(epochSeconds) {
    const at = new Date(epochSeconds * 1000);
    return String(at.getHours()).padStart(2, "0") + ":" + String(at.getMinutes()).padStart(2, "0");
}

// An ended session's bill as one figure with its parts, by how the session was billed: a prepaid
// session the payment and its extensions ("Rs 160 (prepaid Rs 100 + extension Rs 60)"), a package
// its price and any time past it, a rate session the time it used (its extensions' time within).
// `terms` are the session's mode, rate_pkr and package_price (undefined when not known).
function billText(answer, terms, symbol) {
    const money = (amount) => formatCost(amount, symbol);
    const total = money(answer.amount_pkr);
    const extensions = answer.extensions_pkr || 0;
    if (terms.mode === "prepaid" && extensions > 0)
        return total + " (prepaid " + money(answer.amount_pkr - extensions) + " + extension " + money(extensions) + ")";
    if (terms.mode === "package" && typeof terms.package_price === "number") {
        const extra = answer.amount_pkr - terms.package_price;
        return total + " (package " + money(terms.package_price) + (extra > 0 ? " + extra time " + money(extra) : "") + ")";
    }
    if (terms.mode === "rate" && typeof answer.billed_minutes === "number")
        return total + " (" + answer.billed_minutes + " min at " + money(terms.rate_pkr) + "/hr" +
            (extensions > 0 ? ", extensions included" : "") + ")";
    return total;
}

// What is left to take for a running session if it ended now: its bill less what was prepaid.
function owedNow(tile) {
    return Math.max(0, tile.cost_pkr - (typeof tile.prepaid_pkr === "number" ? tile.prepaid_pkr : 0));
}

// What taking `amount` of the `owed` does: the bill exactly, more than it, or less, the rest then
// still owed (a part payment) or let go when the operator asks (a discount). More and a discount
// need a reason; a part payment leaves the rest on the unpaid list and needs none.
function paymentOutcome(owed, amount, discountAsked) {
    const taken = Number.isFinite(amount) ? amount : owed;
    const kind = taken === owed ? "exact" : taken > owed ? "over" : discountAsked ? "discount" : "part";
    return { amount: taken, rest: Math.max(0, owed - taken), kind,
             reasonNeeded: kind === "over" || kind === "discount" };
}

// What a payment's button adds after the amount taken: ", Rs 10 owed" or ", Rs 10 off", short
// enough for "End and take Rs 200, Rs 50 owed" on one line of a phone.
function outcomeRest(outcome, symbol) {
    if (outcome.kind === "part") return ", " + formatCost(outcome.rest, symbol) + " owed";
    if (outcome.kind === "discount") return ", " + formatCost(outcome.rest, symbol) + " off";
    return "";
}

// A fresh id for one act the operator means to do once; the hub answers a repeat of it with its
// first answer.
function newRequestId() {
    const bytes = new Uint8Array(12);
    crypto.getRandomValues(bytes);
    return [...bytes].map((b) => b.toString(16).padStart(2, "0")).join("");
}
