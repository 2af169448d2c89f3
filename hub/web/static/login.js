// Posts the operator credential to the hub and, once the session cookie is set, opens the dashboard.
"use strict";

document.addEventListener("DOMContentLoaded", () => {
    const form = document.getElementById("login-form");
    const button = document.getElementById("login-button");
    const error = document.getElementById("login-error");
    // The dashboard sends a browser here with ?ended=1 when a login it was using stopped counting.
    document.getElementById("login-ended").hidden = new URLSearchParams(window.location.search).get("ended") !== "1";

    form.addEventListener("submit", async (event) => {
        event.preventDefault();
        error.hidden = true;
        button.disabled = true;
        try {
            const response = await fetch("/api/login", {
                method: "POST",
                headers: { "Content-Type": "application/json" },
                credentials: "same-origin",
                body: JSON.stringify({
                    user: form.elements.user.value,
                    password: form.elements.password.value,
                }),
            });
            if (response.ok) {
                window.location.assign("/");
                return;
            }
            let text = "Sign-in failed (" + response.status + ")";
            const wait = Number(response.headers.get("Retry-After"));
            if (response.status === 429 && wait > 0)
                text = "Too many failed sign-ins. Try again in " + Math.ceil(wait / 60) + " min.";
            try {
                const body = await response.json();
                if (body && typeof body.error === "string" && response.status !== 429) text = body.error;
            } catch (_) { /* not JSON: keep the status text */ }
            error.textContent = text;
        } catch (_) {
            error.textContent = "The hub cannot be reached.";
        }
        error.hidden = false;
        button.disabled = false;
        form.elements.password.select();
    });
});
