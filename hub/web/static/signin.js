// The one sign-in both pages use: posts the operator credential to the hub, which sets the
// session cookie. Throws an Error whose message is what to tell the operator.
"use strict";

async function signIn(user, password) {
    let response;
    try {
        response = await fetch("/api/login", {
            method: "POST",
            headers: { "Content-Type": "application/json" },
            credentials: "same-origin",
            body: JSON.stringify({ user, password }),
        });
    } catch (_) {
        throw new Error("The hub cannot be reached.");
    }
    if (response.ok) return;
    const wait = Number(response.headers.get("Retry-After"));
    if (response.status === 429 && wait > 0)
        throw new Error("Too many failed sign-ins. Try again in " + Math.ceil(wait / 60) + " min.");
    let text = "Sign-in failed (" + response.status + ")";
    try {
        const body = await response.json();
        if (body && typeof body.error === "string") text = body.error;
    } catch (_) { /* not JSON: keep the status text */ }
    throw new Error(text);
}
