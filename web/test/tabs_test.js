// The table in the browser's storage shared by tabs of one browser: two tabs that store new
// high scores at the same moment both keep their names, trial after trial; a table loaded
// during a name entry is entered into, not written over; what the page cannot read as its own
// bytes is said and left alone, never cut to bytes; random bytes are not loaded as a table.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const h = require("./harness");

if (!h.findChromium()) {
    console.log("skipped: no chromium on PATH (scripts/setup installs it)");
    process.exit(h.SKIP);
}

const SEED = 7;
const TRIALS = 5;
const root = process.env.MUDLEX_WEB_ROOT || path.join(h.REPO, "build-web");

let server;
let browser;
let tabs;
const runs = {};
let dir;

before(async () => {
    for (const name of ["Ann", "Bob"]) runs[name] = h.nativeRun("tabs", SEED, name);
    server = await h.serve(root);
    // Both tabs at full speed, though only one can be in front.
    browser = await h.launch([
        "--disable-background-timer-throttling",
        "--disable-renderer-backgrounding",
        "--disable-backgrounding-occluded-windows",
    ]);
    // Two tabs of one browser: one local storage.
    tabs = [await browser.newPage(), await browser.newPage()];
    for (const t of tabs) t.on("pageerror", (e) => console.log("page error:", e.message));
    dir = fs.mkdtempSync(path.join(os.tmpdir(), "mudlex-tabs-"));
});

after(async () => {
    if (browser) await browser.close();
    if (server) server.stop();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

// The steps of a run up to the Enter that ends the name entry, and that Enter's index.
function nameEnd(run) {
    const i = run.steps.findIndex((s, k) => k > 0 && run.steps[k - 1].keys[0] === 8 && s.keys[0] === 13);
    assert.ok(i > 0, "the run ends a name entry");
    return i;
}

// A fresh run in `tab` with `stored` in the storage, played up to the Enter of the name entry.
async function toNameEnd(tab, run, stored) {
    await tab.goto(server.url + "?seed=" + SEED);
    if (stored !== undefined) {
        await tab.evaluate((s) => localStorage.setItem(mudlex.storeKey, s), stored);
    }
    const end = nameEnd(run);
    for (let i = 0; i < end; i++) {
        await h.untilWait(tab, i + 1);
        await h.pressKeys(tab, run.steps[i].keys);
    }
    await h.untilWait(tab, end + 1);
    return end;
}

// The names and scores of the stored table.
async function storedTable(tab) {
    const b64 = await h.storedBytes(tab);
    assert.notEqual(b64, null, "a table is stored");
    const lines = Buffer.from(b64, "base64").toString("latin1").split("\r\n");
    return [0, 1, 2].map((p) => [lines[2 * p], Number(lines[2 * p + 1])]);
}

const ZEROS = "Nobody\r\n0\r\nNobody\r\n0\r\nNobody\r\n0\r\nNobody\r\n";

test("two tabs storing new high scores at the same moment keep both names", async () => {
    let stale = 0;
    for (let trial = 1; trial <= TRIALS; trial++) {
        const [end] = await Promise.all([toNameEnd(tabs[0], runs.Ann, ZEROS), toNameEnd(tabs[1], runs.Bob)]);
        // Enter in both tabs at one moment of the shared clock.
        const at = Date.now() + 300;
        await Promise.all(
            tabs.map((t) =>
                t.evaluate((at) => {
                    setTimeout(() => {
                        window.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", code: "Enter" }));
                    }, at - Date.now());
                }, at)
            )
        );
        for (const t of tabs) await h.untilWait(t, end + 2); // the high-score screen
        const table = await storedTable(tabs[0]);
        const names = table.slice(0, 2).map(([n]) => n).sort();
        assert.deepEqual(names, ["Ann", "Bob"], `trial ${trial}: ${JSON.stringify(table)}`);
        assert.deepEqual(table.map(([, s]) => s), [10, 10, 0], `trial ${trial}`);
        for (const t of tabs) assert.equal(await t.evaluate(() => mudlex.status.notice), "");
        for (const t of tabs) stale += await t.evaluate(() => mudlex.status.staleCopies);
    }
    console.log(`# the lock was had ${stale} time(s) before the tab saw the other's write`);
});

test("a table loaded during a name entry is entered into, not written over", async () => {
    const tab = tabs[0];
    await toNameEnd(tab, runs.Ann, ZEROS);
    const file = path.join(dir, "mudlex.dat");
    fs.writeFileSync(file, "Zed\r\n5\r\nYan\r\n4\r\nXia\r\n3\r\nXia\r\n", "latin1");
    await (await tab.$("#load")).uploadFile(file);
    await tab.waitForFunction(() => mudlex.status.notice.startsWith("Loaded"), { polling: 10 });
    const waits = await tab.evaluate(() => mudlex.status.waits);
    await tab.keyboard.press("Enter");
    await h.untilWait(tab, waits + 1);
    assert.deepEqual(await storedTable(tab), [["Ann", 10], ["Zed", 5], ["Yan", 4]]);
});

test("a stored character past 255 makes the table unreadable, never cut to a byte", async () => {
    const tab = tabs[0];
    const odd = "Ann\u0141\r\n900\r\nB\r\n800\r\nC\r\n700\r\nC\r\n"; // Ł, cut to a byte, is A
    await toNameEnd(tab, runs.Ann, odd);
    const waits = await tab.evaluate(() => mudlex.status.waits);
    await tab.keyboard.press("Enter");
    await h.untilWait(tab, waits + 1);
    assert.equal(await tab.evaluate((k) => localStorage.getItem(k), "mudlex.dat"), odd, "left as it was");
    const notice = await tab.evaluate(() => mudlex.status.notice);
    assert.match(notice, /not bytes \(character 4 is U\+0141\)/, notice);
    // The download link says so too, rather than giving cut bytes.
    await tab.evaluate(() => {
        const a = document.getElementById("download");
        a.addEventListener("click", (e) => e.preventDefault(), { once: true });
        a.click();
    });
    assert.match(await tab.evaluate(() => mudlex.status.notice), /^The high-score table cannot be read: /);
});

test("files that are not tables are not loaded, each with its reason", async () => {
    const tab = tabs[0];
    await tab.goto(server.url + "?seed=" + SEED);
    await tab.evaluate((s) => localStorage.setItem(mudlex.storeKey, s), ZEROS);
    let state = 99;
    const random = Buffer.alloc(3000);
    for (let i = 0; i < random.length; i++) {
        state = (state * 1103515245 + 12345) & 0x7fffffff;
        random[i] = state >> 16;
    }
    for (const [name, bytes, why] of [
        ["random.bin", random, /^random\.bin is not a high-score table: /],
        ["empty.dat", Buffer.alloc(0), /^empty\.dat is not a high-score table: it is empty\.$/],
        ["short.dat", Buffer.from("A\r\n1\r\nB\r\n", "latin1"), /: it has no line 4\.$/],
        ["words.dat", Buffer.from("A\r\none\r\nB\r\n2\r\nC\r\n3\r\n", "latin1"), /: line 2 is not a score\.$/],
    ]) {
        const file = path.join(dir, name);
        fs.writeFileSync(file, bytes);
        await tab.evaluate(() => (mudlex.status.notice = ""));
        await (await tab.$("#load")).uploadFile(file);
        await tab.waitForFunction(() => mudlex.status.notice !== "", { polling: 10 });
        assert.match(await tab.evaluate(() => mudlex.status.notice), why, name);
        assert.equal(await tab.evaluate((k) => localStorage.getItem(k), "mudlex.dat"), ZEROS, name);
    }
});
