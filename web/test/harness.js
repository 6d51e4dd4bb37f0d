// What the page's tests and the benchmark share: the Debian Chromium on PATH driven by
// puppeteer-core (never a downloaded browser), the page served by web/serve.py, the native runs
// of tests/web/native_frames, and the canvas read back as colour numbers.
"use strict";

const { spawn, execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const readline = require("node:readline");

const REPO = path.resolve(__dirname, "..", "..");

// The exit status CTest reads as "skipped".
const SKIP = 77;

// The chromium on PATH, or null.
function findChromium() {
    for (const dir of (process.env.PATH || "").split(path.delimiter)) {
        for (const name of ["chromium", "chromium-browser"]) {
            const p = path.join(dir, name);
            try {
                fs.accessSync(p, fs.constants.X_OK);
                return p;
            } catch (e) {
                // not here
            }
        }
    }
    return null;
}

// Serves `root` on a free port of 127.0.0.1 with the project's own server (and its options
// `extra`); its URL and a stop.
function serve(root, extra = []) {
    return new Promise((resolve, reject) => {
        const server = spawn("python3", [path.join(REPO, "web", "serve.py"), root, "--quiet", ...extra], {
            stdio: ["ignore", "pipe", "inherit"],
        });
        const lines = readline.createInterface({ input: server.stdout });
        lines.once("line", (line) => {
            const m = /http:\/\/127\.0\.0\.1:\d+\//.exec(line);
            if (!m) {
                server.kill();
                reject(new Error("the server said: " + line));
                return;
            }
            resolve({ url: m[0], stop: () => server.kill() });
        });
        server.once("exit", (code) => reject(new Error("the server ended with status " + code)));
    });
}

// Headless Chromium with a fresh profile that is removed with the browser, and the switches
// `extra`.
async function launch(extra = []) {
    const puppeteer = require("puppeteer-core");
    const executablePath = findChromium();
    if (!executablePath) throw new Error("no chromium on PATH");
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), "mudlex-chromium-"));
    const args = [
        "--headless",
        "--disable-gpu",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--disable-quic",
        "--user-data-dir=" + profile,
        ...extra,
    ];
    // Chromium's sandbox cannot run as root.
    if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
    const browser = await puppeteer.launch({ executablePath, headless: true, args });
    const close = browser.close.bind(browser);
    browser.close = async () => {
        await close();
        fs.rmSync(profile, { recursive: true, force: true });
    };
    return browser;
}

// What every page test file does first: without chromium it is skipped (CTest's status 77);
// before its tests the built page (MUDLEX_WEB_ROOT, else build-web/) is served and a browser
// launched with the switches `browserArgs`, after them both are stopped. The returned object's
// `server` and `browser` are set once its `ready()` has resolved: node:test runs a file's
// `before` hooks side by side, so a file's own one awaits it first.
function session({ browserArgs = [] } = {}) {
    if (!findChromium()) {
        console.log("skipped: no chromium on PATH (scripts/setup installs it)");
        process.exit(SKIP);
    }
    const { before, after } = require("node:test");
    let started = null;
    const web = { root: process.env.MUDLEX_WEB_ROOT || path.join(REPO, "build-web"), server: null, browser: null };
    web.ready = () =>
        (started = started || (async () => {
            web.server = await serve(web.root);
            web.browser = await launch(browserArgs);
        })());
    before(() => web.ready());
    after(async () => {
        if (web.browser) await web.browser.close();
        if (web.server) web.server.stop();
    });
    return web;
}

// A new tab of `browser`, `width`x`height` unless told otherwise, whose uncaught errors go to
// `onError` (by default printed).
async function newTab(browser, { width = 1000, height = 800, onError } = {}) {
    const tab = await browser.newPage();
    if (width) await tab.setViewport({ width, height });
    tab.on("pageerror", onError || ((e) => console.log("page error:", e.message)));
    return tab;
}

// A native run of `scenario` with `seed` (and its other arguments), as tests/web/native_frames
// prints it.
function nativeRun(scenario, seed, ...more) {
    const tool = process.env.MUDLEX_NATIVE_FRAMES;
    if (!tool) throw new Error("MUDLEX_NATIVE_FRAMES must name the native_frames program");
    const out = execFileSync(tool, [scenario, String(seed), ...more], { maxBuffer: 256 * 1024 * 1024 });
    return JSON.parse(out.toString("utf8"));
}

// The canvas as colour numbers (255 for a colour not in the palette), base64, with its width.
async function canvasIndices(page, palette) {
    return page.evaluate((palette) => {
        const c = document.getElementById("screen");
        const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
        const index = new Map(palette.map((p, i) => [(p[0] << 16) | (p[1] << 8) | p[2], i]));
        let s = "";
        for (let i = 0; i < d.length; i += 4) {
            const v = index.get((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
            s += String.fromCharCode(v === undefined ? 255 : v);
        }
        return { width: c.width, data: btoa(s) };
    }, palette);
}

// Empty when the canvas shows one of `screen`'s frames; otherwise how it differs from the first.
function compareFrame(got, screen) {
    if (got.width !== screen.width) return `the canvas is ${got.width} wide, not ${screen.width}`;
    if (screen.frames.includes(got.data)) return "";
    const a = Buffer.from(got.data, "base64");
    const b = Buffer.from(screen.frames[0], "base64");
    if (a.length !== b.length) return `${a.length} pixels, not ${b.length}`;
    let count = 0;
    let first = -1;
    for (let i = 0; i < a.length; i++) {
        if (a[i] !== b[i]) {
            if (first < 0) first = i;
            count++;
        }
    }
    const x = first % got.width;
    const y = Math.floor(first / got.width);
    return `${count} pixels differ, the first at (${x}, ${y}): colour ${a[first]}, not ${b[first]}`;
}

// Waits until the run waits for its `n`-th key.
function untilWait(page, n, timeout = 30000) {
    return page.waitForFunction(
        (n) => window.mudlex && mudlex.status.waiting && mudlex.status.waits === n,
        { timeout, polling: 10 },
        n
    );
}

// Until the rest of the page (the buttons, the footer) has followed the first frame and been laid
// out: two animation frames after it was shown.
async function untilShown(page, timeout = 30000) {
    await page.waitForFunction(() => window.mudlex && mudlex.status.shownAt !== null, {
        timeout,
        polling: 10,
    });
    await untilLaidOut(page);
}

// Until two animation frames have passed: what the page changed before (a screen of another
// width, a button shown) has been laid out and fitted by then, for the page fits the screen in
// a frame (web/mudlex.js's refit and its ResizeObserver), never at once.
function untilLaidOut(page) {
    return page.evaluate(
        () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))
    );
}

function untilEnd(page, timeout = 30000) {
    return page.waitForFunction(() => window.mudlex && mudlex.status.exitStatus !== null, {
        timeout,
        polling: 10,
    });
}

// The stored table as bytes (base64), or null when nothing is stored.
function storedBytes(page) {
    return page.evaluate(() => {
        const s = localStorage.getItem(mudlex.storeKey);
        return s === null ? null : btoa(s);
    });
}

// Splits samples into the runs of sound between silences of at least 10 ms.
function soundRuns(samples) {
    const runs = [];
    let start = -1;
    let lastLoud = -1;
    for (let i = 0; i <= samples.length; i++) {
        const loud = i < samples.length && samples[i] !== 0;
        if (loud) {
            if (start < 0) start = i;
            lastLoud = i;
        } else if (start >= 0 && (i === samples.length || i - lastLoud >= 480)) {
            runs.push(samples.slice(start, lastLoud + 1));
            start = -1;
        }
    }
    return runs;
}

// Little-endian 16-bit samples from base64.
function int16s(base64) {
    const b = Buffer.from(base64, "base64");
    const out = [];
    for (let i = 0; i + 1 < b.length; i += 2) out.push(b.readInt16LE(i));
    return out;
}

// ---- keys ---------------------------------------------------------------------------------------
const ARROWS = { 72: "ArrowUp", 80: "ArrowDown", 75: "ArrowLeft", 77: "ArrowRight" };
const NAMED = { 8: "Backspace", 13: "Enter", 27: "Escape", 32: "Space" };

// Types the PC codes of one key on the keyboard, as a player would press it.
async function pressKeys(page, codes) {
    if (codes.length === 2 && codes[0] === 0 && ARROWS[codes[1]]) {
        await page.keyboard.press(ARROWS[codes[1]]);
    } else if (codes.length === 2 && codes[0] === 0 && codes[1] === 32) {
        await page.keyboard.down("Alt");
        await page.keyboard.press("KeyD");
        await page.keyboard.up("Alt");
    } else if (codes.length === 1 && NAMED[codes[0]]) {
        await page.keyboard.press(NAMED[codes[0]]);
    } else if (codes.length === 1 && codes[0] > 32 && codes[0] < 127) {
        await page.keyboard.press(String.fromCharCode(codes[0]));
    } else {
        throw new Error("no key gives " + JSON.stringify(codes));
    }
}

// ---- PNG, for screenshots -----------------------------------------------------------------------
// The RGBA pixels of an 8-bit RGB or RGBA PNG, as Chromium writes screenshots.
function decodePng(buffer) {
    const zlib = require("node:zlib");
    let pos = 8;
    let width = 0;
    let height = 0;
    let channels = 0;
    const idat = [];
    while (pos < buffer.length) {
        const length = buffer.readUInt32BE(pos);
        const type = buffer.toString("latin1", pos + 4, pos + 8);
        const data = buffer.subarray(pos + 8, pos + 8 + length);
        if (type === "IHDR") {
            width = data.readUInt32BE(0);
            height = data.readUInt32BE(4);
            if (data[8] !== 8 || (data[9] !== 2 && data[9] !== 6) || data[12] !== 0) {
                throw new Error("not an 8-bit RGB(A) PNG without interlace");
            }
            channels = data[9] === 6 ? 4 : 3;
        } else if (type === "IDAT") {
            idat.push(data);
        }
        pos += 12 + length;
    }
    const raw = zlib.inflateSync(Buffer.concat(idat));
    const stride = width * channels;
    const out = Buffer.alloc(width * height * 4);
    let prev = Buffer.alloc(stride);
    for (let y = 0; y < height; y++) {
        const filter = raw[y * (stride + 1)];
        const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
        for (let i = 0; i < stride; i++) {
            const a = i >= channels ? line[i - channels] : 0;
            const b = prev[i];
            const c = i >= channels ? prev[i - channels] : 0;
            let p = 0;
            if (filter === 1) p = a;
            else if (filter === 2) p = b;
            else if (filter === 3) p = (a + b) >> 1;
            else if (filter === 4) {
                const pa = Math.abs(b - c);
                const pb = Math.abs(a - c);
                const pc = Math.abs(a + b - 2 * c);
                p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            line[i] = (line[i] + p) & 0xff;
        }
        for (let x = 0; x < width; x++) {
            out[(y * width + x) * 4] = line[x * channels];
            out[(y * width + x) * 4 + 1] = line[x * channels + 1];
            out[(y * width + x) * 4 + 2] = line[x * channels + 2];
            out[(y * width + x) * 4 + 3] = channels === 4 ? line[x * channels + 3] : 255;
        }
        prev = line;
    }
    return { width, height, pixels: out };
}

module.exports = {
    REPO,
    SKIP,
    findChromium,
    serve,
    launch,
    session,
    newTab,
    nativeRun,
    canvasIndices,
    compareFrame,
    untilWait,
    untilShown,
    untilLaidOut,
    untilEnd,
    storedBytes,
    pressKeys,
    decodePng,
    soundRuns,
    int16s,
};
