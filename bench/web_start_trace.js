// The page's start inside the engine, from a Chrome trace of each load: the functions of the
// program compiled at their first call before the title waits for its first key (V8 compiles a
// function lazily, with its baseline compiler, the first time it runs), the time they took, and
// the time from the program's instantiation to that first wait. With the symbol map the build
// leaves beside the program (PAGE_DIR/cmake/mudlex-core.js.symbols), also the largest of them.
//
//   node bench/web_start_trace.js PAGE_DIR [LOADS]
//
// PAGE_DIR as bench/web_bench.js takes it (web/test/setup PAGE_DIR builds it). Tracing slows the
// page down: compare builds with each other, not with bench/web_bench.js's figures.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const h = require("../web/test/harness");

const root = path.resolve(process.argv[2] || path.join(h.REPO, "build-web"));
const LOADS = Number(process.argv[3] || 11);
const SEED = 123;

function median(values) {
    const v = [...values].sort((a, b) => a - b);
    return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
}

function symbols() {
    const file = path.join(root, "cmake", "mudlex-core.js.symbols");
    const names = new Map();
    if (!fs.existsSync(file)) return names;
    for (const line of fs.readFileSync(file, "utf8").split("\n")) {
        const colon = line.indexOf(":");
        if (colon < 0) continue;
        const name = line.slice(colon + 1).replace(/\\([0-9a-f]{2})/g, (_, x) => String.fromCharCode(parseInt(x, 16)));
        names.set(Number(line.slice(0, colon)), name);
    }
    return names;
}

async function oneLoad(browser, url) {
    const tab = await browser.newPage();
    await tab.tracing.start({ categories: ["v8.wasm", "disabled-by-default-v8.wasm.detailed", "blink.user_timing"] });
    await tab.goto(url);
    await tab.waitForFunction(() => window.mudlex && mudlex.status.firstWaitAt !== null, { polling: 10 });
    // A mark ties the page's clock to the trace's.
    const [firstWait, markAt] = await tab.evaluate(() => {
        performance.mark("mudlex-trace-probe");
        return [mudlex.status.firstWaitAt, performance.getEntriesByName("mudlex-trace-probe")[0].startTime];
    });
    const events = JSON.parse(Buffer.from(await tab.tracing.stop()).toString()).traceEvents;
    await tab.close();
    const mark = events.find((e) => e.name === "mudlex-trace-probe");
    const waitTs = mark.ts + (firstWait - markAt) * 1000;
    const before = (e) => e.ts <= waitTs;
    const instantiate = events.find((e) => e.name === "wasm.SyncInstantiate" && before(e));
    const compiled = events.filter((e) => e.name === "wasm.CompileBaseline" && before(e));
    const lazy = events.filter((e) => e.name === "wasm.CompileLazy" && before(e));
    return {
        lazy: lazy.length,
        lazyMs: lazy.reduce((sum, e) => sum + (e.dur || 0), 0) / 1000,
        compileMs: compiled.reduce((sum, e) => sum + (e.dur || 0), 0) / 1000,
        bytes: compiled.reduce((sum, e) => sum + e.args.bodySize, 0),
        toWaitMs: instantiate ? (waitTs - instantiate.ts) / 1000 : NaN,
        compiled,
    };
}

async function main() {
    const server = await h.serve(root);
    const browser = await h.launch();
    const loads = [];
    try {
        // The first load warms the browser up and is not counted.
        for (let i = 0; i <= LOADS; i++) {
            const load = await oneLoad(browser, server.url + "?seed=" + SEED);
            if (i > 0) loads.push(load);
        }
    } finally {
        await browser.close();
        server.stop();
    }
    const ms = (x) => x.toFixed(2) + " ms";
    console.log(`mudlex page's start in the engine (headless Chromium, traced), medians of ${LOADS} loads:`);
    console.log(`  functions compiled at their first call before the first wait: ${median(loads.map((l) => l.lazy))}` +
        ` (${median(loads.map((l) => l.bytes))} bytes of code), ${ms(median(loads.map((l) => l.lazyMs)))} in the` +
        ` lazy compilations, ${ms(median(loads.map((l) => l.compileMs)))} of it compiling`);
    console.log(`  instantiation to the first wait: ${ms(median(loads.map((l) => l.toWaitMs)))}`);
    const names = symbols();
    if (names.size > 0) {
        console.log("  the largest of them (bytes, compile time of the last load):");
        const last = loads[loads.length - 1].compiled;
        for (const e of [...last].sort((a, b) => b.args.bodySize - a.args.bodySize).slice(0, 8)) {
            const name = names.get(e.args.funcIndex) || `function ${e.args.funcIndex}`;
            console.log(`    ${String(e.args.bodySize).padStart(6)} ${ms(e.dur / 1000).padStart(9)}  ${name.slice(0, 90)}`);
        }
    }
}

main().catch((e) => {
    console.error(e);
    process.exit(1);
});
