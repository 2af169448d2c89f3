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
