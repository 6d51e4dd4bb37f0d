// The hall of fame from the page in headless Chromium, against a real mudlex-hall on SQLite that
// serves the page itself (a temporary database, the built page): a game played by keys is sent
// with the name typed in it, found in the hall's list with its score, and watched to its
// farewell; a run recorded on the page and sent under an edited name is entered with the score
// the page showed and stored, its name shown as text; where no hall answers (the page served by
// web/serve.py), the page asks nothing of it before a click, plays as ever, and its hall's
// buttons say so; a page built for a hall elsewhere (scripts/build-web --hall) sends to it,
// lists it and watches from it, allowed by the page's policy and by the hall's
// --allow-origin; a hall that takes no more for now (429) leaves the run to be sent again; a
// run the hall refuses says why, and one with no name typed asks for a name before sending.
// MUDLEX_SCREENSHOTS=DIR keeps a screenshot of the hall's list there.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const readline = require("node:readline");
const h = require("./harness");

const binary = process.env.MUDLEX_HALL_BINARY;
if (!binary) {
    console.log("skipped: MUDLEX_HALL_BINARY does not name mudlex-hall (it is not built)");
    process.exit(h.SKIP);
}
const web = h.session();
let hall; // { url, stop, dir }

// mudlex-hall on a fresh SQLite database in a folder of its own on a free port; its URL once it
// says it listens.
// `extra` are more of its options (by default --page with the built page).
function startHall(extra = ["--page", web.root]) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "mudlex-hall-page-"));
    const args = ["--db", path.join(dir, "hall.sqlite"), "--listen", "127.0.0.1:0", "--rate-limit", "0", ...extra];
    if (process.getuid && process.getuid() === 0) args.push("--allow-root");
    return new Promise((resolve, reject) => {
        const server = spawn(binary, args, { stdio: ["ignore", "pipe", "inherit"] });
        readline.createInterface({ input: server.stdout }).once("line", (line) => {
            if (!/^127\.0\.0\.1:\d+$/.test(line)) {
                server.kill();
                reject(new Error("mudlex-hall said: " + line));
                return;
            }
            resolve({ url: "http://" + line, dir, stop: () => server.kill() });
        });
        server.once("exit", (code) => reject(new Error("mudlex-hall ended with status " + code)));
    });
}

before(async () => {
    await web.ready();
    hall = await startHall();
});
after(() => {
    if (hall) {
        hall.stop();
        fs.rmSync(hall.dir, { recursive: true, force: true });
    }
});

// A tab that notes what it asks of the network past the page's own files, what the page's
// policy refused, and its errors (uncaught, and those of its console).
async function newPage(url) {
    const page = await h.newTab(web.browser, { onError: (e) => page.seen.errors.push(e.message) });
    page.seen = { errors: [], asked: [] };
    page.on("console", (m) => {
        if (m.type() === "error") page.seen.errors.push(m.text());
    });
    page.on("request", (r) => {
        if (/\/api\//.test(r.url())) page.seen.asked.push(r.method() + " " + r.url());
    });
    await page.evaluateOnNewDocument(() => {
        window.refused = [];
        document.addEventListener("securitypolicyviolation", (e) =>
            window.refused.push(e.effectiveDirective + " " + e.blockedURI)
        );
    });
    await page.goto(url);
    await page.evaluate(() => localStorage.clear()); // read at the first game's end, not before
    return page;
}

// Plays a native run's keys, each at the wait the native run typed it, to the run's end.
async function playRun(page, run) {
    for (let i = 0; i < run.steps.length; i++) {
        await h.untilWait(page, i + 1);
        await h.pressKeys(page, run.steps[i].keys);
    }
    await h.untilEnd(page);
}

// The score stored beside `name` in a table's bytes (base64).
function storedScore(base64, name) {
    const lines = Buffer.from(base64, "base64").toString("latin1").split("\r\n");
    const at = lines.indexOf(name);
    assert.ok(at >= 0, `no ${name} in the stored table ${JSON.stringify(lines)}`);
    return Number(lines[at + 1]);
}

// Clicks the send button and waits for the hall's answer, or for why there is none.
async function send(page) {
    await page.evaluate(() => {
        mudlex.status.hall.entered = null;
        mudlex.status.hall.refused = "";
    });
    await page.click("#hall-send-button");
    await page.waitForFunction(
        () => mudlex.status.hall.entered !== null || mudlex.status.hall.refused !== "",
        { timeout: 20000, polling: 20 }
    );
    return page.evaluate(() => ({
        entered: mudlex.status.hall.entered,
        refused: mudlex.status.hall.refused,
        said: document.getElementById("hall-sent").textContent,
    }));
}

// Opens the hall's list and waits for it; its rows as the page shows them.
async function list(page) {
    await page.evaluate(() => (mudlex.status.hall.listed = null));
    await page.click("#hall-open");
    await page.waitForFunction(
        () => mudlex.status.hall.listed !== null || !/Asking/.test(document.getElementById("hall-said").textContent),
        { timeout: 20000, polling: 20 }
    );
    return page.evaluate(() => ({
        said: document.getElementById("hall-said").textContent,
        rows: [...document.querySelectorAll("#hall-table tbody tr")].map((tr) =>
            [...tr.children].map((td) => td.textContent)
        ),
        open: document.getElementById("hall").open,
    }));
}

test("a game played by keys is sent, found in the list with its score, and watched to its end", async () => {
    const SEED = 123;
    const native = h.nativeRun("whole", SEED);
    const page = await newPage(hall.url + "/index.html?seed=" + SEED);
    await h.untilWait(page, 1);
    assert.equal(await page.$eval("#hall-send", (e) => e.hidden), true, "nothing to send before a game");
    await playRun(page, native);
    assert.equal(await h.storedBytes(page), native.stored, "the run went the native way");
    const score = storedScore(native.stored, "Web");
    assert.ok(score > 0);
    assert.deepEqual(page.seen.asked, [], "nothing is asked of the hall before a click");

    // The name typed in the game ("Webx", a Backspace), ready to send.
    assert.equal(await page.$eval("#hall-send", (e) => e.hidden), false, "the form follows the game");
    assert.equal(await page.$eval("#hall-name", (e) => e.value), "Web");
    const got = await send(page);
    assert.equal(got.refused, "");
    assert.equal(got.entered.length, 1);
    assert.deepEqual([got.entered[0].place, got.entered[0].name, got.entered[0].score], [1, "Web", score]);
    assert.equal(got.said, `In the hall of fame: place 1 with ${score}.`);
    assert.deepEqual(page.seen.asked, [`POST ${hall.url}/api/runs`], "the name typed goes with the run");

    const shown = await list(page);
    assert.equal(shown.open, true);
    const row = shown.rows.find((r) => r[1] === "Web");
    assert.ok(row, JSON.stringify(shown));
    assert.deepEqual(row.slice(0, 3), ["1", "Web", String(score)]);
    assert.equal(row[5], "Watch");
    if (process.env.MUDLEX_SCREENSHOTS) {
        await page.screenshot({ path: path.join(process.env.MUDLEX_SCREENSHOTS, "hall-list.png") });
    }

    // Watched: the hall's recording plays in the page's replay, faster, to the farewell the
    // game ended on, and then offers to play.
    await page.click(`#hall-table button[data-entry="${got.entered[0].id}"]`);
    await page.waitForFunction(() => mudlex.status.replaying, { timeout: 10000 });
    assert.equal(await page.$eval("#hall", (e) => e.open), false, "the list makes way for the replay");
    assert.equal(await page.$eval("#hall-send", (e) => e.hidden), true);
    for (let i = 0; i < 4; i++) {
        await page.evaluate(() => {
            if (!document.getElementById("viewer").hidden) document.querySelector('#viewer [data-viewer="43"]').click();
        });
    }
    await page.waitForFunction(() => !document.getElementById("replayed").hidden, { timeout: 60000 });
    assert.equal(await page.$eval("#notice", (e) => e.textContent), "The shared game is over.");
    assert.equal(await page.evaluate(() => mudlex.status.exitStatus), native.exit);
    assert.equal(h.compareFrame(await h.canvasIndices(page, native.palette), native.last), "", "the farewell");
    await page.click("#play-yourself");
    await page.waitForFunction(() => mudlex.status.running && !mudlex.status.replaying, { timeout: 10000 });
    assert.deepEqual(await page.evaluate(() => window.refused), [], "what the page's policy refused");
    assert.deepEqual(page.seen.errors, []);
    await page.close();
});

test("a run recorded on the page and sent under a name typed there is entered with the score the page showed", async () => {
    const SEED = 31;
    const native = h.nativeRun("whole", SEED);
    const page = await newPage(hall.url + "/index.html?seed=" + SEED);
    await playRun(page, native);
    const stored = await h.storedBytes(page);
    const score = storedScore(stored, "Web"); // the score the page's high-score screen showed
    const recording = await page.evaluate(() => mudlex.hooks.recording());

    // A name of markup and a letter past ASCII, cut at 12 characters as the game keeps them.
    await page.click("#hall-name", { clickCount: 3 });
    await page.keyboard.press("Backspace");
    await page.type("#hall-name", "<i>Zoë</i>&ABC");
    const name = "<i>Zoë</i>&A";
    assert.equal(await page.$eval("#hall-name", (e) => e.value), name);
    const got = await send(page);
    assert.equal(got.refused, "");
    assert.equal(got.entered.length, 1);
    const entry = got.entered[0];
    assert.deepEqual([entry.name, entry.score], [name, score]);
    assert.deepEqual(page.seen.asked, [`POST ${hall.url}/api/runs?name=${encodeURIComponent(name)}`]);
    // The run the hall keeps is the page's recording, and its table says the same.
    const kept = await (await fetch(`${hall.url}/api/runs/${entry.id}`)).text();
    assert.equal(kept, recording);
    const top = await (await fetch(`${hall.url}/api/top?n=100`)).json();
    const listed = top.entries.find((e) => e.id === entry.id);
    assert.deepEqual([listed.name, listed.score, listed.place], [name, score, entry.place]);
    const shown = await list(page);
    const row = shown.rows.find((r) => r[1] === name);
    assert.ok(row, JSON.stringify(shown));
    assert.equal(row[2], String(score));
    assert.equal(await page.$$eval("#hall-table i", (e) => e.length), 0, "a name is text, never markup");
    assert.deepEqual(await page.evaluate(() => window.refused), []);
    assert.deepEqual(page.seen.errors, []);
    await page.close();
});

test("where no hall answers, the page plays as ever and the hall's buttons say so", async () => {
    const SEED = 5;
    const native = h.nativeRun("whole", SEED);
    const page = await newPage(web.server.url + "?seed=" + SEED); // web/serve.py: no hall
    await playRun(page, native);
    assert.equal(await h.storedBytes(page), native.stored);
    assert.deepEqual(page.seen.asked, [], "nothing is asked of a hall before a click");
    assert.deepEqual(page.seen.errors, [], "no error before a click");
    assert.equal(await page.$eval("#again", (e) => e.hidden), false, "play again is offered");

    const got = await send(page);
    assert.equal(got.entered, null);
    assert.equal(got.said, "There is no hall of fame at this page's address.");
    assert.equal(await page.$eval("#hall-send-button", (e) => e.disabled), false, "it may be tried again");
    const shown = await list(page);
    assert.equal(shown.said, "There is no hall of fame at this page's address.");
    assert.deepEqual(shown.rows, []);
    await page.click("#hall-close");
    await page.click("#again-button");
    await page.waitForFunction(() => mudlex.status.running, { timeout: 10000 });
    assert.deepEqual(await page.evaluate(() => window.refused), []);
    await page.close();
});

test("a page built for a hall elsewhere sends to it, lists it and watches its runs", async () => {
    // The built page with the hall named as scripts/build-web --hall names it, served by
    // web/serve.py; the hall lets that page's origin read its answers.
    const root = fs.mkdtempSync(path.join(os.tmpdir(), "mudlex-hall-named-"));
    for (const f of fs.readdirSync(web.root)) {
        if (fs.statSync(path.join(web.root, f)).isFile()) fs.copyFileSync(path.join(web.root, f), path.join(root, f));
    }
    const served = await h.serve(root);
    const origin = served.url.replace(/\/$/, "");
    const elsewhere = await startHall(["--allow-origin", origin]);
    try {
        const charset = '<meta charset="utf-8">\n';
        const html = fs.readFileSync(path.join(root, "index.html"), "utf8");
        assert.ok(html.includes(charset));
        fs.writeFileSync(path.join(root, "index.html"),
            html.replace(charset, charset + `<meta name="mudlex-hall" content="${elsewhere.url}">\n`));

        // The policy names that hall, and only that one, beside the page's own origin.
        const policy = (await fetch(served.url)).headers.get("Content-Security-Policy");
        assert.match(policy, new RegExp(`connect-src 'self' blob: ${elsewhere.url.replace(/\./g, "\\.")};`));
        // The hall's answers are let in for that origin alone.
        const allowed = async (from) =>
            (await fetch(elsewhere.url + "/api/top", { headers: { Origin: from } })).headers.get("Access-Control-Allow-Origin");
        assert.equal(await allowed(origin), origin);
        assert.equal(await allowed("http://127.0.0.1:1"), null);
        assert.equal(await allowed(hall.url), null);

        const SEED = 77;
        const native = h.nativeRun("whole", SEED);
        const page = await newPage(served.url + "?seed=" + SEED);
        await playRun(page, native);
        const score = storedScore(native.stored, "Web");
        const got = await send(page);
        assert.equal(got.refused, "");
        assert.deepEqual([got.entered[0].place, got.entered[0].score], [1, score]);
        assert.deepEqual(page.seen.asked, [`POST ${elsewhere.url}/api/runs`]);
        const shown = await list(page);
        assert.deepEqual(shown.rows.map((r) => r.slice(0, 3)), [["1", "Web", String(score)]]);
        await page.click(`#hall-table button[data-entry="${got.entered[0].id}"]`);
        await page.waitForFunction(() => mudlex.status.replaying, { timeout: 10000 });
        for (let i = 0; i < 4; i++) {
            await page.evaluate(() => {
                if (!document.getElementById("viewer").hidden) document.querySelector('#viewer [data-viewer="43"]').click();
            });
        }
        await page.waitForFunction(() => !document.getElementById("replayed").hidden, { timeout: 60000 });
        assert.equal(await page.$eval("#notice", (e) => e.textContent), "The shared game is over.");
        assert.equal(h.compareFrame(await h.canvasIndices(page, native.palette), native.last), "", "the farewell");
        assert.deepEqual(await page.evaluate(() => window.refused), []);
        assert.deepEqual(page.seen.errors, []);
        await page.close();
    } finally {
        elsewhere.stop();
        served.stop();
        fs.rmSync(elsewhere.dir, { recursive: true, force: true });
        fs.rmSync(root, { recursive: true, force: true });
    }
});

test("a hall that takes no more for now says so, and the run may be sent again", async () => {
    const busy = await startHall(["--page", web.root, "--rate-limit", "1"]);
    try {
        const SEED = 9;
        const native = h.nativeRun("whole", SEED);
        const page = await newPage(busy.url + "/index.html?seed=" + SEED);
        await playRun(page, native);
        // This address's one submission a minute, spent by another client.
        const spent = await fetch(busy.url + "/api/runs", { method: "POST", body: "not a run" });
        assert.equal(spent.status, 422);
        const got = await send(page);
        assert.equal(got.entered, null);
        assert.equal(got.said, "The hall refused it: more than 1 submissions a minute from this address.");
        assert.equal(await page.$eval("#hall-send-button", (e) => e.disabled), false, "it may be sent again");
        assert.deepEqual(page.seen.errors.filter((e) => !/status of 429/.test(e)), []);
        await page.close();
    } finally {
        busy.stop();
        fs.rmSync(busy.dir, { recursive: true, force: true });
    }
});

test("a run the hall refuses says why, and a run with no name typed asks for one first", async () => {
    const page = await newPage(hall.url + "/index.html?seed=7");
    // Sound off, speed 1; two steps, the second back onto the trail (no heart eaten, so no
    // name asked); the key after "You lost"; Esc on the high-score screen.
    const keys = [[107], [48], [13], [49], [13], [0, 72], [0, 80], [120], [27]];
    for (let i = 0; i < keys.length; i++) {
        await h.untilWait(page, i + 1);
        await h.pressKeys(page, keys[i]);
    }
    await h.untilEnd(page);
    assert.equal(await page.$eval("#hall-send", (e) => e.hidden), false);
    assert.equal(await page.$eval("#hall-name", (e) => e.value), "", "no name was typed");
    await page.click("#hall-send-button");
    assert.equal(await page.$eval("#hall-sent", (e) => e.textContent), "Type a name for the hall first.");
    assert.deepEqual(page.seen.asked, [], "nothing is sent without a name");
    await page.type("#hall-name", "Al");
    const got = await send(page);
    assert.equal(got.entered, null);
    assert.equal(got.refused, "no game of the run ended lost with a score above 0");
    assert.equal(got.said, "The hall refused it: no game of the run ended lost with a score above 0.");
    assert.equal(await page.$eval("#hall-send-button", (e) => e.disabled), true, "a refused run stays refused");
    assert.deepEqual(page.seen.errors.filter((e) => !/status of 422/.test(e)), []);
    await page.close();
});
