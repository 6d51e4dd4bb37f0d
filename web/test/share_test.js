// Sharing a game from the page in headless Chromium: a game played to its end offers a link
// (well under 2,000 characters) whose replay shows the same high-score screen, ends with "Play it
// yourself", and whose recording the native program replays to where it stops; a link that does
// not decode is a message on the page; a recording file in the native format plays back on the
// page to its end.
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const { spawnSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const zlib = require("node:zlib");
const h = require("./harness");

const SEED = 7;
const web = h.session();
const PALETTE = [
    [0, 0, 0], [0, 0, 170], [0, 170, 0], [0, 170, 170], [170, 0, 0], [170, 0, 170], [170, 85, 0],
    [170, 170, 170], [85, 85, 85], [85, 85, 255], [85, 255, 85], [85, 255, 255], [255, 85, 85],
    [255, 85, 255], [255, 255, 85], [255, 255, 255],
];

const errors = [];

async function newPage(url) {
    const page = await h.newTab(web.browser, { onError: (e) => errors.push(e.message) });
    await page.goto(url);
    return page;
}

// Waits until the run waits for a key again after `before` waits.
async function nextWait(page, before) {
    await page.waitForFunction(
        (n) => window.mudlex && mudlex.status.waiting && mudlex.status.waits > n,
        { timeout: 20000, polling: 10 },
        before
    );
}
async function waits(page) {
    return page.evaluate(() => (window.mudlex ? mudlex.status.waits : 0));
}
// Presses the keys one after the other, each once the game waits for it.
async function play(page, keys) {
    for (const k of keys) {
        const n = await waits(page);
        await h.pressKeys(page, k);
        await nextWait(page, n);
    }
}

function notice(page) {
    return page.evaluate(() => document.getElementById("notice").textContent);
}
function shown(page, id) {
    return page.evaluate((id) => !document.getElementById(id).hidden, id);
}

test("a game shared from the page plays back from its link, and in the native program", async () => {
    const page = await newPage(web.server.url + "?seed=" + SEED);
    await nextWait(page, 0); // the title
    assert.equal(await shown(page, "share"), false);
    // Sound off, speed 1; two steps, the second back onto the trail; the key after "You lost".
    await play(page, [[107], [48], [13], [49], [13], [0, 72], [0, 80], [120]]);
    assert.equal(await shown(page, "share"), true, "the game's end offers the link");
    const scores = await h.canvasIndices(page, PALETTE);

    await page.click("#share-button");
    await page.waitForFunction(() => mudlex.status.shareLink !== "", { timeout: 10000 });
    const link = await page.evaluate(() => mudlex.status.shareLink);
    assert.ok(link.startsWith(web.server.url + "#replay="), link);
    assert.ok(link.length < 2000, `${link.length} characters`);
    // The fragment holds the run as tokens (src/replay/link.cpp), not as the recording's lines.
    const packed = Buffer.from(link.slice(link.indexOf("#replay=") + 8), "base64url");
    assert.match(zlib.inflateRawSync(packed).toString("latin1"), /^mudlex-link 1\nmudlex-recording 1 [0-9.]+\nE00clock 7\n/);
    assert.equal(await page.evaluate(() => document.getElementById("share-link").value), link);
    assert.match(await notice(page), /A link to this game \(\d+ characters\)/);
    const recording = await page.evaluate(() => Module.UTF8ToString(Module._mudlex_recording()));
    assert.match(recording, /^mudlex-recording 1 [0-9.]+\n0 clock 7\n/);
    assert.match(recording, / load /);

    // Played back at 16 times the pace, the link shows the same high-score screen; the table
    // the browser keeps (the first page's) stays as it is.
    const kept = await page.evaluate(() => localStorage.getItem(mudlex.storeKey));
    assert.notEqual(kept, null);
    await page.evaluate(() => localStorage.setItem(mudlex.storeKey, "Zed\r\n900\r\nYan\r\n800\r\nXu\r\n700\r\n"));
    const replay = await newPage(link);
    await replay.waitForFunction(() => mudlex.status.replaying, { timeout: 10000 });
    // Faster while it still plays: on a loaded machine the playback can end before the fourth
    // click, and its buttons go with it.
    for (let i = 0; i < 4; i++) {
        await replay.evaluate(() => {
            if (!document.getElementById("viewer").hidden)
                document.querySelector('#viewer [data-viewer="43"]').click();
        });
    }
    let same = false;
    for (let i = 0; i < 400 && !same; i++) {
        const got = await h.canvasIndices(replay, PALETTE);
        same = got.width === scores.width && got.data === scores.data;
        if (!same) await new Promise((r) => setTimeout(r, 25));
    }
    assert.ok(same, "the replay never showed the recorded high-score screen");
    await replay.waitForFunction(() => !document.getElementById("replayed").hidden, { timeout: 20000 });
    assert.equal(await notice(replay), "The shared game ends here.");
    assert.equal(await replay.evaluate(() => localStorage.getItem(mudlex.storeKey)),
        "Zed\r\n900\r\nYan\r\n800\r\nXu\r\n700\r\n", "a replay neither reads nor stores the browser's table");
    await replay.click("#play-yourself");
    await replay.waitForFunction(() => mudlex.status.running && !mudlex.status.replaying, { timeout: 10000 });
    assert.equal(await replay.evaluate(() => location.hash), "");

    // The page's recording in the native program: it follows the game to where it stops.
    const binary = process.env.MUDLEX_BINARY;
    if (binary) {
        const dir = fs.mkdtempSync(path.join(os.tmpdir(), "mudlex-share-"));
        try {
            fs.writeFileSync(path.join(dir, "page.mlx"), recording);
            const run = spawnSync(binary, ["--replay", "page.mlx", "--export", "page.gif"], {
                cwd: dir,
                stdio: ["ignore", "ignore", "pipe"],
            });
            assert.equal(run.status, 0, String(run.stderr));
            // It went the recorded way to where the recording stops, and no other.
            assert.match(String(run.stderr), /^mudlex: page\.mlx: the recording ends before the game did/);
            assert.equal(fs.readFileSync(path.join(dir, "page.gif")).subarray(0, 6).toString(), "GIF89a");
        } finally {
            fs.rmSync(dir, { recursive: true, force: true });
        }
    }
    assert.deepEqual(errors, []);
    await page.close();
    await replay.close();
});

// A link made before the links held tokens (by the page of then, its lines deflated) still opens.
test("a link made before the tokens plays back on the page to its end", async () => {
    const old = fs.readFileSync(path.join(h.REPO, "tests", "replay", "old_links", "esc-in-play.link"), "latin1");
    const page = await newPage(web.server.url + "#replay=" + old.trim());
    await page.waitForFunction(() => !document.getElementById("replayed").hidden, { timeout: 20000 });
    assert.equal(await notice(page), "The shared game is over.");
    assert.equal(await page.evaluate(() => mudlex.status.exitStatus), 0);
    assert.deepEqual(errors, []);
    await page.close();
});

test("a link that does not decode is a message on the page", async () => {
    const deflated = (text) => zlib.deflateRawSync(Buffer.from(text)).toString("base64url");
    const cases = [
        ["not base64url", "***", /holds no game that can be played back: it is not base64url\./],
        ["not deflated", "AAAAAAAA", /holds no game that can be played back: it does not unpack\./],
        ["not a recording", deflated("hello\n"), /cannot be played back: line 1: not a mudlex recording/],
        ["a newer format", deflated("mudlex-recording 9 9.0\n"), /cannot be played back: line 1: made by mudlex "9\.0" in format 9/],
        ["a bad line", deflated("mudlex-recording 1 1.0\n0 clock 5\n5 jump 1\n"), /line 3: no event is called "jump"/],
    ];
    for (const [what, fragment, says] of cases) {
        const page = await newPage(web.server.url + "#replay=" + fragment);
        await page.waitForFunction(() => !document.getElementById("replayed").hidden, { timeout: 10000 });
        assert.match(await notice(page), says, what);
        assert.equal(await page.evaluate(() => mudlex.status.running), false, what);
        await page.close();
    }
    assert.deepEqual(errors, []);
});

// Whatever bytes a link holds reach the page's notice only as the recording format quotes them,
// and the page's reader (the core) refuses what the native one refuses, with the same words.
test("a hostile link's bytes are shown quoted, and the native reader says the same", async () => {
    const head = "mudlex-recording 1 1.0\n";
    const cases = [
        ["steps that add up past INT64_MAX", head + "9999999999999999 key 1\n".repeat(923),
            /line 2: the time steps add up past 999999999999999 ms/],
        ["steps that add up past the latest time", head + "0 clock 5\n" + "999999999999999 key 1\n" + "1 key 1\n",
            /line 4: the time steps add up past 999999999999999 ms/],
        ["an OSC title set in an event's name", head + "0 clock 5\n5 \x1b]0;owned\x07 1\n",
            /line 3: no event is called "\\x1b\]0;owned\\x07"/],
        ["CSI, BEL and CR in a time", head + "\x1b[2J\x07\rx key 1\n",
            /line 2: a line starts with its time in milliseconds, not "\\x1b\[2J\\x07\\rx"/],
        ["C1 controls and invalid UTF-8 in the version", "mudlex-recording 9 1\x9b2J\xc3\x28\n",
            /line 1: made by mudlex "1\\x/],
        ["a word of 100,000 bytes", head + "0 clock 5\n5 " + "A".repeat(100000) + " 1\n",
            /no event is called "A{256}"\.\.\.\.$/],
    ];
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "mudlex-share-"));
    try {
        for (const [what, text, says] of cases) {
            const raw = Buffer.from(text, "latin1");
            const page = await newPage(web.server.url + "#replay=" + zlib.deflateRawSync(raw).toString("base64url"));
            await page.waitForFunction(() => !document.getElementById("replayed").hidden, { timeout: 10000 });
            const shown = await notice(page);
            assert.match(shown, says, what);
            assert.match(shown, /^[\x20-\x7e]*$/, what + ": a byte that is no printable ASCII");
            assert.equal(await page.evaluate(() => mudlex.status.running), false, what);
            await page.close();
            // The page hands the core the link's text as UTF-8 (invalid bytes as U+FFFD); so
            // does this file the native reader.
            const file = path.join(dir, "link.txt");
            fs.writeFileSync(file, Buffer.from(new TextDecoder().decode(raw), "utf8"));
            const native = h.nativeRun("link", file);
            assert.equal(shown, "This game cannot be played back: " + native.error + ".", what);
        }
        // A replay that leaves such a recording says so without its bytes.
        const astray = head + "0 clock 5\n100 load failed \"\\x1b]0;owned\\x07\"\n";
        const page = await newPage(web.server.url + "#replay=" + zlib.deflateRawSync(Buffer.from(astray)).toString("base64url"));
        await page.waitForFunction(() => !document.getElementById("replayed").hidden, { timeout: 20000 });
        const shown = await notice(page);
        assert.match(shown, /went another way than it was recorded: the game asked for a key where the recording has a load of the table \(line 3\)/);
        assert.match(shown, /^[\x20-\x7e]*$/);
        await page.close();
    } finally {
        fs.rmSync(dir, { recursive: true, force: true });
    }
    assert.deepEqual(errors, []);
});

test("a recording in the native format plays back on the page to its end", async () => {
    const native = "mudlex-recording 1 1.3.0\n0 clock 883612800\n500 key 107\n900 key 48\n900 key 13\n" +
        "1200 key 49\n1200 key 13\n4000 key 0\n4000 key 77\n4500 key 27\n4600 exit 0\n";
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "mudlex-share-"));
    const file = path.join(dir, "run.mlx");
    fs.writeFileSync(file, native);
    const page = await newPage(web.server.url);
    await nextWait(page, 0);
    // The run in progress ends first (Esc in play, from the title through the options).
    await play(page, [[107], [48], [13], [49], [13]]);
    await h.pressKeys(page, [27]);
    await page.waitForFunction(() => mudlex.status.exitStatus !== null, { timeout: 10000 });
    const input = await page.$("#load-run");
    await input.uploadFile(file);
    await page.waitForFunction(() => mudlex.status.replaying, { timeout: 10000 });
    await page.waitForFunction(() => !document.getElementById("replayed").hidden, { timeout: 20000 });
    assert.equal(await notice(page), "The shared game is over.");
    assert.equal(await page.evaluate(() => mudlex.status.exitStatus), 0);
    fs.rmSync(dir, { recursive: true, force: true });
    assert.deepEqual(errors, []);
    await page.close();
});
