// The page where it cannot run: in a frame sandboxed without allow-same-origin (no storage, no
// fetch of its own files) and opened from a file, it says so plainly in place of the screen;
// in a frame that allows its origin it runs. The frames' parent is a page of the server's own
// origin (the server lets only its own origin frame the page).
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const h = require("./harness");

const web = h.session();

// A tab whose page, at the server's origin, holds the game's page in a frame with `sandbox`
// (null: no sandbox attribute); the frame, once its document has loaded.
async function framed(sandbox) {
    const tab = await web.browser.newPage();
    const parent = web.server.url + "framed.html";
    await tab.setRequestInterception(true);
    tab.on("request", (req) => {
        if (req.url() !== parent) return req.continue();
        const attr = sandbox === null ? "" : ` sandbox="${sandbox}"`;
        return req.respond({
            status: 200,
            contentType: "text/html; charset=utf-8",
            body: `<!doctype html><title>a page around it</title><iframe${attr} src="/?seed=1" width="800" height="600"></iframe>`,
        });
    });
    await tab.goto(parent);
    const frame = await new Promise((resolve) => {
        const find = () => tab.frames().find((f) => f !== tab.mainFrame() && f.url().includes("?seed=1"));
        const poll = setInterval(() => {
            if (find()) {
                clearInterval(poll);
                resolve(find());
            }
        }, 10);
    });
    return { tab, frame };
}

test("in a frame sandboxed without its origin it says that it cannot run there", async () => {
    for (const sandbox of ["allow-scripts", "allow-scripts allow-popups", "allow-scripts allow-forms"]) {
        const { tab, frame } = await framed(sandbox);
        try {
            await frame.waitForFunction(() => document.getElementById("cannot") !== null, { polling: 10 });
            const shown = await frame.evaluate(() => {
                const box = document.getElementById("cannot");
                const r = box.getBoundingClientRect();
                return {
                    text: box.textContent,
                    visible: r.width > 100 && r.height > 20,
                    canvas: document.getElementById("screen") !== null,
                    link: box.querySelector("a") && box.querySelector("a").href,
                };
            });
            assert.match(shown.text, /^MUDLEX cannot run in this frame: /, sandbox);
            assert.equal(shown.visible, true, `${sandbox}: the message shows`);
            assert.equal(shown.canvas, false, `${sandbox}: no blank canvas`);
            assert.equal(shown.link, web.server.url + "?seed=1", `${sandbox}: the page's own address`);
        } finally {
            await tab.close();
        }
    }
});

test("in a frame that keeps its origin it runs", async () => {
    for (const sandbox of [null, "allow-scripts allow-same-origin"]) {
        const { tab, frame } = await framed(sandbox);
        try {
            await h.untilWait(frame, 1);
            assert.equal(await frame.evaluate(() => document.getElementById("cannot")), null, String(sandbox));
        } finally {
            await tab.close();
        }
    }
});

test("opened from a file it says to serve it", async () => {
    const tab = await web.browser.newPage();
    try {
        await tab.goto("file://" + path.resolve(web.root, "index.html"));
        await tab.waitForFunction(() => document.getElementById("cannot") !== null, { polling: 10 });
        assert.match(
            await tab.evaluate(() => document.getElementById("cannot").textContent),
            /^MUDLEX cannot run from a file: .*\(\.\/play --web\)/
        );
    } finally {
        await tab.close();
    }
});
