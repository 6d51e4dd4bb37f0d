// The page on phones, in Chromium's emulation of a 390x844 and a 360x740 phone, upright and on
// its side, on the title (80 columns), the play field (40) and the farewell with "Play again":
// upright the screen takes the whole width and the controls sit below it, on its side they stand
// beside it; no control ever covers the game's screen, every one is at least 48x48 CSS px, and
// upright the 80-column screens come with an offer to turn the phone. With MUDLEX_PHONE_SHOTS
// set to a folder, each layout is saved there as a screenshot.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const h = require("./harness");

if (!h.findChromium()) {
    console.log("skipped: no chromium on PATH (scripts/setup installs it)");
    process.exit(h.SKIP);
}

const SEED = 5;
const root = process.env.MUDLEX_WEB_ROOT || path.join(h.REPO, "build-web");
const shots = process.env.MUDLEX_PHONE_SHOTS || "";
let server;
let browser;

before(async () => {
    server = await h.serve(root);
    browser = await h.launch();
});

after(async () => {
    if (browser) await browser.close();
    if (server) server.stop();
});

// Where everything stands: the screen, each visible control, the offer to turn.
function layout(tab) {
    return tab.evaluate(() => {
        const box = (e) => {
            const r = e.getBoundingClientRect();
            return { x: r.left, y: r.top, w: r.width, h: r.height, right: r.right, bottom: r.bottom };
        };
        const shown = (e) => e.offsetParent !== null && e.getBoundingClientRect().width > 0;
        const controls = [...document.querySelectorAll("button, footer a, label")]
            .filter(shown)
            .map((e) => ({ name: (e.getAttribute("aria-label") || e.textContent).trim(), ...box(e) }));
        const turn = document.getElementById("turn");
        return {
            screen: box(document.getElementById("screen")),
            columns: document.getElementById("screen").width >= 640 ? 80 : 40,
            controls,
            turn: shown(turn) ? box(turn) : null,
            view: { w: window.innerWidth, h: window.innerHeight },
            scrolls: document.documentElement.scrollHeight > window.innerHeight + 1,
        };
    });
}

function check(l, upright, what) {
    const s = l.screen;
    assert.ok(Math.abs(s.w * 3 - s.h * 4) <= 4, `${what}: 4:3, ${JSON.stringify(s)}`);
    assert.equal(l.scrolls, false, `${what}: nothing below the window`);
    if (upright) {
        assert.ok(s.w >= l.view.w - 1, `${what}: the screen takes the whole width (${s.w} of ${l.view.w})`);
    } else {
        assert.ok(s.h >= l.view.h * 0.6, `${what}: the screen takes most of the height (${s.h} of ${l.view.h})`);
    }
    assert.ok(l.controls.length >= 8, `${what}: the controls show`);
    for (const c of l.controls) {
        assert.ok(c.w >= 48 && c.h >= 48, `${what}: "${c.name}" is ${c.w}x${c.h}`);
        const over = c.x < s.right - 0.5 && c.right > s.x + 0.5 && c.y < s.bottom - 0.5 && c.bottom > s.y + 0.5;
        assert.equal(over, false, `${what}: "${c.name}" covers the screen: ${JSON.stringify(c)}`);
        assert.ok(c.right <= l.view.w + 0.5 && c.bottom <= l.view.h + 0.5, `${what}: "${c.name}" in the window`);
        if (upright) assert.ok(c.y >= s.bottom - 0.5, `${what}: "${c.name}" below the screen`);
    }
    const offer = upright && l.columns === 80;
    assert.equal(l.turn !== null, offer, `${what}: the offer to turn the phone`);
    if (l.turn) assert.ok(l.turn.y >= s.bottom - 0.5, `${what}: the offer below the screen`);
}

async function press(tab, key) {
    const n = await tab.evaluate(() => mudlex.status.waits);
    await tab.keyboard.press(key);
    return n;
}

test("phones upright and on their side: the screen whole, every control off it and thumb-sized", async () => {
    for (const [w, hgt] of [
        [390, 844],
        [360, 740],
    ]) {
        for (const upright of [true, false]) {
            const width = upright ? w : hgt;
            const height = upright ? hgt : w;
            const name = `${width}x${height}`;
            const tab = await browser.newPage();
            try {
                await tab.setViewport({ width, height, deviceScaleFactor: 2, isMobile: true, hasTouch: true, isLandscape: !upright });
                await tab.goto(server.url + "?seed=" + SEED);
                await h.untilWait(tab, 1);
                await h.untilShown(tab);
                assert.equal(await tab.evaluate(() => document.body.classList.contains("touch")), true);
                const steps = [
                    ["title", []],
                    ["play", ["k", "1", "Enter", "1", "Enter"]],
                    ["farewell", ["Escape"]],
                ];
                for (const [screen, keys] of steps) {
                    for (const k of keys) {
                        const n = await press(tab, k);
                        if (k !== "Escape") await h.untilWait(tab, n + 1);
                    }
                    if (screen === "farewell") {
                        await h.untilEnd(tab);
                        await tab.waitForFunction(() => !document.getElementById("again").hidden, { polling: 10 });
                    }
                    const l = await layout(tab);
                    check(l, upright, `${name} ${screen}`);
                    if (screen === "farewell") {
                        assert.ok(l.controls.some((c) => c.name === "Play again"), `${name}: "Play again" shows`);
                    }
                    if (shots) await tab.screenshot({ path: path.join(shots, `web-phone-${name}-${screen}.png`) });
                }
            } finally {
                await tab.close();
            }
        }
    }
});

test("the CGA look is a setting kept in the page's storage, and takes effect at once", async () => {
    const tab = await browser.newPage();
    const size = () => tab.evaluate(() => [document.getElementById("screen").width, document.getElementById("screen").height]);
    const until = (w, hgt) =>
        tab.waitForFunction(
            (w, hgt) => document.getElementById("screen").width === w && document.getElementById("screen").height === hgt,
            { polling: 10 },
            w,
            hgt
        );
    try {
        await tab.goto(server.url + "?seed=" + SEED);
        await h.untilWait(tab, 1);
        await h.untilShown(tab);
        assert.deepEqual(await size(), [720, 400], "the VGA's 80 columns first");
        assert.equal(await tab.$eval("#cga", (e) => e.checked), false);
        await tab.click("#cga");
        await until(640, 200); // the title again, in the colour card's 80 columns
        assert.equal(await tab.evaluate(() => localStorage.getItem("mudlex.look")), "cga");
        // A new visit keeps it.
        await tab.reload();
        await h.untilWait(tab, 1);
        await h.untilShown(tab);
        assert.equal(await tab.$eval("#cga", (e) => e.checked), true);
        assert.deepEqual(await size(), [640, 200]);
        for (const k of ["k", "1", "Enter", "1", "Enter"]) {
            const n = await press(tab, k);
            await h.untilWait(tab, n + 1);
        }
        assert.deepEqual(await size(), [320, 200], "the play field in the colour card's 40 columns");
        await tab.click("#cga");
        await until(360, 400);
        assert.equal(await tab.evaluate(() => localStorage.getItem("mudlex.look")), "vga");
    } finally {
        await tab.close();
    }
});
