// The page's static server (web/serve.py): the page's own regular files with their content
// types and the page's security headers, and nothing else: no listing, no other file of the
// folder, no path out of it, no symbolic link, no other host name, no HTTP/0.9; and it keeps
// serving while many clients hold connections open without a word.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const fs = require("node:fs");
const http = require("node:http");
const net = require("node:net");
const os = require("node:os");
const path = require("node:path");
const h = require("./harness");

const root = process.env.MUDLEX_WEB_ROOT || path.join(h.REPO, "build-web");
let server;

before(async () => {
    server = await h.serve(root);
});
after(() => server && server.stop());

// A raw request, so that paths reach the server exactly as written.
function request(method, target, { to = server, headers = {} } = {}) {
    const url = new URL(to.url);
    return new Promise((resolve, reject) => {
        const req = http.request(
            { host: url.hostname, port: url.port, method, path: target, headers, agent: false },
            (res) => {
                const chunks = [];
                res.on("data", (c) => chunks.push(c));
                res.on("end", () =>
                    resolve({
                        status: res.statusCode,
                        type: res.headers["content-type"],
                        headers: res.headers,
                        body: Buffer.concat(chunks),
                    })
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
        ["/mudlex-start.js", "text/javascript; charset=utf-8"],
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

// Bytes written on a bare connection, and everything the server sends back until it closes
// the connection (or, failing that, the cap).
function exchange(bytes, { to = server, cap = 20000 } = {}) {
    const url = new URL(to.url);
    return new Promise((resolve, reject) => {
        const chunks = [];
        const socket = net.connect(Number(url.port), url.hostname, () => socket.write(bytes));
        const timer = setTimeout(() => {
            socket.destroy();
            resolve({ text: Buffer.concat(chunks).toString("latin1"), closed: false });
        }, cap);
        socket.on("data", (c) => chunks.push(c));
        socket.on("error", reject);
        socket.on("close", () => {
            clearTimeout(timer);
            resolve({ text: Buffer.concat(chunks).toString("latin1"), closed: true });
        });
    });
}

test("every answer carries the page's security headers", async () => {
    for (const [method, target, status] of [
        ["GET", "/", 200],
        ["HEAD", "/mudlex-core.wasm", 200],
        ["GET", "/nothing", 404],
        ["DELETE", "/index.html", 501],
    ]) {
        const r = await request(method, target);
        assert.equal(r.status, status, `${method} ${target}`);
        const csp = r.headers["content-security-policy"] || "";
        const directives = new Map(
            csp.split(";").map((d) => d.trim().split(/\s+/)).map(([k, ...v]) => [k, v])
        );
        assert.deepEqual(directives.get("default-src"), ["'none'"], csp);
        // The page's own inline script (the start) is allowed by its hash, and nothing else.
        const inline = [...r.body.toString().matchAll(/<script>([\s\S]*?)<\/script>/g)].map(
            ([, body]) => `'sha256-${crypto.createHash("sha256").update(body).digest("base64")}'`
        );
        if (target === "/") assert.equal(inline.length, 1, "the page's inline start");
        assert.deepEqual(directives.get("script-src"), ["'self'", "'wasm-unsafe-eval'", ...inline], csp);
        assert.deepEqual(directives.get("frame-ancestors"), ["'self'"], csp);
        assert.equal(r.headers["x-content-type-options"], "nosniff");
        assert.equal(r.headers["referrer-policy"], "no-referrer");
        assert.equal(r.headers["x-frame-options"], "SAMEORIGIN");
    }
});

test("--headers prints the headers the page is served with", async () => {
    const printed = require("node:child_process")
        .execFileSync("python3", [path.join(h.REPO, "web", "serve.py"), root, "--headers"])
        .toString()
        .trim()
        .split("\n")
        .map((line) => line.split(": "));
    const r = await request("GET", "/");
    assert.ok(printed.length >= 4, printed.join("\n"));
    for (const [key, value] of printed) assert.equal(r.headers[key.toLowerCase()], value, key);
});

test("HTTP/0.9 and versions other than 1.0 and 1.1 are refused at once", async () => {
    for (const line of ["GET /", "GET /index.html", "GET / HTTP/1.2", "GET / HTTP/2.0", "GET / HTTP/0.9", "GET / FTP/1.0"]) {
        // No blank line after it: the answer must not wait for headers.
        const r = await exchange(line + "\r\n");
        assert.equal(r.closed, true, `${line}: the connection is closed`);
        assert.match(r.text, /^HTTP\/1\.[01] 505 /, line);
        assert.doesNotMatch(r.text, /<title>MUDLEX/, `${line}: no page`);
    }
    const ok = await exchange(`GET / HTTP/1.0\r\nHost: ${new URL(server.url).host}\r\n\r\n`);
    assert.match(ok.text, /^HTTP\/1\.1 200 /);
    assert.match(ok.text, /<title>MUDLEX/);
});

test("only 127.0.0.1 and localhost with the server's port are this server's names", async () => {
    const port = new URL(server.url).port;
    const other = String(Number(port) === 65535 ? 65534 : Number(port) + 1);
    for (const [host, status] of [
        [`127.0.0.1:${port}`, 200],
        [`localhost:${port}`, 200],
        [`LocalHost:${port}`, 200],
        [`127.0.0.1:${other}`, 421],
        [`localhost:${other}`, 421],
        ["127.0.0.1", 421],
        [`evil.example:${port}`, 421],
        [`127.0.0.1.evil.example:${port}`, 421],
        [`[::1]:${port}`, 421],
    ]) {
        const r = await request("GET", "/", { headers: { Host: host } });
        assert.equal(r.status, status, host);
        if (status !== 200) assert.doesNotMatch(r.body.toString(), /<title>MUDLEX/, host);
    }
    const none = await exchange("GET / HTTP/1.0\r\n\r\n");
    assert.match(none.text, /^HTTP\/1\.1 421 /, "a request without a Host");
});

test("links and files that are not regular are not served, in or out of the folder", async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "mudlex-serve-"));
    let other;
    try {
        const page = path.join(dir, "page");
        fs.mkdirSync(page);
        fs.copyFileSync(path.join(root, "index.html"), path.join(page, "index.html"));
        fs.copyFileSync(path.join(root, "mudlex-core.wasm"), path.join(page, "mudlex-core.wasm"));
        fs.writeFileSync(path.join(dir, "secret"), "a file outside the page\n");
        fs.symlinkSync(path.join(dir, "secret"), path.join(page, "mudlex.css")); // out of the folder
        fs.symlinkSync("index.html", path.join(page, "mudlex.js")); // within it, still a link
        fs.mkdirSync(path.join(page, "mudlex-start.js")); // a folder
        require("node:child_process").execFileSync("mkfifo", [path.join(page, "mudlex-audio.js")]);
        other = await h.serve(page);
        for (const [target, status] of [
            ["/", 200],
            ["/mudlex-core.wasm", 200],
            ["/mudlex.css", 404],
            ["/mudlex.js", 404],
            ["/mudlex-start.js", 404],
            ["/mudlex-audio.js", 404],
            ["/secret", 404],
            ["/../secret", 404],
        ]) {
            const r = await request("GET", target, { to: other });
            assert.equal(r.status, status, target);
            assert.doesNotMatch(r.body.toString(), /outside the page/, target);
        }
    } finally {
        if (other) other.stop();
        fs.rmSync(dir, { recursive: true, force: true });
    }
});

test("clients that hold connections without a word do not stop it serving", async () => {
    const quick = await h.serve(root, ["--timeout", "2"]);
    const url = new URL(quick.url);
    const sockets = [];
    try {
        // Far more than it serves at once: silent ones, half a request line, a request line
        // with half its headers.
        const starts = ["", "GET / HT", `GET / HTTP/1.1\r\nHost: ${url.host}\r\nX-Slow: `];
        for (let i = 0; i < 300; i++) {
            const socket = net.connect(Number(url.port), url.hostname);
            socket.on("error", () => {});
            await new Promise((resolve) => socket.once("connect", resolve));
            if (starts[i % 3]) socket.write(starts[i % 3]);
            sockets.push(socket);
        }
        for (let i = 0; i < 5; i++) {
            const r = await request("GET", "/index.html", { to: quick });
            assert.equal(r.status, 200, `request ${i + 1} among the silent clients`);
        }
        // And every silent connection is closed in the end, by the timeout or to make room.
        const deadline = Date.now() + 30000;
        while (sockets.some((s) => !s.closed) && Date.now() < deadline) {
            await new Promise((r) => setTimeout(r, 50));
        }
        assert.equal(sockets.filter((s) => !s.closed).length, 0, "connections left open");
    } finally {
        for (const s of sockets) s.destroy();
        quick.stop();
    }
});

test("an unchanged file is not sent again; a changed one is", async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "mudlex-serve-"));
    let other;
    try {
        fs.copyFileSync(path.join(root, "index.html"), path.join(dir, "index.html"));
        fs.writeFileSync(path.join(dir, "mudlex.css"), "body { color: red }\n");
        other = await h.serve(dir);
        const first = await request("GET", "/mudlex.css", { to: other });
        assert.equal(first.status, 200);
        const tag = first.headers.etag;
        assert.match(tag || "", /^"[0-9a-f]+-[0-9a-f]+"$/);
        assert.equal(first.headers["cache-control"], "no-cache");
        for (const [asked, status] of [
            [tag, 304],
            [`"other", ${tag}`, 304],
            ['"other"', 200],
            [tag.replace(/.$/, 'x"'), 200],
        ]) {
            const r = await request("GET", "/mudlex.css", { to: other, headers: { "If-None-Match": asked } });
            assert.equal(r.status, status, asked);
            assert.equal(r.body.length, status === 304 ? 0 : first.body.length, asked);
        }
        // A new build of the file: the old tag no longer holds.
        fs.writeFileSync(path.join(dir, "mudlex.css"), "body { color: blue; }\n");
        fs.utimesSync(path.join(dir, "mudlex.css"), new Date(), new Date(Date.now() + 5000));
        const again = await request("GET", "/mudlex.css", { to: other, headers: { "If-None-Match": tag } });
        assert.equal(again.status, 200);
        assert.equal(again.body.toString(), "body { color: blue; }\n");
    } finally {
        if (other) other.stop();
        fs.rmSync(dir, { recursive: true, force: true });
    }
});

// Many clients that ask for the program over and over on one connection each (pipelined: fifty
// requests at once, then one more a second) and read the answers a byte a second, or not at
// all; each one, once closed or refused (which its next request finds out), connects again,
// until stopped. They come from addresses of their own, `addresses`.
function slowReaders(to, count, addresses) {
    const url = new URL(to.url);
    const ask = `GET /mudlex-core.wasm HTTP/1.1\r\nHost: ${url.host}\r\n\r\n`;
    const state = { answered: 0, refused: 0, stopped: false, sockets: new Set() };
    const open = (i) => {
        if (state.stopped) return;
        let status = "";
        const socket = net.connect({
            port: Number(url.port),
            host: url.hostname,
            localAddress: addresses[i % addresses.length],
            // One byte per read, and no more until resumed.
            onread: {
                buffer: Buffer.alloc(1),
                callback: (n, buffer) => {
                    if (status.length < 12) {
                        // The status line's start at once, to know whether it was let in.
                        status += buffer.toString("latin1", 0, n);
                        if (status.length < 12) return true;
                        if (status === "HTTP/1.1 200") state.answered++;
                        else state.refused++;
                    }
                    return false;
                },
            },
        });
        state.sockets.add(socket);
        const trickle = setInterval(() => {
            if (i % 2 === 0) socket.resume();
            if (socket.writable) socket.write(ask);
        }, 1000);
        socket.on("connect", () => socket.write(ask.repeat(50)));
        socket.on("error", () => {});
        socket.on("close", () => {
            clearInterval(trickle);
            state.sockets.delete(socket);
            if (status.length < 12) state.refused++;
            setTimeout(() => open(i), 100);
        });
    };
    for (let i = 0; i < count; i++) open(i);
    state.stop = () => {
        state.stopped = true;
        for (const s of state.sockets) s.destroy();
    };
    return state;
}

// A file of the page as a client at `localAddress` gets it, through `agent` (false: a
// connection of its own).
function fetchFile(to, name, localAddress, agent) {
    const url = new URL(to.url);
    return new Promise((resolve) => {
        const req = http.get(
            { host: url.hostname, port: url.port, path: "/" + name, localAddress, agent },
            (res) => {
                const chunks = [];
                res.on("data", (c) => chunks.push(c));
                res.on("end", () => resolve({ name, status: res.statusCode, body: Buffer.concat(chunks) }));
                res.on("error", (e) => resolve({ name, error: e.message }));
            }
        );
        req.on("error", (e) => resolve({ name, error: e.message }));
    });
}

// The page as a browser loads it: the page, then its style, its script and its program at once.
async function pageLoad(to, localAddress, agent) {
    const first = await fetchFile(to, "index.html", localAddress, agent);
    const rest = await Promise.all(
        ["mudlex.css", "mudlex.js", "mudlex-core.wasm"].map((name) => fetchFile(to, name, localAddress, agent))
    );
    return [first, ...rest];
}

test("slow readers of the program do not keep the page from others", async () => {
    // A short timeout, so that the readers are cut off and come back between the rounds.
    const served = await h.serve(root, ["--timeout", "2"]);
    const readers = slowReaders(served, 100, ["127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"]);
    // In each round, a browser on 127.0.0.1 with its usual six kept-alive connections (opened
    // anew, so that none is reused as the server closes it for having waited too long), and
    // another client that opens a connection for each file, from an address of its own.
    let browser;
    try {
        // Until the readers hold all the server will give them and it turns more away.
        const deadline = Date.now() + 30000;
        while ((readers.answered < 64 || readers.refused < 1) && Date.now() < deadline) {
            await new Promise((r) => setTimeout(r, 50));
        }
        assert.ok(
            readers.answered >= 64 && readers.refused >= 1,
            `answered ${readers.answered}, refused ${readers.refused}`
        );
        const want = new Map(
            ["index.html", "mudlex.css", "mudlex.js", "mudlex-core.wasm"].map((n) => [
                n,
                fs.readFileSync(path.join(root, n)),
            ])
        );
        const loads = [];
        for (let round = 0; round < 3; round++) {
            if (round > 0) {
                // Until readers cut off by the timeout have come back and been let in again.
                const before = readers.answered;
                const deadline = Date.now() + 30000;
                while (readers.answered < before + 32 && Date.now() < deadline) {
                    await new Promise((r) => setTimeout(r, 50));
                }
                assert.ok(
                    readers.answered >= before + 32,
                    `round ${round + 1}: ${readers.answered - before} readers let in again`
                );
            }
            browser = new http.Agent({ keepAlive: true, maxSockets: 6 });
            const batch = [
                ...Array.from({ length: 4 }, () => pageLoad(served, "127.0.0.1", browser)),
                ...Array.from({ length: 2 }, () => pageLoad(served, "127.0.0.8", false)),
            ];
            // Generous: on loopback a load takes milliseconds.
            let timer;
            const late = new Promise((resolve) => (timer = setTimeout(() => resolve(null), 20000)));
            const got = await Promise.race([Promise.all(batch), late]);
            clearTimeout(timer);
            browser.destroy();
            assert.ok(got, `round ${round + 1}: the loads did not end within 20 s`);
            loads.push(...got);
        }
        const whole = (f) => !f.error && f.status === 200 && f.body.equals(want.get(f.name));
        const faults = loads
            .flat()
            .filter((f) => !whole(f))
            .map((f) => `${f.name}: ${f.error || `${f.status}, ${f.body.length} bytes`}`);
        const wholeLoads = loads.filter((files) => files.every(whole)).length;
        assert.deepEqual(faults, [], `${wholeLoads} of ${loads.length} page loads served whole`);
    } finally {
        readers.stop();
        if (browser) browser.destroy();
        served.stop();
    }
});

test("a request's headers must all come within the timeout, however slowly they trickle", async () => {
    const quick = await h.serve(root, ["--timeout", "2"]);
    const url = new URL(quick.url);
    const socket = net.connect(Number(url.port), url.hostname);
    socket.on("error", () => {});
    let trickle;
    try {
        await new Promise((resolve) => socket.once("connect", resolve));
        // A byte every half second: never silent for as long as the timeout.
        const bytes = Buffer.from(`GET / HTTP/1.1\r\nHost: ${url.host}\r\n` + "X-Slow: ".padEnd(400, "x"));
        let sent = 0;
        trickle = setInterval(() => {
            if (sent < bytes.length && !socket.destroyed) socket.write(bytes.subarray(sent, ++sent));
        }, 500);
        const closed = new Promise((resolve) => socket.once("close", () => resolve(true)));
        let timer;
        const late = new Promise((resolve) => (timer = setTimeout(() => resolve(false), 30000)));
        const ended = await Promise.race([closed, late]);
        clearTimeout(timer);
        assert.equal(ended, true, "the connection is still open after 30 s");
    } finally {
        clearInterval(trickle);
        socket.destroy();
        quick.stop();
    }
});
