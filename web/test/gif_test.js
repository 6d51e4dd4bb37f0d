// "Save as GIF" on the page, after a game and after the same game played back from its link:
// the downloaded file, read here block by block, has the size, the palette, the frames (their
// rectangles and delays) and the loop of the native `--export` of the same recording, in the
// VGA's look and with the CGA setting on in the colour card's.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const h = require("./harness");

if (!h.findChromium()) {
    console.log("skipped: no chromium on PATH (scripts/setup installs it)");
    process.exit(h.SKIP);
}

const SEED = 7;
const root = process.env.MUDLEX_WEB_ROOT || path.join(h.REPO, "build-web");

let server;
let browser;
let page;
let native;
let dir;
let recordingFile;

before(async () => {
    native = h.nativeRun("tabs", SEED, "Gif");
    dir = fs.mkdtempSync(path.join(os.tmpdir(), "mudlex-gif-"));
    server = await h.serve(root);
    browser = await h.launch();
    page = await browser.newPage();
    page.on("pageerror", (e) => console.log("page error:", e.message));
    await page.evaluateOnNewDocument((table) => {
        if (localStorage.getItem("mudlex.dat") === null) localStorage.setItem("mudlex.dat", table);
    }, Buffer.from(native.preload, "base64").toString("latin1"));
    await page.goto(server.url + "?seed=" + SEED);
});

after(async () => {
    if (browser) await browser.close();
    if (server) server.stop();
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
    const cdp = await browser.target().createCDPSession();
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
        { cga: false, look: "vga", size: [720, 400] },
        { cga: true, look: "cga", size: [640, 200] },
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
