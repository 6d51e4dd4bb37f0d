// The table in the browser's storage shared by tabs of one browser: two tabs that store new
// high scores at the same moment both keep their names, trial after trial; a tab whose copy of
// the storage is made to lag waits under the lock for the other tab's write; a tab holds the
// lock from before it reads the table again to after its writes; the bytes 128 to 255 (é, ü)
// come back from the page's load and store as they went in; a table loaded
// during a name entry is entered into, not written over; what the page cannot read as its own
// bytes is said and left alone, never cut to bytes; random bytes are not loaded as a table.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const h = require("./harness");

const SEED = 7;
const TRIALS = 5;
// Both tabs at full speed, though only one can be in front.
const web = h.session({
    browserArgs: [
        "--disable-background-timer-throttling",
        "--disable-renderer-backgrounding",
        "--disable-backgrounding-occluded-windows",
    ],
});

let tabs;
const runs = {};
let dir;

before(async () => {
    await web.ready();
    for (const name of ["Ann", "Bob"]) runs[name] = h.nativeRun("tabs", SEED, name);
    // Two tabs of one browser: one local storage.
    tabs = [await h.newTab(web.browser, { width: 0 }), await h.newTab(web.browser, { width: 0 })];
    dir = fs.mkdtempSync(path.join(os.tmpdir(), "mudlex-tabs-"));
});

after(async () => {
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
    await tab.goto(web.server.url + "?seed=" + SEED);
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
    await tab.goto(web.server.url + "?seed=" + SEED);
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

// Makes `tab`'s copy of the storage lag behind the other tab's writes, as a browser's copy may:
// from lag.start() its reads of the table and its count see what they saw then (and its own
// writes), and the storage events that would bring the other tab's writes are held back, until
// lag.release(), which lets them through. Set before the page's own script runs.
function lagShim() {
    const get = Storage.prototype.getItem;
    const set = Storage.prototype.setItem;
    const keys = ["mudlex.dat", "mudlex.dat.seq"];
    const held = [];
    let seen = null; // what the lagging copy holds, while it lags
    window.lag = {
        start() {
            seen = new Map(keys.map((k) => [k, get.call(localStorage, k)]));
        },
        release() {
            seen = null;
            for (const e of held.splice(0)) window.dispatchEvent(new StorageEvent("storage", { key: e.key, newValue: e.newValue }));
        },
        real: (k) => get.call(localStorage, k),
        held: () => held.length,
    };
    Storage.prototype.getItem = function (k) {
        if (seen && this === localStorage && seen.has(k)) return seen.get(k);
        return get.call(this, k);
    };
    Storage.prototype.setItem = function (k, v) {
        if (seen && this === localStorage && seen.has(k)) seen.set(k, String(v));
        return set.call(this, k, v);
    };
    window.addEventListener(
        "storage",
        (e) => {
            if (!seen || !e.isTrusted) return;
            held.push({ key: e.key, newValue: e.newValue });
            e.stopImmediatePropagation();
        },
        true
    );
}

test("a tab whose copy of the storage lags waits for the other tab's write, and both names stay", async () => {
    const [ann, bob] = tabs;
    const shim = await bob.evaluateOnNewDocument(lagShim);
    const [end] = await Promise.all([toNameEnd(ann, runs.Ann, ZEROS), toNameEnd(bob, runs.Bob)]);
    // Bob's copy stops here: Ann's write will not reach it until it is let through.
    await bob.evaluate(() => lag.start());
    await ann.keyboard.press("Enter");
    await h.untilWait(ann, end + 2);
    const annWrote = await ann.evaluate((k) => localStorage.getItem(k), "mudlex.dat");
    assert.match(annWrote, /^Ann\r\n10\r\n/);
    assert.equal(await bob.evaluate(() => localStorage.getItem("mudlex.dat")), ZEROS, "Bob's copy lags");
    await bob.keyboard.press("Enter");
    // Bob has the lock, sees that its copy is older than the last write, and waits for it.
    await bob.waitForFunction(
        (n) => mudlex.status.staleCopies > 0 || mudlex.status.waits >= n,
        { polling: 10, timeout: 30000 },
        end + 2
    );
    // What Bob has done so far, and Ann's write let through, in one step of the page (the page
    // gives up waiting after seconds, which a round trip to the test need not come near).
    const meanwhile = await bob.evaluate(() => {
        const now = { stale: mudlex.status.staleCopies, waits: mudlex.status.waits, stored: lag.real("mudlex.dat"), held: lag.held() };
        lag.release();
        return now;
    });
    assert.equal(meanwhile.stale, 1, "Bob saw that its copy lagged");
    assert.equal(meanwhile.waits, end + 1, "Bob waits for Ann's write");
    assert.equal(meanwhile.stored, annWrote, "Bob wrote nothing meanwhile");
    assert.ok(meanwhile.held > 0, "Ann's write was held back from Bob's copy");
    await h.untilWait(bob, end + 2);
    const table = await storedTable(bob);
    assert.deepEqual(table.map(([n]) => n).slice(0, 2).sort(), ["Ann", "Bob"], JSON.stringify(table));
    assert.equal(await bob.evaluate(() => mudlex.status.notice), "");

    // A copy that never catches up is not stored from: Bob's store fails, said, and Ann's score
    // stays (the page gives up after its lock's 10 s).
    const [again] = await Promise.all([toNameEnd(ann, runs.Ann, ZEROS), toNameEnd(bob, runs.Bob)]);
    await bob.evaluate(() => lag.start());
    await ann.keyboard.press("Enter");
    await h.untilWait(ann, again + 2);
    const annAlone = await ann.evaluate((k) => localStorage.getItem(k), "mudlex.dat");
    await bob.keyboard.press("Enter");
    await h.untilWait(bob, again + 2);
    assert.equal(await bob.evaluate(() => lag.real("mudlex.dat")), annAlone, "Ann's table is not written over");
    assert.match(await bob.evaluate(() => mudlex.status.notice), /another tab's last write did not reach this tab in 10 s/);
    await bob.evaluate(() => lag.release());
    await bob.removeScriptToEvaluateOnNewDocument(shim.identifier);
});

// Keys as a French and a German keyboard give é and ü (their characters are the keys').
async function typeName(tab, name) {
    for (const ch of name) {
        await tab.evaluate((key) => {
            const code = { "é": "Digit2", "ü": "BracketLeft" }[key] || "Key" + key.toUpperCase();
            window.dispatchEvent(new KeyboardEvent("keydown", { key, code }));
        }, ch);
    }
}

test("the table's bytes 128 to 255 (é, ü in a name) go through the page's load and store byte for byte", async () => {
    const tab = tabs[0];
    const run = runs.Ann;
    const end = nameEnd(run);
    const nameStart = end - 5; // A, n, n, x and Backspace before the Enter
    assert.deepEqual(run.steps.slice(nameStart, end).map((s) => s.keys[0]), [65, 110, 110, 120, 8]);
    // The table's bytes, as the page gives them back (its download link).
    const downloaded = async () =>
        Buffer.from(
            await tab.evaluate(async () => {
                const a = document.getElementById("download");
                a.addEventListener("click", (e) => e.preventDefault(), { once: true });
                a.click();
                const bytes = new Uint8Array(await (await fetch(a.href)).arrayBuffer());
                return btoa(String.fromCharCode(...bytes));
            }),
            "base64"
        );
    // Every byte from 128 to 255 in the names of one table or another, 12 a name.
    const name = (i) => Buffer.from(Array.from({ length: 12 }, (_, j) => 128 + ((12 * i + j) % 128)));
    const line = (x) => Buffer.from(x + "\r\n");
    const tableOf = (n, scores) => Buffer.concat([n[0], line(""), line(scores[0]), n[1], line(""), line(scores[1]), n[2], line(""), line(scores[2]), n[2], line("")]);
    await tab.goto(web.server.url + "?seed=" + SEED);
    await tab.evaluate(() => localStorage.removeItem(mudlex.storeKey));
    await h.untilWait(tab, 1);
    const file = path.join(dir, "high.dat");
    let table;
    for (let t = 0; t < 4; t++) {
        // Loaded from a file: stored as the file's bytes, and given back as them.
        table = tableOf([name(3 * t), name(3 * t + 1), name(3 * t + 2)], [900, 800, 5]);
        fs.writeFileSync(file, table);
        await tab.evaluate(() => (mudlex.status.notice = ""));
        await (await tab.$("#load")).uploadFile(file);
        await tab.waitForFunction(() => mudlex.status.notice !== "", { polling: 10 });
        assert.match(await tab.evaluate(() => mudlex.status.notice), /^Loaded/);
        assert.equal((await downloaded()).toString("hex"), table.toString("hex"), `table ${t + 1}: loaded from the file`);
    }
    // A game's name typed with é and ü goes into the last table, which the core reads again
    // under the lock and stores with it.
    for (let i = 0; i < nameStart; i++) {
        await h.untilWait(tab, i + 1);
        await h.pressKeys(tab, run.steps[i].keys);
    }
    await h.untilWait(tab, nameStart + 1);
    await typeName(tab, "Jürgé");
    await h.untilWait(tab, nameStart + 6);
    await h.pressKeys(tab, [13]);
    await h.untilWait(tab, nameStart + 7); // the high-score screen
    const typed = Buffer.from([0x4a, 0x81, 0x72, 0x67, 0x82]); // "Jürgé" in the PC's code page
    const stored = tableOf([name(9), name(10), typed], [900, 800, 10]);
    assert.equal(Buffer.from(await h.storedBytes(tab), "base64").toString("hex"), stored.toString("hex"), "stored");
    assert.equal((await downloaded()).toString("hex"), stored.toString("hex"), "given back");
    assert.doesNotMatch(await tab.evaluate(() => mudlex.status.notice), /could not|cannot/);
});

// Every read and write of the table, and when the tab's Web Lock on it was had and let go.
function lockLog() {
    window.lockLog = [];
    const log = (what) => window.lockLog.push(what);
    const request = LockManager.prototype.request;
    LockManager.prototype.request = function (name, ...rest) {
        const callback = rest.pop();
        if (name !== "mudlex.dat") return request.call(this, name, ...rest, callback);
        return request.call(this, name, ...rest, (lock) => {
            log("had");
            return Promise.resolve(callback(lock)).finally(() => log("let go"));
        });
    };
    const get = Storage.prototype.getItem;
    const set = Storage.prototype.setItem;
    Storage.prototype.getItem = function (k) {
        if (k === "mudlex.dat") log("read");
        return get.call(this, k);
    };
    Storage.prototype.setItem = function (k, v) {
        if (k.startsWith("mudlex.dat")) log("write " + k);
        return set.call(this, k, v);
    };
}

test("a tab holds the Web Lock on the table through its whole store", async () => {
    const tab = tabs[1];
    const script = await tab.evaluateOnNewDocument(lockLog);
    try {
        const end = await toNameEnd(tab, runs.Bob, ZEROS);
        await tab.evaluate(() => (window.lockLog.length = 0));
        await tab.keyboard.press("Enter");
        await h.untilWait(tab, end + 2);
        const log = await tab.evaluate(() => window.lockLog);
        // The store reads the table again and writes it, then its count; all within the lock.
        assert.deepEqual(log.filter((e) => e !== "read").slice(0, 4), ["had", "write mudlex.dat", "write mudlex.dat.seq", "let go"], log.join(", "));
        const had = log.indexOf("had");
        const letGo = log.indexOf("let go");
        const inside = log.slice(had + 1, letGo);
        assert.ok(inside.includes("read"), "the table is read again under the lock: " + log.join(", "));
        for (const [i, e] of log.entries()) {
            if (e.startsWith("write")) assert.ok(i > had && i < letGo, `${e} outside the lock: ${log.join(", ")}`);
        }
        assert.deepEqual(await storedTable(tab), [["Bob", 10], ["Nobody", 0], ["Nobody", 0]]);
    } finally {
        await tab.removeScriptToEvaluateOnNewDocument(script.identifier);
    }
});
