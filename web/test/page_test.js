// The page in headless Chromium, a whole game from the title to the farewell with a fixed seed:
// at every wait for a key the canvas holds exactly the native pixel renderer's frame of the same
// run, the table in local storage holds the bytes a native run stores in mudlex.dat, and the
// audio worklet receives the native renderer's samples of every tune. Then the page's own parts:
// the download link, the file picker, play again, and the sharp 4:3 scale.
"use strict";

const { test, before } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const h = require("./harness");

const SEED = 123;
const web = h.session();

let page;
let native;

before(async () => {
    await web.ready();
    native = h.nativeRun("whole", SEED);
    page = await h.newTab(web.browser);
    // Whatever the server's Content-Security-Policy refuses the page.
    await page.evaluateOnNewDocument(() => {
        window.refused = [];
        document.addEventListener("securitypolicyviolation", (e) =>
            window.refused.push(e.effectiveDirective + " " + e.blockedURI)
        );
    });
    await page.goto(web.server.url + "?seed=" + SEED);
    await page.evaluate(() => mudlex.audio.capture());
});

const { soundRuns, int16s } = h;

// The game's clock keeps a chain of tones and pauses to the millisecond while each pause ends
// within 50 ms of its time (src/dos/console.cpp's slack); a pause the machine kept waiting
// longer starts the next tone that much later, and the tone sounds on meanwhile. So each tune
// is the native one sample for sample while the page's pauses were at most this late (the rest
// of the slack is the core's own work after a pause); later than that, the test measures by
// how much and allows a tune only to be as much longer, the same up to where it lengthened.
const ON_TIME_MS = 40;
function sameTune(g, run, lateMs, what) {
    let first = -1;
    for (let i = 0; i < run.length && first < 0; i++) if (g[i] !== run[i]) first = i;
    if (lateMs <= ON_TIME_MS) {
        assert.equal(g.length, run.length, `${what}: its length in samples`);
        assert.equal(first, -1, `${what}: sample ${first} is ${g[first]}, not ${run[first]}`);
        return;
    }
    console.log(`# ${what}: the page's pauses ended up to ${lateMs.toFixed(1)} ms late`);
    assert.ok(g.length >= run.length, `${what}: ${g.length} samples, fewer than ${run.length}`);
    if (first >= 0) assert.ok(g.length > run.length, `${what}: sample ${first} differs in a tune no longer`);
}

test("a whole game shows the native frames and stores the native bytes", async () => {
    assert.ok(native.steps.length > 20, "the native run has its steps");
    assert.equal(await h.storedBytes(page), null, "nothing stored before the first game's end");
    for (let i = 0; i < native.steps.length; i++) {
        const step = native.steps[i];
        await h.untilWait(page, i + 1);
        const diff = h.compareFrame(await h.canvasIndices(page, native.palette), step.screen);
        assert.equal(diff, "", `at wait ${i + 1} (before the keys ${JSON.stringify(step.keys)})`);
        await h.pressKeys(page, step.keys);
    }
    await h.untilEnd(page);
    const diff = h.compareFrame(await h.canvasIndices(page, native.palette), native.last);
    assert.equal(diff, "", "the farewell screen");
    assert.equal(await page.evaluate(() => mudlex.status.exitStatus), native.exit);
    assert.equal(await h.storedBytes(page), native.stored, "the stored table");
    assert.equal(await page.evaluate(() => mudlex.status.notice), "", "no note on the table");
    assert.equal(await page.$eval("#again", (e) => e.hidden), false, "play again is offered");
    assert.deepEqual(await page.evaluate(() => window.refused), [], "what the page's policy refused");
});

// The page keeps the frame's pixels in the core's memory as one ImageData while they stay where
// they are; memory that grows (a long run's GIF may make it) replaces the buffer under it, and
// the frames drawn after that are still the native ones.
test("after the core's memory grew, the frames are still the native ones", async () => {
    // A storage of its own: this game's score stays out of the table the other tests read.
    const context = await web.browser.createBrowserContext();
    const tab = await h.newTab(context);
    try {
        await tab.goto(web.server.url + "?seed=" + SEED);
        // A wait on the play field whose next screen is as wide: the frame stays where it is.
        const steps = native.steps;
        const grow = steps.findIndex(
            (s, i) => i > 5 && steps[i + 1] && s.screen.width === 360 && steps[i + 1].screen.width === 360
        );
        assert.ok(grow > 0, "the run has two play-field screens in a row");
        for (let i = 0; i < steps.length; i++) {
            await h.untilWait(tab, i + 1);
            if (i > grow) {
                const diff = h.compareFrame(await h.canvasIndices(tab, native.palette), steps[i].screen);
                assert.equal(diff, "", `at wait ${i + 1}, after the memory grew at wait ${grow + 1}`);
            }
            if (i === grow) {
                const grew = await tab.evaluate(() => {
                    const before = Module.HEAPU8.buffer;
                    Module._free(Module._malloc(32 << 20));
                    return Module.HEAPU8.buffer !== before && before.byteLength === 0;
                });
                assert.ok(grew, "the memory grew and its old buffer is gone");
            }
            await h.pressKeys(tab, steps[i].keys);
        }
        await h.untilEnd(tab);
        assert.equal(h.compareFrame(await h.canvasIndices(tab, native.palette), native.last), "", "the farewell");
    } finally {
        await context.close();
    }
});

test("the worklet receives the native renderer's samples of each tune", async () => {
    assert.equal(await page.evaluate(() => mudlex.audio.rate), 48000);
    const got = soundRuns(await page.evaluate(() => mudlex.audio.captured()));
    const want = native.tunes.map((t) => soundRuns(int16s(t.samples)));
    // The bump, five eating tunes, then the congratulations.
    assert.deepEqual(native.tunes[0].events, [[0, 1000], [50, 0]]);
    assert.deepEqual(native.tunes[1].events, [[0, 1000], [20, 500], [70, 2000], [80, 0]]);
    assert.equal(got.length, want.flat().length, "as many tunes as the native run");
    const late = await page.evaluate(() => mudlex.status.lateMs);
    let k = 0;
    for (let t = 0; t < want.length; t++) {
        for (const run of want[t]) sameTune(got[k++], run, late, `tune ${t}`);
    }
});

test("without AudioWorklet a ScriptProcessor receives the same samples", async () => {
    const other = await web.browser.newPage();
    try {
        await other.evaluateOnNewDocument(() => {
            delete window.AudioWorkletNode;
        });
        await other.goto(web.server.url + "?seed=" + SEED);
        await other.evaluate(() => mudlex.audio.capture());
        // The title, the options (sound on) and the bump.
        for (let i = 0; i < 6; i++) {
            await h.untilWait(other, i + 1);
            await h.pressKeys(other, native.steps[i].keys);
        }
        assert.deepEqual(native.steps[5].keys, [120], "the bump's key");
        await h.untilWait(other, 7);
        assert.equal(await other.evaluate(() => mudlex.audio.fallback !== null), true);
        const bump = soundRuns(int16s(native.tunes[0].samples))[0];
        await other.waitForFunction(
            (n) => mudlex.audio.fallback.takeCaptured().length >= n,
            {},
            bump.length + 48 * 50
        );
        const got = soundRuns(await other.evaluate(() => mudlex.audio.captured()));
        assert.equal(got.length, 1);
        sameTune(got[0], bump, await other.evaluate(() => mudlex.status.lateMs), "the bump");
    } finally {
        await other.close();
    }
});

test("the download link gives the stored table as mudlex.dat", async () => {
    const link = await page.evaluate(async () => {
        const a = document.getElementById("download");
        a.addEventListener("click", (e) => e.preventDefault(), { once: true });
        a.click();
        const bytes = new Uint8Array(await (await fetch(a.href)).arrayBuffer());
        return { name: a.download, bytes: btoa(String.fromCharCode(...bytes)) };
    });
    assert.equal(link.name, "mudlex.dat");
    assert.equal(link.bytes, native.stored);
});

test("the file picker loads a table into local storage", async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "mudlex-web-"));
    try {
        // A table in the DOS format with a byte past ASCII in a name (code page 437's é).
        const table = Buffer.from("Ren\x82\r\n900\r\nB\r\n800\r\nC\r\n700\r\nC\r\n", "latin1");
        const file = path.join(dir, "mudlex.dat");
        fs.writeFileSync(file, table);
        const input = await page.$("#load");
        await input.uploadFile(file);
        await page.waitForFunction(() => mudlex.status.notice.startsWith("Loaded"));
        assert.equal(await h.storedBytes(page), table.toString("base64"));
    } finally {
        fs.rmSync(dir, { recursive: true, force: true });
    }
});

test("play again starts a new run at the title screen", async () => {
    const waits = await page.evaluate(() => mudlex.status.waits);
    await page.click("#again-button");
    await h.untilWait(page, waits + 1);
    assert.equal(h.compareFrame(await h.canvasIndices(page, native.palette), native.steps[0].screen), "");
    assert.equal(await page.$eval("#again", (e) => e.hidden), true);
});

test("the canvas fills the window at 4:3 with sharp pixels and takes the keys' defaults", async () => {
    for (const [w, hgt] of [
        [1000, 800],
        [1400, 600],
        [700, 900],
    ]) {
        await page.setViewport({ width: w, height: hgt });
        await page.waitForFunction(
            (w) => Math.abs(document.getElementById("screen").getBoundingClientRect().right) <= w,
            {},
            w
        );
        await h.untilLaidOut(page);
        const box = await page.$eval("#screen", (c) => {
            const r = c.getBoundingClientRect();
            const s = document.getElementById("stage").getBoundingClientRect();
            return { x: r.x, y: r.y, w: r.width, h: r.height, sw: s.width, sh: s.height,
                     rendering: getComputedStyle(c).imageRendering };
        });
        assert.ok(Math.abs(box.w * 3 - box.h * 4) <= 4, `4:3 at ${w}x${hgt}: ${JSON.stringify(box)}`);
        assert.ok(box.w >= box.sw - 1 || box.h >= box.sh - 1, `fills the stage at ${w}x${hgt}`);
        assert.equal(box.rendering, "pixelated");
        // Every pixel on the screen is one of the 16 colours: no blur between them.
        const shot = h.decodePng(
            await page.screenshot({
                clip: { x: Math.ceil(box.x), y: Math.ceil(box.y), width: Math.floor(box.w) - 1,
                        height: Math.floor(box.h) - 1 },
            })
        );
        const colours = new Set(native.palette.map((p) => (p[0] << 16) | (p[1] << 8) | p[2]));
        let stray = 0;
        for (let i = 0; i < shot.pixels.length; i += 4) {
            const c = (shot.pixels[i] << 16) | (shot.pixels[i + 1] << 8) | shot.pixels[i + 2];
            if (!colours.has(c)) stray++;
        }
        assert.equal(stray, 0, `pixels of no text colour at ${w}x${hgt}`);
    }
    // An arrow key is the game's: the page does not scroll on it.
    const prevented = await page.evaluate(() => {
        const e = new KeyboardEvent("keydown", { key: "ArrowDown", code: "ArrowDown", cancelable: true });
        window.dispatchEvent(e);
        return e.defaultPrevented;
    });
    assert.equal(prevented, true);
    const browsers = await page.evaluate(() => {
        const e = new KeyboardEvent("keydown", { key: "r", code: "KeyR", metaKey: true, cancelable: true });
        window.dispatchEvent(e);
        return e.defaultPrevented;
    });
    assert.equal(browsers, false, "Meta combinations stay the browser's");
});
