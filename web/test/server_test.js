// The page's static server (web/serve.py): the page's own files with their content types, and
// nothing else: no listing, no other file of the folder, no path out of it.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const http = require("node:http");
const path = require("node:path");
const h = require("./harness");

const root = process.env.MUDLEX_WEB_ROOT || path.join(h.REPO, "build-web");
let server;

before(async () => {
    server = await h.serve(root);
});
after(() => server && server.stop());

// A raw request, so that paths reach the server exactly as written.
function request(method, target) {
    const url = new URL(server.url);
    return new Promise((resolve, reject) => {
        const req = http.request(
            { host: url.hostname, port: url.port, method, path: target },
            (res) => {
                const chunks = [];
                res.on("data", (c) => chunks.push(c));
                res.on("end", () =>
                    resolve({ status: res.statusCode, type: res.headers["content-type"], body: Buffer.concat(chunks) })
                );
            }
        );
        req.on("error", reject);
        req.end();
    });
}

test("it listens on 127.0.0.1 only", () => {
    assert.match(server.url, /^http:\/\/127\.0\.0\.1:\d+\/$/);
});

test("the page's files, each with its content type", async () => {
    const cases = [
        ["/", "text/html; charset=utf-8"],
        ["/?seed=5", "text/html; charset=utf-8"],
        ["/index.html", "text/html; charset=utf-8"],
        ["/mudlex.css", "text/css; charset=utf-8"],
        ["/mudlex.js", "text/javascript; charset=utf-8"],
        ["/mudlex-audio.js", "text/javascript; charset=utf-8"],
        ["/mudlex-core.js", "text/javascript; charset=utf-8"],
        ["/mudlex-core.wasm", "application/wasm"],
    ];
    for (const [target, type] of cases) {
        const r = await request("GET", target);
        assert.equal(r.status, 200, target);
        assert.equal(r.type, type, target);
        assert.ok(r.body.length > 0, target);
    }
    const wasm = await request("GET", "/mudlex-core.wasm");
    assert.deepEqual([...wasm.body.subarray(0, 4)], [0, 0x61, 0x73, 0x6d], "a WebAssembly module");
    const head = await request("HEAD", "/mudlex-core.wasm");
    assert.equal(head.status, 200);
    assert.equal(head.body.length, 0);
});

test("nothing else: no listing, no other file, no way out", async () => {
    for (const target of [
        "/cmake/",
        "/cmake",
        "/build.log",
        "/..",
        "/../CMakeLists.txt",
        "/%2e%2e/CMakeLists.txt",
        "/./index.html",
        "//etc/passwd",
        "/index.html/",
        "/favicon.ico",
    ]) {
        const r = await request("GET", target);
        assert.equal(r.status, 404, target);
    }
    assert.equal((await request("POST", "/index.html")).status, 501);
});
