// The web page's figures in headless Chromium: navigation to the complete title screen beside
// the floor (an empty page that instantiates an empty WebAssembly module, served the same way
// and loaded in turn with the page in one run), the size of the .wasm gzipped, a key's effect on
// the canvas in animation frames, the main thread's work a move beside a canvas that puts two
// cells for each key (the floor), and the main thread's work while the game waits for a key.
// Run through bench/web_bench.sh.
//
//   node bench/web_bench.js PAGE_DIR [--screenshot FILE]
"use strict";

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const zlib = require("node:zlib");
const h = require("../web/test/harness");

const args = process.argv.slice(2);
const root = path.resolve(args[0] || path.join(h.REPO, "build-web"));
const shotAt = args.indexOf("--screenshot");
const screenshot = shotAt >= 0 ? args[shotAt + 1] : null;

const SEED = 123;
const LOADS = 21;
const MOVES = 20;
const ROUNDS = 15;

function median(values) {
    const v = [...values].sort((a, b) => a - b);
    return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
}
const ms = (x) => x.toFixed(1) + " ms";
const us = (x) => (x * 1000).toFixed(0) + " µs";

// A DevTools session on `page` and a reader of its main thread's task and script time (s).
async function taskMetrics(page) {
    const session = await page.createCDPSession();
    await session.send("Performance.enable");
    const metric = async () => {
        const { metrics } = await session.send("Performance.getMetrics");
        const get = (name) => metrics.find((m) => m.name === name).value;
        return { task: get("TaskDuration"), script: get("ScriptDuration") };
    };
    return { session, metric };
}

async function mainThreadWork(page, seconds) {
    const { session, metric } = await taskMetrics(page);
    const drawsBefore = await page.evaluate(() => mudlex.status.draws);
    const before = await metric();
    await new Promise((r) => setTimeout(r, seconds * 1000));
    const after = await metric();
    const draws = (await page.evaluate(() => mudlex.status.draws)) - drawsBefore;
    await session.detach();
    return { task: (after.task - before.task) * 1000, script: (after.script - before.script) * 1000, draws };
}

// The main thread's work a move (ms), and its script's, over `keys` sent to `page` from a script
// of its own, one each 40 ms (so that no round trip to the browser's driver is counted), and how
// many moves `count()` saw done: the moves' own work, the key events' and the timers' alike, the
// same for the game and for the floor.
async function workOfKeys(page, keys, count) {
    const { session, metric } = await taskMetrics(page);
    const first = await page.evaluate(count);
    const before = await metric();
    await page.evaluate(async (keys) => {
        for (const key of keys) {
            window.dispatchEvent(new KeyboardEvent("keydown", { key, code: key, bubbles: true }));
            await new Promise((r) => setTimeout(r, 40));
        }
    }, keys);
    const after = await metric();
    const done = (await page.evaluate(count)) - first;
    await session.detach();
    return {
        ms: ((after.task - before.task) * 1000) / keys.length,
        script: ((after.script - before.script) * 1000) / keys.length,
        done,
    };
}

// The floor of a move on the page: a canvas of the game's 40-column size that, for each arrow
// key, puts two 9 x 16 cells of a frame held in memory, as the game's page puts a move.
const PEER_PAGE =
    '<!doctype html><html><body><canvas id="c" width="360" height="400"></canvas><script>' +
    'const c = document.getElementById("c").getContext("2d");' +
    "const px = new Uint8ClampedArray(360 * 400 * 4).fill(255);" +
    "const frame = new ImageData(px, 360, 400);" +
    "c.putImageData(frame, 0, 0);" +
    "let x = 0; window.moves = 0;" +
    'addEventListener("keydown", (e) => {' +
    '  if (!e.key.startsWith("Arrow")) return;' +
    "  x = (x + 1) % 39;" +
    "  for (let i = 0; i < 9 * 16; i++) px[(11 * 16 * 360 + x * 9 + i) * 4] ^= 255;" +
    "  c.putImageData(frame, 0, 0, x * 9, 11 * 16, 18, 16);" +
    "  window.moves++;" +
    "});" +
    "</script></body></html>";

// The floor's page in a folder of its own, under the page's own file names so that the same
// server serves it: a page whose deferred script instantiates an empty module.
function floorFolder() {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "mudlex-floor-"));
    fs.writeFileSync(
        path.join(dir, "index.html"),
        '<!doctype html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n<title>floor</title>\n' +
            '<link rel="icon" href="data:,">\n<script src="mudlex.js" defer></script>\n</head>\n' +
            "<body></body>\n</html>\n"
    );
    fs.writeFileSync(
        path.join(dir, "mudlex.js"),
        'WebAssembly.instantiateStreaming(fetch("mudlex-core.wasm"), {}).then(() => {\n' +
            "    window.floorAt = performance.now();\n});\n"
    );
    fs.writeFileSync(path.join(dir, "mudlex-core.wasm"), Buffer.from([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0]));
    return dir;
}

async function main() {
    const wasm = fs.readFileSync(path.join(root, "mudlex-core.wasm"));
    const js = fs.readFileSync(path.join(root, "mudlex.js"));
    const floorDir = floorFolder();
    const server = await h.serve(root);
    const floorServer = await h.serve(floorDir);
    const browser = await h.launch();
    try {
        // ---- navigation to the title screen, waiting for its key, beside the floor -------
        // One load of each in turn in one tab, so that both meet the same machine, each from a
        // blank page (so that neither counts the other's unloading); the first round warms the
        // browser up and is not counted.
        const loads = [];
        const floors = [];
        const tab = await browser.newPage();
        for (let i = 0; i <= LOADS; i++) {
            await tab.goto("about:blank");
            await tab.goto(server.url + "?seed=" + SEED);
            await tab.waitForFunction(() => window.mudlex && mudlex.status.firstWaitAt !== null, {
                polling: 10,
            });
            const load = await tab.evaluate(() => [
                mudlex.status.firstWaitAt,
                performance.getEntriesByType("navigation")[0].responseStart,
                mudlex.status.readyAt,
            ]);
            await tab.goto("about:blank");
            await tab.goto(floorServer.url);
            await tab.waitForFunction(() => window.floorAt !== undefined, { polling: 10 });
            const floor = await tab.evaluate(() => [
                window.floorAt,
                performance.getEntriesByType("navigation")[0].responseStart,
            ]);
            if (i === 0) continue;
            loads.push(load);
            floors.push(floor);
        }
        await tab.close();

        const page = await browser.newPage();
        await page.setViewport({ width: 960, height: 760 });
        await page.goto(server.url + "?seed=" + SEED);
        await h.untilWait(page, 1);

        // ---- no work while the title waits for a key ---------------------------------------
        await new Promise((r) => setTimeout(r, 500));
        const idleTitle = await mainThreadWork(page, 3);
        if (screenshot) await page.screenshot({ path: screenshot });

        // ---- the options screen: the cursor blinks --------------------------------------
        await page.keyboard.press("k");
        await h.untilWait(page, 2);
        const idleOptions = await mainThreadWork(page, 3);
        for (const k of ["0", "Enter", "1", "Enter"]) {
            const n = await page.evaluate(() => mudlex.status.waits);
            await page.keyboard.press(k);
            await h.untilWait(page, n + 1);
        }
        const idlePlay = await mainThreadWork(page, 3);

        // ---- a key's effect on the canvas, counted in animation frames ---------------------
        await page.evaluate(() => {
            window.bench = { on: false, frames: 0, keyFrame: null, keyAt: 0, drawsAtKey: 0, results: [] };
            // The page's own listener comes first and the game draws before this one runs, so
            // the frames drawn so far are taken before the key is pressed.
            window.addEventListener(
                "keydown",
                (e) => {
                    bench.keyFrame = bench.frames;
                    bench.keyAt = e.timeStamp;
                },
                true
            );
            const tick = () => {
                bench.frames++;
                // A frame whose callback sees the new picture on the canvas shows it.
                if (bench.keyFrame !== null && mudlex.status.draws > bench.drawsAtKey) {
                    bench.results.push({
                        frames: bench.frames - bench.keyFrame,
                        ms: mudlex.status.lastDrawAt - bench.keyAt,
                    });
                    bench.keyFrame = null;
                }
                if (bench.on) requestAnimationFrame(tick);
            };
            bench.on = true;
            requestAnimationFrame(tick);
        });
        const moves = [...Array(15).fill("ArrowRight"), ...Array(MOVES - 15).fill("ArrowDown")];
        for (const key of moves) {
            const n = await page.evaluate(() => mudlex.status.waits);
            await page.evaluate(() => (bench.drawsAtKey = mudlex.status.draws));
            await page.keyboard.press(key);
            await h.untilWait(page, n + 1);
            await page.waitForFunction(() => bench.keyFrame === null);
        }
        // The frame counter stops: an animation frame asked for every frame would be work of
        // the benchmark's own on the game's page, which the floor's page does not have.
        const latency = await page.evaluate(() => {
            bench.on = false;
            return bench.results;
        });

        // ---- the main thread's work a move, beside the floor's --------------------------------
        // Rounds of the game and of the floor in turn, in tabs of the same size, each tab in
        // front for its round (a tab behind another draws no frames). Each round of
        // the game starts on a new field (Space, not counted) and goes 15 cells one way and 5
        // the other, back and forth, so that no counted move eats a heart, ends the game or
        // meets a wall: each one moves the creature, as each of the floor's puts two cells.
        const peer = await browser.newPage();
        await peer.setViewport({ width: 960, height: 760 });
        await peer.setContent(PEER_PAGE);
        // The floor's canvas shows as large as the game's, as sharp: the browser scales either
        // one to the screen on every frame, and that is no work of the game's.
        const shown = await page.$eval("#screen", (c) => {
            const style = getComputedStyle(c);
            return { width: style.width, height: style.height, rendering: style.imageRendering };
        });
        await peer.$eval(
            "#c",
            (c, shown) => {
                c.style.display = "block";
                c.style.width = shown.width;
                c.style.height = shown.height;
                c.style.imageRendering = shown.rendering;
            },
            shown
        );
        const gameRounds = [];
        const peerRounds = [];
        for (let r = 0; r < ROUNDS; r++) {
            await page.bringToFront();
            const n = await page.evaluate(() => mudlex.status.waits);
            await page.keyboard.press("Space");
            await h.untilWait(page, n + 1);
            await new Promise((done) => setTimeout(done, 200));
            const keys =
                r % 2 === 0
                    ? [...Array(15).fill("ArrowLeft"), ...Array(MOVES - 15).fill("ArrowUp")]
                    : [...Array(15).fill("ArrowRight"), ...Array(MOVES - 15).fill("ArrowDown")];
            const drawsBefore = await page.evaluate(() => mudlex.status.draws);
            const game = await workOfKeys(page, keys, () => mudlex.status.waits);
            game.draws = (await page.evaluate(() => mudlex.status.draws)) - drawsBefore;
            gameRounds.push(game);
            await peer.bringToFront();
            await new Promise((done) => setTimeout(done, 200));
            peerRounds.push(await workOfKeys(peer, keys, () => window.moves));
        }
        await peer.close();
        for (const g of gameRounds) {
            if (g.done !== MOVES || g.draws !== MOVES) {
                throw new Error(`a round of ${MOVES} moves drew ${g.draws} frames in ${g.done} waits`);
            }
        }

        // ---- the figures ---------------------------------------------------------------------
        const frames = latency.map((r) => r.frames);
        console.log("mudlex web page (headless Chromium, localhost)");
        const nav = (runs) => runs.map(([ready]) => ready);
        const byte = (runs) => runs.map(([ready, first]) => ready - first);
        const line = (what, page, floor) =>
            console.log(
                `  ${what.padEnd(33)}${ms(median(page))} (fastest ${ms(Math.min(...page))}), ` +
                    `floor ${ms(median(floor))} (fastest ${ms(Math.min(...floor))}): ` +
                    `${(median(page) / median(floor)).toFixed(2)} times the floor`
            );
        console.log(`  start, medians of ${LOADS} loads of the page and of the floor in turn:`);
        line("navigation to the title screen:", nav(loads), nav(floors));
        line("first byte to the title screen:", byte(loads), byte(floors));
        const ready = loads.map(([, , at]) => at);
        const run = loads.map(([title, , at]) => title - at);
        console.log(
            `    of which: navigation to the core ready ${ms(median(ready))}, ` +
                `core ready to the title ${ms(median(run))} (medians)`
        );
        console.log(
            `  mudlex-core.wasm:                ${(wasm.length / 1024).toFixed(1)} KiB, ` +
                `${(zlib.gzipSync(wasm, { level: 9 }).length / 1024).toFixed(1)} KiB gzipped ` +
                `(the page's script, mudlex.js, ${(zlib.gzipSync(js, { level: 9 }).length / 1024).toFixed(1)} KiB gzipped)`
        );
        console.log(
            `  key to canvas:                   ${Math.max(...frames)} animation frame(s) at most, ` +
                `median ${median(frames)} (${latency.length} moves); ` +
                `key event to drawn frame median ${ms(median(latency.map((r) => r.ms)))}`
        );
        const gameMs = gameRounds.map((g) => g.ms);
        const peerMs = peerRounds.map((p) => p.ms);
        console.log(
            `  main thread a move:              ${us(median(gameMs))} (${us(Math.min(...gameMs))} to ` +
                `${us(Math.max(...gameMs))}), floor (a canvas that puts two cells) ${us(median(peerMs))} ` +
                `(${us(Math.min(...peerMs))} to ${us(Math.max(...peerMs))}): ` +
                `${(median(gameMs) / median(peerMs)).toFixed(2)} times the floor ` +
                `(medians of ${ROUNDS} rounds of ${MOVES} moves each, in turn; round by round ` +
                `${median(gameMs.map((g, i) => g / peerMs[i])).toFixed(2)} times, median)`
        );
        console.log(
            `    of which script:               ${us(median(gameRounds.map((g) => g.script)))}, ` +
                `floor ${us(median(peerRounds.map((p) => p.script)))} (medians)`
        );
        const work = (w) => `${ms(w.task)} of main-thread tasks (${ms(w.script)} script), ${w.draws} frames`;
        console.log(`  waiting for a key, 3 s:          title ${work(idleTitle)}`);
        console.log(`                                   play field ${work(idlePlay)}`);
        console.log(`                                   options, blinking cursor ${work(idleOptions)}`);
        if (screenshot) console.log(`  screenshot: ${screenshot}`);
    } finally {
        await browser.close();
        server.stop();
        floorServer.stop();
        fs.rmSync(floorDir, { recursive: true, force: true });
    }
}

main().catch((e) => {
    console.error(e);
    process.exit(1);
});
