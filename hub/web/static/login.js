// Signs in (signin.js) and, once the session cookie is set, opens the dashboard.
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
            await signIn(form.elements.user.value, form.elements.password.value);
            window.location.assign("/");
            return;
        } catch (failure) {
            error.textContent = failure.message;
        }
        error.hidden = false;
        button.disabled = false;
        form.elements.password.select();
    });
});
