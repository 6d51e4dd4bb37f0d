// The page on an emulated phone whose storage is full: a game played with the on-screen
// buttons and the system keyboard (text typed into the page's input, as a phone's keyboard
// sends it), frame for frame as the native run, with sound off; the table still shows, nothing
// is written over, and the page says why the score was not kept.
"use strict";

const { test, before } = require("node:test");
const assert = require("node:assert/strict");
const h = require("./harness");

const SEED = 7;
const web = h.session();

let page;
let native;

before(async () => {
    await web.ready();
    native = h.nativeRun("quota", SEED);
    page = await h.newTab(web.browser, { width: 0 });
    const { KnownDevices } = require("puppeteer-core");
    await page.emulate(KnownDevices["Pixel 5"]);
    // A stored table of zeros, in a storage that takes nothing more (a full quota).
    await page.evaluateOnNewDocument((table) => {
        localStorage.setItem("mudlex.dat", table);
        Storage.prototype.setItem = function () {
            throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
        };
    }, Buffer.from(native.preload, "base64").toString("latin1"));
    await page.goto(web.server.url + "?seed=" + SEED);
    await page.evaluate(() => mudlex.audio.capture());
});

const BUTTONS = { 32: "Space", 27: "Escape", 72: "ArrowUp", 80: "ArrowDown", 75: "ArrowLeft", 77: "ArrowRight" };

const soundRuns = h.soundRuns;

function visible(selector) {
    return page.$eval(selector, (e) => e.offsetParent !== null);
}

// One key as a phone gives it: a tap on a button, or the system keyboard.
async function touchKeys(codes) {
    const button = codes.length === 2 && codes[0] === 0 ? BUTTONS[codes[1]] : BUTTONS[codes[0]];
    if (button && (codes.length === 2 || codes[0] === 32 || codes[0] === 27)) {
        await page.tap(`#touch [data-code="${button}"]`);
        return;
    }
    if (!(await page.evaluate(() => document.activeElement === document.getElementById("text")))) {
        assert.ok(await visible("#keyboard"), "the keyboard button shows while a line is typed");
        await page.tap("#keyboard");
    }
    if (codes[0] === 13) {
        await page.keyboard.press("Enter");
    } else if (codes[0] === 8) {
        await page.evaluate(() => document.execCommand("delete")); // the keyboard's backspace
    } else {
        await page.keyboard.sendCharacter(String.fromCharCode(codes[0]));
    }
}

test("a game on a phone with full storage", async () => {
    assert.equal(await page.evaluate(() => document.body.classList.contains("touch")), true);
    for (let i = 0; i < native.steps.length; i++) {
        const step = native.steps[i];
        await h.untilWait(page, i + 1);
        const diff = h.compareFrame(await h.canvasIndices(page, native.palette), step.screen);
        assert.equal(diff, "", `at wait ${i + 1} (before the keys ${JSON.stringify(step.keys)})`);
        if (i === 0) {
            await h.untilShown(page);
            assert.equal(await visible("#keyboard"), false, "no keyboard on the title");
        }
        await touchKeys(step.keys);
    }
    await h.untilEnd(page);
    assert.equal(h.compareFrame(await h.canvasIndices(page, native.palette), native.last), "");
    assert.equal(await page.evaluate(() => mudlex.status.exitStatus), native.exit);
    assert.equal(await h.storedBytes(page), native.preload, "the stored table is as it was");
    assert.ok(native.file_error.length > 0);
    assert.equal(
        await page.$eval("#notice", (e) => e.textContent),
        "The high scores are not kept in this browser: " + native.file_error
    );
    // Sound is off, yet the congratulations sound their short last note as the PC's speaker
    // did: the output receives, from their start on, a run of sound that ends in that note, as
    // long and as high as the native renderer's. (The tones before it are set with no waits
    // between them: on the page's real clock a busy moment can stretch one to a millisecond,
    // which joins it to the note's run, so the run may start earlier but not end otherwise.)
    assert.ok(await page.evaluate(() => mudlex.audio.ctx !== null), "the first touch made the context");
    const got = soundRuns(await page.evaluate(() => mudlex.audio.captured()));
    const last = native.tunes[native.tunes.length - 1];
    assert.deepEqual(last.events[last.events.length - 1][1], 0, "the last tune ends in silence");
    assert.ok(last.events[last.events.length - 1][0] >= 10, "the last note lasts a while");
    const want = soundRuns(h.int16s(last.samples));
    assert.equal(want.length, 1, "one run of sound: the last note");
    assert.ok(got.length >= 1, "the output received the last note");
    const note = got[got.length - 1];
    assert.ok(note.length >= want[0].length, `the last note's run: ${note.length} samples`);
    const span = 48 * 20; // its last 20 ms
    const crossings = (s) => {
        let n = 0;
        for (let i = 1; i < s.length; i++) if (s[i] > 0 !== s[i - 1] > 0) n++;
        return n;
    };
    const a = crossings(note.slice(-span));
    const b = crossings(want[0].slice(-span));
    assert.ok(Math.abs(a - b) <= 2, `its pitch: ${a} sign changes in 20 ms, not ${b}`);
});
