// The page on phones, in Chromium's emulation of a 390x844 and a 360x740 phone, upright and on
// its side, on the title (80 columns), the play field (40) and the farewell with "Play again":
// upright the screen takes the whole width and the controls sit below it, on its side they stand
// beside it; no control ever covers the game's screen, every one is at least 48x48 CSS px, and
// upright the 80-column screens come with an offer to turn the phone. A whole game tapped at
// 844x390 and 390x844: the options answered by the page's own buttons, the screen the same size
// from the title to the farewell, and Share and "Save as GIF" only once the name is entered.
// With MUDLEX_PHONE_SHOTS
// set to a folder, each layout is saved there as a screenshot.
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const h = require("./harness");

const SEED = 5;
const web = h.session();
const shots = process.env.MUDLEX_PHONE_SHOTS || "";

// Where everything stands, once the page has laid out what it last changed: the screen, each
// visible control, the offer to turn.
async function layout(tab) {
    await h.untilLaidOut(tab);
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
            const tab = await web.browser.newPage();
            try {
                await tab.setViewport({ width, height, deviceScaleFactor: 2, isMobile: true, hasTouch: true, isLandscape: !upright });
                await tab.goto(web.server.url + "?seed=" + SEED);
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
    const tab = await web.browser.newPage();
    const size = () => tab.evaluate(() => [document.getElementById("screen").width, document.getElementById("screen").height]);
    const until = (w, hgt) =>
        tab.waitForFunction(
            (w, hgt) => document.getElementById("screen").width === w && document.getElementById("screen").height === hgt,
            { polling: 10 },
            w,
            hgt
        );
    try {
        await tab.goto(web.server.url + "?seed=" + SEED);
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

// The pad's and the keys' buttons by the PC codes they give.
const TAPS = { 32: "Space", 27: "Escape", 13: "Enter", 72: "ArrowUp", 80: "ArrowDown", 75: "ArrowLeft", 77: "ArrowRight" };
function tapFor(codes) {
    const code = codes.length === 2 && codes[0] === 0 ? codes[1] : codes[0];
    if (codes.length === 1 && code >= 48 && code <= 52) return `#touch [data-code="Digit${code - 48}"]`;
    return TAPS[code] ? `#touch [data-code="${TAPS[code]}"]` : null;
}

test("a whole game tapped on a phone: the options by the page's buttons, the screen's size kept to the farewell, the game's buttons after the name", async () => {
    const run = h.nativeRun("tabs", 7, "Ann");
    // The Enter that ends the name entry (after a Backspace), and the first move of the field.
    const nameEnd = run.steps.findIndex((s, k) => k > 0 && run.steps[k - 1].keys[0] === 8 && s.keys[0] === 13);
    const firstMove = run.steps.findIndex((s) => s.keys[0] === 0);
    assert.ok(nameEnd > firstMove && firstMove > 1, "the run answers the options, plays and enters a name");
    for (const [width, height] of [
        [844, 390],
        [390, 844],
    ]) {
        const name = `${width}x${height}`;
        const tab = await web.browser.newPage();
        try {
            await tab.setViewport({ width, height, deviceScaleFactor: 2, isMobile: true, hasTouch: true, isLandscape: width > height });
            await tab.evaluateOnNewDocument((table) => localStorage.setItem("mudlex.dat", table),
                Buffer.from(run.preload, "base64").toString("latin1"));
            await tab.goto(web.server.url + "?seed=7");
            await h.untilWait(tab, 1);
            await h.untilShown(tab);
            const screenBox = async () => {
                await h.untilLaidOut(tab);
                return tab.$eval("#screen", (e) => e.getBoundingClientRect().toJSON());
            };
            const first = await screenBox();
            const sameSize = async (what) => {
                const now = await screenBox();
                assert.ok(Math.abs(now.width - first.width) <= 1 && Math.abs(now.height - first.height) <= 1,
                    `${name} ${what}: the screen is ${now.width}x${now.height}, not ${first.width}x${first.height}`);
            };
            const offered = () => tab.evaluate(() => ["share", "save-gif"].filter((id) => !document.getElementById(id).hidden));
            let tapped = 0; // options answered by a tap on the page's buttons
            for (let i = 0; i < run.steps.length; i++) {
                const keys = run.steps[i].keys;
                const named = i > nameEnd;
                await h.untilWait(tab, i + 1);
                // The frames are the native run's: the taps gave the game the keys it expects.
                assert.equal(h.compareFrame(await h.canvasIndices(tab, run.palette), run.steps[i].screen), "",
                    `${name} at wait ${i + 1}`);
                await sameSize(`at wait ${i + 1}`);
                const line = await tab.evaluate(() => document.body.classList.contains("line-input"));
                assert.deepEqual(await offered(), named ? ["share", "save-gif"] : [],
                    `${name} at wait ${i + 1}: the game's buttons ${named ? "after" : "not before"} its end${line ? " (a name or an option is typed)" : ""}`);
                check(await layout(tab), width < height, `${name} at wait ${i + 1}`);
                if (shots && (i === 1 || named)) await tab.screenshot({ path: path.join(shots, `web-phone-game-${name}-${i + 1}.png`) });
                const selector = tapFor(keys);
                // The options and the name are typed lines: the digits and Enter are buttons then.
                const typed = line && (keys[0] === 13 || (keys[0] >= 48 && keys[0] <= 52));
                if (typed) {
                    assert.equal(await tab.$eval(selector, (e) => e.offsetParent !== null), true, `${name}: ${selector} shows`);
                    if (i < firstMove) tapped++;
                }
                if (selector && (typed || !line)) {
                    await tab.tap(selector);
                } else {
                    await h.pressKeys(tab, keys); // a letter of the name, from the phone's keyboard
                }
            }
            assert.ok(tapped >= 4, `${name}: the options were answered by taps (${tapped})`);
            await h.untilEnd(tab);
            await tab.waitForFunction(() => !document.getElementById("again").hidden, { polling: 10 });
            await sameSize("at the farewell");
            assert.deepEqual(await offered(), ["share", "save-gif"], `${name}: the game's buttons at the farewell`);
            const l = await layout(tab);
            check(l, width < height, `${name} farewell`);
            assert.ok(l.controls.some((c) => c.name === "Play again"), `${name}: "Play again" shows`);
            if (shots) await tab.screenshot({ path: path.join(shots, `web-phone-game-${name}-farewell.png`) });
        } finally {
            await tab.close();
        }
    }
});
