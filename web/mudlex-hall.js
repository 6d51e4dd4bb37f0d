// The page's part of the hall of fame (mudlex-hall, src/hall): after a run in which a game
// ended, a form that sends its recording with the name typed in it (only on the player's
// click), and the place it took or why the hall refused it; and the hall's best hundred, each
// with Watch, which plays its run in the page's replay. The hall is the page's own origin (when
// mudlex-hall serves the page), or the one named in the page's <meta name="mudlex-hall"> (put
// there by scripts/build-web --hall URL, and allowed by the page's policy). Nothing is asked of
// the hall until the player clicks one of its buttons; where none answers, the buttons say so.
// Every text from the hall reaches the page as textContent, never as markup.
"use strict";

(function () {
    const mudlex = window.mudlex;
    if (!mudlex || !mudlex.hooks) return; // the page cannot run here
    const hooks = mudlex.hooks;

    const named = document.querySelector('meta[name="mudlex-hall"]');
    const base = named ? named.content.replace(/\/+$/, "") : "";
    const where = "hall of fame at " + (base || "this page's address");
    const TOP = 100;

    const sendBox = document.getElementById("hall-send");
    const nameInput = document.getElementById("hall-name");
    const sendButton = document.getElementById("hall-send-button");
    const sent = document.getElementById("hall-sent");
    const openButton = document.getElementById("hall-open");
    const dialog = document.getElementById("hall");
    const said = document.getElementById("hall-said");
    const table = document.getElementById("hall-table");
    const rows = table.querySelector("tbody");
    const closeButton = document.getElementById("hall-close");

    // What the page's hall part is doing, for anyone who looks (the tests do).
    const status = {
        sends: 0, // runs sent
        entered: null, // the hall's entries of the last run sent, as it answered
        refused: "", // why the hall refused the last run sent, or why it could not be sent
        listed: null, // the entries the list shows
        watching: null, // the id of the entry whose run plays, or is to play
    };
    mudlex.status.hall = status;

    let typed = ""; // the name typed in the last run
    let recording = ""; // the last run's recording, once it ended with a game in it
    let pending = null; // an entry to watch once the run in progress has ended

    // A fetch of the hall's `path`: its JSON answer, or an Error that says why there is none.
    async function ask(path, init) {
        let res;
        try {
            res = await fetch(base + path, { credentials: "omit", cache: "no-store", ...init });
        } catch (e) {
            throw new Error("No " + where + " answers.");
        }
        const type = res.headers.get("Content-Type") || "";
        if (!/^application\/json/.test(type)) {
            throw new Error(
                res.status === 404 || res.status === 405 || res.status === 501
                    ? "There is no " + where + "."
                    : "No " + where + " answers (" + res.status + ")."
            );
        }
        let body;
        try {
            body = await res.json();
        } catch (e) {
            throw new Error("The hall's answer does not read (" + res.status + ").");
        }
        if (!res.ok) {
            const why = body && typeof body.error === "string" ? body.error : "status " + res.status;
            const e = new Error("The hall refused it: " + why + ".");
            e.refusal = why;
            // Too many at once (429) or a hall that cannot answer now (5xx) may take it later.
            e.later = res.status === 429 || res.status >= 500;
            throw e;
        }
        return body;
    }

    // ---- sending ------------------------------------------------------------------------------
    function offer() {
        typed = hooks.typedName();
        recording = hooks.recording();
        nameInput.value = typed;
        sent.textContent = "";
        sendButton.disabled = false;
        nameInput.disabled = false;
        sendBox.hidden = false;
        hooks.refit();
    }
    function withdraw() {
        sendBox.hidden = true;
        recording = "";
    }

    sendButton.addEventListener("click", () => {
        const name = nameInput.value.trim();
        if (!recording) return;
        if (!name) {
            sent.textContent = "Type a name for the hall first.";
            nameInput.focus();
            return;
        }
        // The hall takes the name typed in the run when none is given; a name edited here
        // goes with the run.
        const query = name === typed ? "" : "?name=" + encodeURIComponent(name);
        sendButton.disabled = nameInput.disabled = true;
        sent.textContent = "Sending\u2026";
        status.sends++;
        ask("/api/runs" + query, {
            method: "POST",
            headers: { "Content-Type": "text/plain" },
            body: recording,
        })
            .then((body) => {
                const entries = Array.isArray(body.entries) ? body.entries : [];
                status.entered = entries;
                status.refused = "";
                sent.textContent =
                    entries.length === 0
                        ? "The hall took nothing of this run."
                        : "In the hall of fame: " +
                          entries.map((e) => "place " + Number(e.place) + " with " + Number(e.score)).join(", ") +
                          ".";
            })
            .catch((e) => {
                status.refused = e.refusal || e.message;
                sent.textContent = e.message;
                // A hall that did not answer, or not now, may take it later; a refusal of the
                // run stands.
                if (!e.refusal || e.later) sendButton.disabled = nameInput.disabled = false;
            });
    });
    nameInput.addEventListener("keydown", (e) => {
        if (e.key === "Enter") sendButton.click();
    });

    // ---- the list -----------------------------------------------------------------------------
    function cell(text, numeric) {
        const td = document.createElement("td");
        td.textContent = text;
        if (numeric) td.className = "n";
        return td;
    }
    function show(entries) {
        status.listed = entries;
        const made = entries.map((e) => {
            const tr = document.createElement("tr");
            const seconds = Number(e.seconds);
            tr.append(
                cell(String(Number(e.place)), true),
                cell(String(e.name)),
                cell(String(Number(e.score)), true),
                cell(String(Number(e.moves)), true),
                cell(Number.isFinite(seconds) ? seconds.toFixed(1) : "", true)
            );
            const watch = document.createElement("button");
            watch.type = "button";
            watch.textContent = "Watch";
            watch.dataset.entry = String(Number(e.id));
            watch.addEventListener("click", () => watchEntry(Number(e.id)));
            const td = document.createElement("td");
            td.append(watch);
            tr.append(td);
            return tr;
        });
        rows.replaceChildren(...made);
        table.hidden = entries.length === 0;
        said.textContent = entries.length === 0 ? "The hall is empty: be the first." : "";
    }

    openButton.addEventListener("click", () => {
        said.textContent = "Asking the hall\u2026";
        table.hidden = true;
        if (!dialog.open) dialog.showModal();
        ask("/api/top?n=" + TOP)
            .then((body) => show(Array.isArray(body.entries) ? body.entries : []))
            .catch((e) => {
                status.listed = null;
                said.textContent = e.message;
            });
    });
    closeButton.addEventListener("click", () => dialog.close());

    // Plays the run of entry `id` in the page's replay; during a run, once it has ended.
    function watchEntry(id) {
        status.watching = id;
        said.textContent = "Fetching the run\u2026";
        fetch(base + "/api/runs/" + id, { credentials: "omit" })
            .then((res) => {
                if (!res.ok) throw new Error("the hall has no run " + id + " (" + res.status + ")");
                return res.text();
            })
            .then((text) => {
                if (hooks.replay(text)) {
                    dialog.close();
                    return;
                }
                pending = text;
                said.textContent = "It plays once the game in progress has ended (Esc leaves it).";
            })
            .catch((e) => {
                status.watching = null;
                said.textContent =
                    e instanceof TypeError ? "No " + where + " answers." : "Could not watch it: " + e.message + ".";
            });
    }

    hooks.onRun((what) => {
        if (what.started) withdraw();
        if (what.ended && what.gameEnded) offer();
        if ((what.ended || what.replayed) && pending !== null) {
            const text = pending;
            pending = null;
            if (hooks.replay(text)) dialog.close();
        }
    });
})();
