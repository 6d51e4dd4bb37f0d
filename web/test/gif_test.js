// "Save as GIF" on the page, after a game and after the same game played back from its link:
// the downloaded file, read here block by block, has the size, the palette, the frames (their
// rectangles and delays) and the loop of the native `--export` of the same recording (at 4:3,
// ending on the farewell), in the VGA's look and with the CGA setting on in the colour card's.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const zlib = require("node:zlib");
const h = require("./harness");

const SEED = 7;
const web = h.session();

let page;
let native;
let dir;
let recordingFile;

before(async () => {
    await web.ready();
    native = h.nativeRun("tabs", SEED, "Gif");
    dir = fs.mkdtempSync(path.join(os.tmpdir(), "mudlex-gif-"));
    page = await h.newTab(web.browser, { width: 0 });
    await page.evaluateOnNewDocument((table) => {
        if (localStorage.getItem("mudlex.dat") === null) localStorage.setItem("mudlex.dat", table);
    }, Buffer.from(native.preload, "base64").toString("latin1"));
    await page.goto(web.server.url + "?seed=" + SEED);
});

after(async () => {
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

// The blocks of a GIF: its screen, its global colour table, whether it loops, and per frame the
// rectangle and the delay (hundredths of a second).
function readGif(bytes) {
    const b = Buffer.from(bytes);
    const gif = { version: b.toString("latin1", 0, 6), frames: [], loops: false };
    gif.width = b.readUInt16LE(6);
    gif.height = b.readUInt16LE(8);
    const flags = b[10];
    let pos = 13;
    gif.palette = [];
    if (flags & 0x80) {
        const n = 2 << (flags & 7);
        for (let i = 0; i < n; i++) gif.palette.push([b[pos + 3 * i], b[pos + 3 * i + 1], b[pos + 3 * i + 2]]);
        pos += 3 * n;
    }
    const skipBlocks = () => {
        const parts = [];
        while (b[pos] !== 0) {
            parts.push(b.subarray(pos + 1, pos + 1 + b[pos]));
            pos += 1 + b[pos];
            assert.ok(pos < b.length, "a sub-block runs past the end");
        }
        pos++;
        return parts;
    };
    let delay = null;
    for (;;) {
        assert.ok(pos < b.length, "the file ends without its trailer");
        const kind = b[pos++];
        if (kind === 0x3b) break;
        if (kind === 0x21) {
            const label = b[pos++];
            const parts = skipBlocks();
            if (label === 0xf9) delay = parts[0].readUInt16LE(1);
            if (label === 0xff && parts[0].toString("latin1") === "NETSCAPE2.0") gif.loops = true;
        } else if (kind === 0x2c) {
            const frame = {
                x: b.readUInt16LE(pos),
                y: b.readUInt16LE(pos + 2),
                w: b.readUInt16LE(pos + 4),
                h: b.readUInt16LE(pos + 6),
                delay,
            };
            const local = b[pos + 8];
            pos += 9;
            if (local & 0x80) pos += 3 * (2 << (local & 7));
            pos++; // the LZW's code size
            skipBlocks();
            gif.frames.push(frame);
            delay = null;
        } else {
            assert.fail(`an unknown block 0x${kind.toString(16)} at ${pos - 1}`);
        }
    }
    gif.trailing = b.length - pos;
    return gif;
}

// The native export of the recording in `look`.
function nativeGif(look) {
    const out = path.join(dir, `native-${look}.gif`);
    fs.rmSync(out, { force: true });
    execFileSync(process.env.MUDLEX_BINARY, ["--replay", recordingFile, "--export", out, "--look", look], {
        stdio: ["ignore", "ignore", "inherit"],
    });
    return readGif(fs.readFileSync(out));
}

let downloads = 0;
// Clicks "Save as GIF" with the CGA setting `cga`; the file the browser saved.
async function saveGif(cga) {
    if ((await page.$eval("#cga", (e) => e.checked)) !== cga) await page.click("#cga");
    const into = path.join(dir, "download-" + ++downloads);
    fs.mkdirSync(into);
    const cdp = await web.browser.target().createCDPSession();
    await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: into });
    const before = await page.evaluate(() => mudlex.status.gifs);
    assert.equal(await page.$eval("#save-gif", (e) => e.hidden), false, "Save as GIF is offered");
    await page.click("#save-gif");
    await page.waitForFunction((n) => mudlex.status.gifs === n + 1, { timeout: 60000, polling: 20 }, before);
    const file = path.join(into, "mudlex-game.gif");
    // The browser writes the file beside, then puts it in place.
    for (let i = 0; i < 600 && !fs.existsSync(file); i++) await new Promise((r) => setTimeout(r, 50));
    assert.ok(fs.existsSync(file), "the browser saved mudlex-game.gif");
    await cdp.detach();
    return readGif(fs.readFileSync(file));
}

function sameAsNative(got, want, what) {
    assert.equal(got.version, "GIF89a", what);
    assert.equal(got.trailing, 0, what + ": nothing after the trailer");
    assert.deepEqual([got.width, got.height], [want.width, want.height], what + ": the size");
    assert.deepEqual(got.palette, want.palette, what + ": the palette");
    assert.ok(got.loops, what + ": it loops");
    assert.ok(want.frames.length > 10, what + ": the native export has its frames");
    assert.equal(got.frames.length, want.frames.length, what + ": the frame count");
    for (let i = 0; i < want.frames.length; i++) assert.deepEqual(got.frames[i], want.frames[i], `${what}: frame ${i}`);
}

test("after a game, the GIF in each look is the native export's", async () => {
    for (let i = 0; i < native.steps.length; i++) {
        await h.untilWait(page, i + 1);
        await h.pressKeys(page, native.steps[i].keys);
    }
    await h.untilEnd(page);
    recordingFile = path.join(dir, "run.mlx");
    fs.writeFileSync(recordingFile, await page.evaluate(() => Module.UTF8ToString(Module._mudlex_recording())));
    const cases = [
        { cga: false, look: "vga", size: [720, 540] }, // at 4:3, as the native export's default
        { cga: true, look: "cga", size: [640, 480] },
    ];
    for (const c of cases) {
        const got = await saveGif(c.cga);
        assert.deepEqual([got.width, got.height], c.size, c.look);
        sameAsNative(got, nativeGif(c.look), c.look);
    }
});

test("after the game played back from its link, the same GIF", async () => {
    await page.click("#share-button");
    await page.waitForFunction(() => mudlex.status.shareLink !== "", { timeout: 10000, polling: 20 });
    const link = await page.evaluate(() => mudlex.status.shareLink);
    await page.goto(link);
    assert.equal(await page.$eval("#save-gif", (e) => e.hidden), true, "not offered while it plays");
    await h.untilEnd(page, 90000);
    sameAsNative(await saveGif(false), nativeGif("vga"), "the played-back run");
});

// ---- a long run: the GIF made in slices --------------------------------------------------------

// A recording of `arrows` Up arrows `step` ms apart after the title and the options (sound on,
// speed 2): ten steps to the top wall, then bumps against it, each a beep and a pause that change
// nothing on the screen; then Esc. Its text, and its share link's fragment (each time as the
// step from the line before, deflated raw, in base64url).
function bumpRun(arrows, step) {
    const events = [
        [0, "clock 883612800"],
        [1000, "key 107"],
        [1700, "key 49"],
        [1700, "key 13"],
        [2100, "key 50"],
        [2100, "key 13"],
    ];
    let t = 4000;
    for (let i = 0; i < arrows; i++, t += step) events.push([t, "key 0"], [t, "key 72"]);
    events.push([t, "key 27"], [t + 100, "exit 0"]);
    const head = "mudlex-recording 1 1.3.0\n";
    let before = 0;
    const steps = events.map(([at, what]) => {
        const line = at - before + " " + what + "\n";
        before = at;
        return line;
    });
    const text = head + events.map(([at, what]) => at + " " + what + "\n").join("");
    const fragment = zlib.deflateRawSync(Buffer.from(head + steps.join(""))).toString("base64url");
    return { text, fragment };
}

// The native export of the recording in `file`, in `look`.
function nativeGifOf(file, look) {
    const out = path.join(dir, `native-${path.basename(file)}-${look}.gif`);
    fs.rmSync(out, { force: true });
    execFileSync(process.env.MUDLEX_BINARY, ["--replay", file, "--export", out, "--look", look], {
        stdio: ["ignore", "ignore", "ignore"],
    });
    return readGif(fs.readFileSync(out));
}

// Records every animation frame the page draws, with the GIF's slices so far; and clicks Cancel
// at the first frame that sees `cancelAt` slices done (when it is set), noting what the page
// showed then.
function watchFrames(p) {
    return p.evaluate(() => {
        const w = (window.watch = { frames: [], cancelAt: -1, cancelled: null });
        const tick = () => {
            w.frames.push(performance.now());
            const s = mudlex.status;
            if (w.cancelAt >= 0 && w.cancelled === null && s.gifSlices >= w.cancelAt) {
                w.cancelled = {
                    slices: s.gifSlices,
                    progress: s.gifProgress,
                    shown: !document.getElementById("gif-making").hidden,
                    notice: s.notice,
                };
                document.getElementById("gif-cancel").click();
            }
            requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
    });
}

async function downloadsInto(p, what) {
    const into = path.join(dir, what);
    fs.mkdirSync(into);
    const cdp = await p.target().createCDPSession();
    await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: into });
    return into;
}

test("a link of 100,000 bumps: the page answers while the GIF is made, shows how far it is, and Cancel saves nothing", async () => {
    const run = bumpRun(100000, 100);
    const p = await web.browser.newPage();
    const errors = [];
    p.on("pageerror", (e) => errors.push(e.message));
    try {
        await p.goto(web.server.url + "#replay=" + run.fragment);
        await p.waitForFunction(() => mudlex.status.replaying && mudlex.status.draws > 0, { timeout: 20000, polling: 20 });
        await p.keyboard.press("Escape"); // the viewer ends the replay: the GIF is of the whole run
        await h.untilEnd(p);
        await p.waitForFunction(() => !document.getElementById("save-gif").hidden, { timeout: 10000 });
        const into = await downloadsInto(p, "bumps");
        await watchFrames(p);

        // Cancel, three slices in: nothing is saved, and the slices stop.
        await p.evaluate(() => (watch.cancelAt = mudlex.status.gifSlices + 3));
        await p.click("#save-gif");
        await p.waitForFunction(() => mudlex.status.gifsCancelled === 1, { timeout: 60000, polling: 20 });
        const cancelled = await p.evaluate(() => watch.cancelled);
        assert.ok(cancelled.shown, "the progress and Cancel show while the GIF is made");
        assert.ok(cancelled.progress > 0 && cancelled.progress < 1, `cancelled at ${cancelled.progress}`);
        assert.match(cancelled.notice, /^Making the GIF\u2026 \d+%$/);
        const after = await p.evaluate(() => ({
            slices: mudlex.status.gifSlices,
            gifs: mudlex.status.gifs,
            notice: mudlex.status.notice,
            making: !document.getElementById("gif-making").hidden,
            saveDisabled: document.getElementById("save-gif").disabled,
        }));
        assert.ok(after.slices <= cancelled.slices + 1, "the export stops at its next slice");
        assert.equal(after.gifs, 0);
        assert.match(after.notice, /cancelled: nothing is saved/);
        assert.equal(after.making, false, "the progress is gone");
        assert.equal(after.saveDisabled, false, "Save as GIF is offered again");
        await p.evaluate(() => new Promise((r) => setTimeout(r, 500)));
        assert.equal(await p.evaluate(() => mudlex.status.gifSlices), after.slices, "no slice after the cancel");
        assert.deepEqual(fs.readdirSync(into), [], "nothing downloaded");

        // The whole GIF: a frame drawn between every two slices, none held long.
        const start = await p.evaluate(() => ({ frame: watch.frames.length, slices: mudlex.status.gifSlices }));
        await p.click("#save-gif");
        await p.waitForFunction(() => mudlex.status.gifProgress > 0.3, { timeout: 60000, polling: "raf" });
        const midway = await p.evaluate(() => ({
            making: !document.getElementById("gif-making").hidden,
            value: document.getElementById("gif-progress").value,
            cancel: !document.getElementById("gif-cancel").disabled,
            notice: mudlex.status.notice,
        }));
        if (process.env.MUDLEX_SCREENSHOTS) {
            await p.screenshot({ path: path.join(process.env.MUDLEX_SCREENSHOTS, "gif-in-progress.png") });
        }
        assert.ok(midway.making && midway.cancel, "the progress and Cancel show");
        assert.ok(midway.value > 0.3 && midway.value < 1, `the progress bar at ${midway.value}`);
        assert.match(midway.notice, /^Making the GIF\u2026 \d+%$/);
        await p.waitForFunction(() => mudlex.status.gifs === 1, { timeout: 90000, polling: 50 });
        const seen = await p.evaluate((from) => ({
            frames: watch.frames.slice(from.frame),
            slices: mudlex.status.gifSlices - from.slices,
        }), start);
        const gaps = seen.frames.slice(1).map((t, i) => t - seen.frames[i]).sort((a, b) => a - b);
        const period = gaps[Math.floor(gaps.length / 2)];
        console.log(`# ${seen.slices} slices, ${seen.frames.length} frames; a frame every ${period.toFixed(1)} ms, ` +
            `the longest gap ${gaps[gaps.length - 1].toFixed(1)} ms`);
        assert.ok(seen.slices >= 10, `the export gave way ${seen.slices} times`);
        assert.ok(seen.frames.length >= seen.slices, "a frame between every two slices");
        assert.ok(gaps[gaps.length - 1] <= 30 * period, "no frame waited for more than 30 frames' time");

        const file = path.join(into, "mudlex-game.gif");
        for (let i = 0; i < 600 && !fs.existsSync(file); i++) await new Promise((r) => setTimeout(r, 50));
        const recording = path.join(dir, "bumps.mlx");
        fs.writeFileSync(recording, run.text);
        sameAsNative(readGif(fs.readFileSync(file)), nativeGifOf(recording, "vga"), "100,000 bumps");

        // "Play it yourself" while a GIF is made: the game starts once the GIF is saved.
        await p.click("#save-gif");
        await p.waitForFunction(() => mudlex.status.gifProgress > 0, { timeout: 60000, polling: "raf" });
        await p.click("#play-yourself");
        assert.equal(await p.evaluate(() => mudlex.status.running), false, "the game waits for the GIF");
        await p.waitForFunction(() => mudlex.status.gifs === 2, { timeout: 90000, polling: 50 });
        await h.untilWait(p, 1);
        assert.deepEqual(errors, []);
    } finally {
        await p.close();
    }
});

test("Save as GIF while a run waits for a key: the run so far, made within the wait, and the run goes on", async () => {
    const p = await web.browser.newPage();
    const errors = [];
    p.on("pageerror", (e) => errors.push(e.message));
    await p.evaluateOnNewDocument((table) => {
        if (localStorage.getItem("mudlex.dat") === null) localStorage.setItem("mudlex.dat", table);
    }, Buffer.from(native.preload, "base64").toString("latin1"));
    try {
        await p.goto(web.server.url + "?seed=" + SEED);
        // Up to the high-score screen: the game is over, the run waits for its last key.
        const last = native.steps.length;
        for (let i = 0; i < last - 1; i++) {
            await h.untilWait(p, i + 1);
            await h.pressKeys(p, native.steps[i].keys);
        }
        await h.untilWait(p, last);
        assert.equal(await p.$eval("#save-gif", (e) => e.hidden), false, "Save as GIF is offered");
        const into = await downloadsInto(p, "during-run");
        const slices = await p.evaluate(() => mudlex.status.gifSlices);
        await p.click("#save-gif");
        await p.waitForFunction(() => mudlex.status.gifs === 1, { timeout: 60000, polling: 20 });
        const now = await p.evaluate(() => ({
            slices: mudlex.status.gifSlices,
            running: mudlex.status.running,
            waiting: mudlex.status.waiting,
            waits: mudlex.status.waits,
        }));
        assert.ok(now.slices > slices, "the GIF gave way to the page");
        assert.deepEqual([now.running, now.waiting, now.waits], [true, true, last], "the same wait goes on");
        const recording = path.join(dir, "so-far.mlx");
        fs.writeFileSync(recording, await p.evaluate(() => Module.UTF8ToString(Module._mudlex_recording())));
        const file = path.join(into, "mudlex-game.gif");
        for (let i = 0; i < 600 && !fs.existsSync(file); i++) await new Promise((r) => setTimeout(r, 50));
        sameAsNative(readGif(fs.readFileSync(file)), nativeGifOf(recording, "vga"), "the run so far");
        // The run takes its last key as it would have.
        await h.pressKeys(p, native.steps[last - 1].keys);
        await h.untilEnd(p);
        assert.equal(await p.evaluate(() => mudlex.status.exitStatus), native.exit);
        assert.deepEqual(errors, []);
    } finally {
        await p.close();
    }
});
