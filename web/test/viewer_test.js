// A replay's state on the page in headless Chromium: paused, its pause button reads "Go on",
// and its pace (x1/8 to x16) stands beside the screen, never over the canvas; as the core's
// replay host tells it, for the keys and for the viewer's buttons. MUDLEX_SCREENSHOTS=DIR keeps
// a screenshot of a paused replay there.
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const h = require("./harness");

const web = h.session();

// A recorded run that stands at the title for ten minutes, then plays its options and a step.
function longRun() {
    const at = (ms) => 600000 + ms;
    return "mudlex-recording 1 1.3.0\n0 clock 883612800\n" +
        `${at(0)} key 107\n${at(400)} key 48\n${at(400)} key 13\n${at(700)} key 49\n${at(700)} key 13\n` +
        `${at(3500)} key 0\n${at(3500)} key 77\n${at(4000)} key 27\n${at(4100)} exit 0\n`;
}

test("a replay shows its pause and pace beside the screen", async () => {
    const errors = [];
    const page = await h.newTab(web.browser, { onError: (e) => errors.push(e.message) });
    // The fixed field, whose first heart cannot fall on the creature before Esc.
    await page.goto(web.server.url + "?seed=9");
    // The run that began ends first: from the title through the options, then Esc in play.
    const keys = [[107], [48], [13], [49], [13], [27]];
    for (let i = 0; i < keys.length; i++) {
        await h.untilWait(page, i + 1);
        await h.pressKeys(page, keys[i]);
    }
    await h.untilEnd(page);
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "mudlex-viewer-"));
    try {
        const file = path.join(dir, "long.mlx");
        fs.writeFileSync(file, longRun());
        await (await page.$("#load-run")).uploadFile(file);
        await page.waitForFunction(() => mudlex.status.replaying, { timeout: 10000 });

        const state = () =>
            page.evaluate(() => [
                document.getElementById("replay-state").textContent,
                document.querySelector('#viewer [data-viewer="32"]').textContent,
            ]);
        const click = (code) => page.click(`#viewer [data-viewer="${code}"]`);
        const cases = [
            ["at the recorded pace", async () => {}, ["x1", "Pause"]],
            ["Space pauses", () => page.keyboard.press("Space"), ["Paused, x1", "Go on"]],
            ["slower three times, paused", async () => {
                for (let i = 0; i < 3; i++) await click(45);
            }, ["Paused, x1/8", "Go on"]],
            ["slower at x1/8 stays there", () => click(45), ["Paused, x1/8", "Go on"]],
            ["the pause button goes on", () => click(32), ["x1/8", "Pause"]],
            ["faster seven times", async () => {
                for (let i = 0; i < 7; i++) await click(43);
            }, ["x16", "Pause"]],
            ["faster at x16 stays there", () => page.keyboard.press("+"), ["x16", "Pause"]],
            ["Space pauses at x16", () => page.keyboard.press("Space"), ["Paused, x16", "Go on"]],
        ];
        for (const [what, act, want] of cases) {
            await act();
            try {
                await page.waitForFunction(
                    (want) =>
                        document.getElementById("replay-state").textContent === want[0] &&
                        document.querySelector('#viewer [data-viewer="32"]').textContent === want[1],
                    { timeout: 5000, polling: 20 },
                    want
                );
            } catch (e) {
                // shown below as what it reads instead
            }
            assert.deepEqual(await state(), want, what);
            if (what === "slower three times, paused" && process.env.MUDLEX_SCREENSHOTS) {
                await page.screenshot({ path: path.join(process.env.MUDLEX_SCREENSHOTS, "replay-paused.png") });
            }
        }
        // Beside the screen: shown, and clear of the canvas.
        const boxes = await page.evaluate(() =>
            ["screen", "replay-state"].map((id) => {
                const r = document.getElementById(id).getBoundingClientRect();
                return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
            })
        );
        const [screen, line] = boxes;
        assert.ok(line.right > line.left && line.bottom > line.top, "the state is shown");
        const apart = line.right <= screen.left || line.left >= screen.right ||
            line.bottom <= screen.top || line.top >= screen.bottom;
        assert.ok(apart, "the state stands clear of the screen: " + JSON.stringify(boxes));

        await page.keyboard.press("Escape"); // the viewer's Esc ends the replay
        await page.waitForFunction(() => !document.getElementById("replayed").hidden, { timeout: 10000 });
        assert.equal(await page.$eval("#viewer", (e) => e.hidden), true);
    } finally {
        fs.rmSync(dir, { recursive: true, force: true });
    }
    assert.deepEqual(errors, []);
    await page.close();
});
