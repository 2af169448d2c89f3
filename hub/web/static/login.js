// Posts the operator credential to the hub and, once the session cookie is set, opens the dashboard.
"use strict";

document.addEventListener("DOMContentLoaded", () => {
    const form = document.getElementById("login-form");
    const button = document.getElementById("login-button");
    const error = document.getElementById("login-error");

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
            try {
                const body = await response.json();
                if (body && typeof body.error === "string") text = body.error;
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
