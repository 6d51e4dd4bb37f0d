// The page's glue around the game's core (mudlex-core.wasm, and the core's own glue, which
// scripts/build-web puts after this in the page's one script): the canvas, keys and touch
// buttons, the audio context, the table in local storage, and a new run after the farewell.
// The core calls the functions of `page` below; the page calls the core's exported functions.
"use strict";

(function () {
    // ---- where it cannot run ------------------------------------------------------------------
    // In a frame sandboxed without allow-same-origin, or opened from a file, the page has no
    // origin of its own: no storage, and no fetch of its own module. It says so plainly, in
    // place of the screen, instead of showing a canvas that never starts.
    function cannotRun(line, address) {
        const stageNow = document.getElementById("stage");
        const box = document.createElement("div");
        box.id = "cannot";
        box.setAttribute("role", "alert");
        box.textContent = line;
        if (address) {
            const a = document.createElement("a");
            a.href = address;
            a.target = "_blank";
            a.rel = "noopener";
            a.textContent = address;
            box.append(" ", a);
        }
        stageNow.replaceChildren(box);
        document.body.classList.add("cannot-run");
        if (window.mudlex) window.mudlex.status.cannotRun = box.textContent;
    }
    if (self.origin === "null") {
        if (location.protocol === "file:") {
            cannotRun(
                "MUDLEX cannot run from a file: the browser does not let a page opened from a file " +
                    "load its program. Serve the folder (./play --web) and open the address it prints."
            );
        } else {
            cannotRun(
                "MUDLEX cannot run in this frame: the page around it keeps it from its storage and " +
                    "its own files (a sandbox without allow-same-origin). Open it in a tab of its own:",
                location.href
            );
        }
        window.mudlex = { status: { cannotRun: document.getElementById("cannot").textContent } };
        window.Module = { instantiateWasm: () => ({}) }; // the core stays as it is, unstarted
        return;
    }

    // The program, fetched and compiled while the rest of the page loads: mudlex-start.js began
    // it from the page's head (index.html also preloads the file); where it has not, here.
    if (!self.mudlexProgram) {
        self.mudlexProgram = WebAssembly.compileStreaming
            ? WebAssembly.compileStreaming(fetch("mudlex-core.wasm", { credentials: "same-origin" }))
            : fetch("mudlex-core.wasm", { credentials: "same-origin" })
                  .then((r) => r.arrayBuffer())
                  .then((b) => WebAssembly.compile(b));
        self.mudlexProgram.catch(() => {}); // reported where the core asks for it
    }
    const compiled = self.mudlexProgram;

    // ---- the page's parts -------------------------------------------------------------------
    const canvas = document.getElementById("screen");
    const stage = document.getElementById("stage");
    const draw2d = canvas.getContext("2d", { alpha: false });
    const text = document.getElementById("text");
    const notice = document.getElementById("notice");
    const again = document.getElementById("again");
    const againButton = document.getElementById("again-button");
    const download = document.getElementById("download");
    const load = document.getElementById("load");
    const keyboardButton = document.getElementById("keyboard");

    const params = new URLSearchParams(location.search);
    // ?seed=N fixes the game's random numbers, so a run can be repeated exactly.
    const seed = /^\d{1,9}$/.test(params.get("seed") || "") ? Number(params.get("seed")) : -1;

    const STORE_KEY = "mudlex.dat";
    const MAX_FILE_BYTES = 65536; // far more than a table needs

    // What the page is doing, for anyone who looks (the tests and the benchmark do).
    const status = {
        running: false, // a run is in progress
        waiting: false, // the run waits for a key
        waits: 0, // waits for a key so far, in all runs
        draws: 0, // frames put on the canvas
        lastDrawAt: 0, // performance.now() of the last one
        firstWaitAt: null, // performance.now() when the title screen first waited for a key
        readyAt: null, // performance.now() when the core was ready to start the first run
        shownAt: null, // performance.now() when the rest of the page followed the first frame
        exitStatus: null, // of the last run
        staleCopies: 0, // times the lock was had before this tab saw the last tab's write
        lateMs: 0, // the most a timed wait (a pause of the game's) ended after its time
        notice: "",
    };

    // ---- canvas ---------------------------------------------------------------------------------
    // The largest 4:3 rectangle in the stage, in whole device pixels, scaled without smoothing;
    // beside the touch buttons when they stand at the sides, above "Play again" when it shows.
    // A phone held upright gives the screen its whole width and the buttons the space below.
    const touch = document.getElementById("touch");
    const footer = document.querySelector("footer");
    const portrait = window.matchMedia ? window.matchMedia("(orientation: portrait)") : null;
    // Under the screen on a phone held upright, while the 80-column screens show.
    const turn = document.createElement("p");
    turn.id = "turn";
    turn.textContent = "Turn the phone on its side to read the 80 columns.";
    stage.insertBefore(turn, document.getElementById("again"));
    function fit() {
        const dpr = window.devicePixelRatio || 1;
        let beside = 0;
        if (getComputedStyle(touch).position === "fixed") {
            for (const part of touch.children) beside = Math.max(beside, part.offsetWidth);
            beside = 2 * beside + 16;
            touch.style.bottom = footer.offsetHeight + "px";
        } else {
            touch.style.bottom = "";
        }
        // What stands below the screen in the stage (on a touch screen these stand beside it).
        const replayedNow = document.getElementById("replayed");
        const under = (e) => (e && !e.hidden && e.parentNode === stage ? e.offsetHeight : 0);
        const below = under(again) + under(replayedNow) + turn.offsetHeight;
        const upright = document.body.classList.contains("touch") && portrait && portrait.matches;
        const w = Math.max(0, stage.clientWidth - beside) * dpr;
        // Upright, the stage takes only what the screen needs: the width decides, within what
        // leaves the buttons and the footer room.
        const room = upright
            ? window.innerHeight - below - footer.offsetHeight - 200
            : stage.clientHeight - below;
        const h = Math.max(0, room) * dpr;
        let cw = w;
        let ch = Math.floor((w * 3) / 4);
        if (ch > h) {
            ch = h;
            cw = Math.floor((h * 4) / 3);
        }
        canvas.style.width = Math.floor(cw) / dpr + "px";
        canvas.style.height = Math.floor(ch) / dpr + "px";
    }
    // Everything else asks for a fit before the next frame is painted, when the browser lays
    // the page out anyway: never in the middle of a script, where it would force a layout of
    // its own (the page's start waits for no layout).
    let fitting = false;
    function refit() {
        if (fitting) return;
        fitting = true;
        requestAnimationFrame(() => {
            fitting = false;
            fit();
        });
    }
    new ResizeObserver(fit).observe(stage);
    if (window.matchMedia) window.matchMedia("(orientation: landscape)").addEventListener("change", refit);
    window.addEventListener("resize", refit);

    // The frame's pixels in the core's memory as an ImageData, made once and used for every
    // draw while the frame stays where it is (a new one when it moves, takes another size, or
    // the memory grows and its old buffer is gone): making one is a good part of a move's work.
    let frame = null;
    let frameAt = 0;
    // Puts the rectangle x, y, w x h of the frame of `width` x `height` pixels at `at` in the
    // core's memory `buffer` (all of it when the canvas takes a new size).
    function drawFrame(buffer, at, width, height, x = 0, y = 0, w = width, h = height) {
        if (!frame || frame.data.buffer !== buffer || frameAt !== at || frame.width !== width || frame.height !== height) {
            frame = new ImageData(new Uint8ClampedArray(buffer, at, width * height * 4), width, height);
            frameAt = at;
        }
        if (canvas.width !== width || canvas.height !== height) {
            canvas.width = width;
            canvas.height = height;
            document.body.classList.toggle("cols80", width >= 640);
            refit();
            x = y = 0;
            w = width;
            h = height;
        }
        draw2d.putImageData(frame, 0, 0, x, y, w, h);
        status.draws++;
        status.lastDrawAt = performance.now();
        if (status.draws === 1) requestAnimationFrame(() => setTimeout(showPage));
    }

    // The rest of the page, once the first frame is on the screen (or a note stands in its
    // place).
    function showPage() {
        if (status.shownAt !== null) return;
        document.body.classList.remove("starting");
        status.shownAt = performance.now();
    }

    // ---- keys -------------------------------------------------------------------------------------
    const queue = []; // key codes for the game
    let wake = null; // resolves the wait in progress
    let waitsForever = false; // the wait in progress is one for a key, with no timeout

    // ---- errands --------------------------------------------------------------------------------
    // The core runs one call at a time, and a run that waits keeps its stack meanwhile: what the
    // page asks of the core while a run is in progress, when that itself yields to the page (the
    // GIF, made in slices), is run by the run's next wait for a key, within it; the wait then goes
    // on as it was.
    const ERRAND = -2; // a wait's answer: run the errand
    let errand = null; // { arg, answer, taken }: asked of the run, not yet answered
    let resumed = false; // the next wait is the one that ran the errand, going on

    // The answer of the core's errand (web/main.cpp) to `arg`, run by the run's wait.
    function askOfRun(arg) {
        return new Promise((answer) => {
            errand = { arg, answer, taken: false };
            if (wake && waitsForever) {
                const w = wake;
                wake = null;
                errand.taken = true;
                w(ERRAND);
            }
        });
    }
    // The run ended before it took the errand: the core is free to run it now.
    function errandAfterRun(call) {
        if (!errand || errand.taken) return;
        const e = errand;
        errand = null;
        call(e.arg).then(e.answer);
    }

    function pushKeys(codes) {
        for (const c of codes) queue.push(c);
        if (wake && queue.length > 0) {
            const w = wake;
            wake = null;
            w(queue.shift());
        }
    }

    function waitKey(timeoutMs) {
        return new Promise((resolve) => {
            let timer = null;
            if (timeoutMs < 0) {
                if (resumed) resumed = false;
                else status.waits++;
                if (overDue && !document.body.classList.contains("line-input")) offerShare();
                if (errand && !errand.taken) {
                    errand.taken = true;
                    resolve(ERRAND);
                    return;
                }
                if (queue.length > 0) {
                    resolve(queue.shift()); // typed while the errand ran
                    return;
                }
                status.waiting = true;
                if (status.firstWaitAt === null) status.firstWaitAt = performance.now();
            } else {
                const due = performance.now() + timeoutMs;
                timer = setTimeout(() => {
                    status.lateMs = Math.max(status.lateMs, performance.now() - due);
                    wake = null;
                    resolve(-1);
                }, timeoutMs);
            }
            waitsForever = timeoutMs < 0;
            wake = (code) => {
                if (timer !== null) clearTimeout(timer);
                status.waiting = false;
                waitsForever = false;
                resolve(code);
            };
        });
    }

    let scratch = 0; // SCRATCH_BYTES of the core's memory for a key's names
    const SCRATCH_BYTES = 512;
    const encoder = new TextEncoder();

    // Writes `text` at `at` in the core's memory as UTF-8 ended by a 0 byte, in at most 250
    // bytes (a name of 60 UTF-16 units takes at most 180); the byte after it. The names of keys
    // are mostly ASCII ("ArrowLeft", "a"), which is copied as it is.
    function putName(text, at) {
        const heap = Module.HEAPU8;
        const name = text.length > 60 ? text.slice(0, 60) : text;
        let end = at;
        for (let i = 0; i < name.length; i++) {
            const c = name.charCodeAt(i);
            if (c >= 0x80) {
                end = at + encoder.encodeInto(name, heap.subarray(at, at + 249)).written;
                break;
            }
            heap[end++] = c;
        }
        heap[end] = 0;
        return end + 1;
    }

    // Hands a key press to the core; true when it was the game's.
    function gameKey(code, key, mods) {
        if (!status.running) return false;
        putName(key, putName(code, scratch));
        const r = Module._mudlex_key(scratch, mods);
        if (r === 2) toggleFullscreen();
        return r !== 0;
    }

    // On macOS Option (Alt to the browser) types characters: Option+M is µ.
    const macOS = /^(mac|iphone|ipad|ipod)/i.test(
        (navigator.userAgentData && navigator.userAgentData.platform) || navigator.platform || ""
    );
    function modifiers(e) {
        return (
            (e.shiftKey ? 1 : 0) |
            (e.ctrlKey ? 2 : 0) |
            (e.altKey ? 4 : 0) |
            (e.metaKey ? 8 : 0) |
            (e.getModifierState && e.getModifierState("AltGraph") ? 16 : 0) |
            (macOS ? 32 : 0)
        );
    }

    window.addEventListener(
        "keydown",
        (e) => {
            audio.gesture();
            // While a run is on, every key is the game's, wherever the focus is; after it, the
            // page's controls have them (Enter on the play-again button).
            if (e.isComposing) return;
            if (gameKey(e.code || "", e.key || "", modifiers(e))) e.preventDefault();
        },
        true
    );

    // Text from a phone's keyboard or an input method, which sends no usable key events: the
    // input keeps a few characters so that Backspace has something to delete.
    const SENTINEL = "\u00a0\u00a0\u00a0\u00a0";
    text.value = SENTINEL;
    function takeText() {
        const v = text.value;
        if (v === SENTINEL) return;
        if (status.running) {
            if (v.length < SENTINEL.length && SENTINEL.startsWith(v)) {
                for (let i = v.length; i < SENTINEL.length; i++) pushKeys([8]);
            } else {
                const typed = v.startsWith(SENTINEL) ? v.slice(SENTINEL.length) : v;
                const bytes = new TextEncoder().encode(typed.slice(0, 200) + "\0");
                Module.HEAPU8.set(bytes.subarray(0, 1024), textScratch);
                Module._mudlex_text(textScratch);
            }
        }
        text.value = SENTINEL;
        text.setSelectionRange(SENTINEL.length, SENTINEL.length);
    }
    let textScratch = 0; // 1024 bytes of the core's memory for typed text
    text.addEventListener("input", (e) => {
        if (!e.isComposing) takeText();
    });
    text.addEventListener("compositionend", takeText);

    // ---- touch -------------------------------------------------------------------------------------
    // On a touch screen the buttons that follow a game (and a replay's) stand in the column of
    // keys, not below the screen or in the footer: there they take none of the screen's room,
    // which keeps its size from the title to the farewell.
    function showTouch() {
        if (document.body.classList.contains("touch")) return;
        document.body.classList.add("touch");
        const after = document.getElementById("after");
        for (const id of ["again", "replayed", "share", "hall-send", "save-gif", "gif-making", "viewer"]) {
            const part = document.getElementById(id);
            if (part) after.append(part);
        }
        refit();
    }
    // A tap's click lands where the finger lifted: a button that has appeared there since the
    // finger came down (Play again where Esc was, once Esc ended the run) takes no click that
    // did not begin on it. Clicks from the keyboard (Enter on a focused button) have no pointer.
    let pressedOn = null;
    const afterBox = document.getElementById("after");
    window.addEventListener("pointerdown", (e) => (pressedOn = e.target.closest && e.target.closest("button, a")), true);
    afterBox.addEventListener("click", (e) => {
        const on = e.target.closest("button, a");
        if (e.detail > 0 && on && on !== pressedOn) {
            e.preventDefault();
            e.stopImmediatePropagation();
        }
    }, true);
    if (window.matchMedia && window.matchMedia("(pointer: coarse)").matches) showTouch();
    window.addEventListener("touchstart", () => {
        audio.gesture();
        showTouch();
    }, { passive: true });

    for (const b of document.querySelectorAll("#touch [data-key]")) {
        b.addEventListener("pointerdown", (e) => {
            e.preventDefault(); // no focus, no text selection, no delay
            audio.gesture();
            gameKey(b.dataset.code, b.dataset.key, 0);
        });
    }
    keyboardButton.addEventListener("pointerdown", (e) => {
        e.preventDefault();
        audio.gesture();
        text.focus(); // within the touch, so the phone shows its keyboard
    });

    function setLineInput(on) {
        document.body.classList.toggle("line-input", on);
        if (!on && document.activeElement === text) text.blur();
    }

    function toggleFullscreen() {
        if (document.fullscreenElement) {
            document.exitFullscreen();
        } else if (stage.requestFullscreen) {
            stage.requestFullscreen().catch(() => {});
        }
    }

    // ---- sound ---------------------------------------------------------------------------------------
    // The audio context starts at the first key or touch (the browsers' rule for sound), runs at
    // 48 kHz where it can, and is suspended while sound is off and after two seconds of silence.
    const audio = {
        ctx: null,
        node: null, // the AudioWorkletNode, once its module has loaded
        fallback: null, // the ScriptProcessor's queue where there is no AudioWorklet
        pending: [], // blocks that came before the output was ready
        enabled: false,
        capturing: false,
        idleTimer: null,
        reportWaiters: [],

        gesture() {
            if (this.ctx) {
                // Some browsers resume a context only within a key or a touch.
                if (this.enabled && this.ctx.state === "suspended") this.wake(0);
                return;
            }
            const Context = window.AudioContext || window.webkitAudioContext;
            if (!Context) return;
            try {
                this.ctx = new Context({ sampleRate: 48000 });
            } catch (e) {
                this.ctx = new Context();
            }
            if (this.ctx.audioWorklet && window.AudioWorkletNode) {
                this.ctx.audioWorklet
                    .addModule("mudlex-audio.js")
                    .then(() => this.useWorklet())
                    .catch(() => this.useScriptProcessor());
            } else {
                this.useScriptProcessor();
            }
            if (this.enabled) {
                this.wake(0);
            } else {
                this.ctx.suspend();
            }
        },

        useWorklet() {
            const node = new AudioWorkletNode(this.ctx, "mudlex-speaker", {
                numberOfInputs: 0,
                numberOfOutputs: 1,
                outputChannelCount: [1],
            });
            node.port.onmessage = (e) => {
                if (e.data && e.data.captured) {
                    for (const w of this.reportWaiters.splice(0)) w(e.data.captured);
                }
            };
            node.connect(this.ctx.destination);
            this.node = node;
            if (this.capturing) node.port.postMessage({ capture: true });
            this.flush();
        },

        useScriptProcessor() {
            const proc = this.ctx.createScriptProcessor(2048, 1, 1);
            const q = new SampleQueue(this.ctx.sampleRate);
            if (this.capturing) q.capture();
            proc.onaudioprocess = (e) => q.read(e.outputBuffer.getChannelData(0));
            proc.connect(this.ctx.destination);
            this.fallback = q;
            this.flush();
        },

        ready() {
            return this.node !== null || this.fallback !== null;
        },

        flush() {
            for (const b of this.pending.splice(0)) this.send(b);
        },

        send(block) {
            if (this.node) {
                this.node.port.postMessage(block, [block.buffer]);
            } else {
                this.fallback.push(block);
            }
        },

        // Runs the context until two seconds after the last of `samples` has played.
        wake(samples) {
            if (this.ctx && this.ctx.state === "suspended") this.ctx.resume();
            clearTimeout(this.idleTimer);
            this.idleTimer = setTimeout(() => {
                if (this.ctx && this.ctx.state === "running") this.ctx.suspend();
            }, 2000 + (samples / 48000) * 1000);
        },

        post(block) {
            if (!this.enabled) return;
            this.wake(block.length);
            if (this.ready()) {
                this.send(block);
            } else {
                this.pending.push(block);
                // Keep at most ten seconds of what came before the output was ready.
                let total = 0;
                for (const b of this.pending) total += b.length;
                while (total > 480000 && this.pending.length > 1) total -= this.pending.shift().length;
            }
        },

        enable(on) {
            this.enabled = on;
            if (!this.ctx) return;
            if (on) {
                this.wake(0);
            } else {
                clearTimeout(this.idleTimer);
                this.ctx.suspend();
            }
        },

        // For tests: keep every block the output receives from now on.
        capture() {
            this.capturing = true;
            if (this.node) this.node.port.postMessage({ capture: true });
            if (this.fallback) this.fallback.capture();
        },

        // The samples received since capture(), as an array of numbers.
        captured() {
            if (this.fallback) return Promise.resolve(Array.from(this.fallback.takeCaptured()));
            if (!this.node) return Promise.resolve([]);
            return new Promise((resolve) => {
                this.reportWaiters.push((all) => resolve(Array.from(all)));
                this.node.port.postMessage({ report: true });
            });
        },

        get rate() {
            return this.ctx ? this.ctx.sampleRate : 0;
        },
    };
    window.addEventListener("pointerdown", () => audio.gesture(), true);

    // ---- the table in local storage ----------------------------------------------------------
    // Stored as one character per byte, the same bytes as mudlex.dat.
    function bytesToString(bytes) {
        let s = "";
        for (let i = 0; i < bytes.length; i += 4096) {
            s += String.fromCharCode.apply(null, bytes.subarray(i, i + 4096));
        }
        return s;
    }
    function stringToBytes(s) {
        const bytes = new Uint8Array(s.length);
        for (let i = 0; i < s.length; i++) bytes[i] = s.charCodeAt(i) & 0xff;
        return bytes;
    }
    function describe(e) {
        if (e && e.name === "QuotaExceededError") {
            return "the browser's storage is full or turned off (as in private browsing)";
        }
        if (e && e.name === "SecurityError") return "the browser does not let this page keep data";
        return (e && (e.name + ": " + e.message)) || String(e);
    }
    function storeLoad() {
        try {
            const s = window.localStorage.getItem(STORE_KEY);
            if (s === null) return { status: "missing" };
            // Only this page's bytes are read: a character past 255 was never one of them, and
            // cutting it to a byte would show (and store again) a table nobody wrote.
            const odd = s.search(/[^\u0000-\u00ff]/);
            if (odd >= 0) {
                return {
                    status: "failed",
                    error: `the stored table is not bytes (character ${odd + 1} is U+` +
                        s.charCodeAt(odd).toString(16).toUpperCase().padStart(4, "0") +
                        "); load a mudlex.dat to replace it",
                };
            }
            return { status: "loaded", bytes: stringToBytes(s) };
        } catch (e) {
            return { status: "failed", error: describe(e) };
        }
    }
    function storeReplace(bytes) {
        try {
            window.localStorage.setItem(STORE_KEY, bytesToString(bytes));
        } catch (e) {
            return describe(e);
        }
        // Counted, so that the next tab to take the lock can tell whether it sees this yet.
        try {
            wroteSeq = storedSeq() + 1;
            window.localStorage.setItem(SEQ_KEY, String(wroteSeq));
        } catch (e) {
            wroteSeq = 0;
        }
        return "";
    }

    // The table's lock, shared by every tab of the page: held while a store reads the table
    // again and replaces it, so that two tabs that store at once lose nothing. Without Web
    // Locks (a page served over plain http from another host) each tab stores alone.
    //
    // Each tab reads local storage from a copy of its own, which another tab's write reaches a
    // moment later, by a way of its own: the lock alone does not make that write seen. So each
    // write also counts up SEQ_KEY, and the writer, before it lets the lock go, holds a lock
    // named after that count ("mudlex.dat seq N") for as long as it is the latest: the tab that
    // takes the lock next asks the browser for the highest such name and waits (for the storage
    // event) until its own copy has that count. A copy that does not catch up in that time (a
    // machine under load can take seconds) is not stored from: the store fails, said, rather
    // than write over the other tab's score with a table that lacks it.
    const LOCK_WAIT_MS = 10000;
    const SEEN_WAIT_MS = LOCK_WAIT_MS;
    const SEQ_KEY = "mudlex.dat.seq";
    const SEQ_LOCK = STORE_KEY + " seq ";
    let releaseLock = null;
    let wroteSeq = 0; // what this lock holder's write counted up to, if it wrote
    let dropAnnounced = null; // lets go of this tab's last "seq" lock
    function storedSeq() {
        try {
            return Number(window.localStorage.getItem(SEQ_KEY)) || 0;
        } catch (e) {
            return 0;
        }
    }
    // After the lock is had: until this tab's copy of the storage holds the latest write; true
    // when it does, false when it did not in SEEN_WAIT_MS.
    function seeLatest() {
        return navigator.locks.query().then((state) => {
            let latest = 0;
            for (const l of state.held || []) {
                if (l.name && l.name.startsWith(SEQ_LOCK)) latest = Math.max(latest, Number(l.name.slice(SEQ_LOCK.length)) || 0);
            }
            if (storedSeq() >= latest) return true;
            status.staleCopies++;
            return new Promise((done) => {
                const check = () => {
                    if (storedSeq() < latest) return;
                    window.removeEventListener("storage", check);
                    clearTimeout(timer);
                    done(true);
                };
                const timer = setTimeout(() => {
                    window.removeEventListener("storage", check);
                    done(false);
                }, SEEN_WAIT_MS);
                window.addEventListener("storage", check);
                check();
            });
        });
    }
    function storeLock() {
        if (!navigator.locks) return Promise.resolve("");
        return new Promise((resolve) => {
            navigator.locks
                .request(STORE_KEY, { signal: AbortSignal.timeout(LOCK_WAIT_MS) }, () => {
                    wroteSeq = 0;
                    const held = new Promise((release) => (releaseLock = release));
                    seeLatest().then(
                        (seen) => {
                            if (seen) {
                                resolve("");
                                return;
                            }
                            const release = releaseLock;
                            releaseLock = null;
                            release();
                            resolve("another tab's last write did not reach this tab in " + SEEN_WAIT_MS / 1000 + " s");
                        },
                        () => resolve("")
                    );
                    return held;
                })
                .catch((e) =>
                    resolve(
                        e && (e.name === "TimeoutError" || e.name === "AbortError")
                            ? "another tab held the high-score table for " + LOCK_WAIT_MS / 1000 + " s"
                            : describe(e)
                    )
                );
        });
    }
    function storeUnlock() {
        const release = releaseLock;
        releaseLock = null;
        if (!release) return;
        if (!wroteSeq) {
            release();
            return;
        }
        // Announce the write first, then let the lock go.
        const seq = wroteSeq;
        wroteSeq = 0;
        navigator.locks
            .request(SEQ_LOCK + seq, { mode: "shared" }, () => {
                if (dropAnnounced) dropAnnounced();
                const kept = new Promise((drop) => (dropAnnounced = drop));
                release();
                return kept;
            })
            .catch(() => release());
    }
    // Runs `change` under the lock; its result, or the reason the lock could not be had.
    function underLock(change) {
        return storeLock().then((error) => {
            if (error) return error;
            try {
                return change();
            } finally {
                storeUnlock();
            }
        });
    }

    function say(line) {
        status.notice = line;
        notice.textContent = line;
    }

    download.addEventListener("click", (e) => {
        const got = storeLoad();
        if (got.status !== "loaded") {
            e.preventDefault();
            say(
                got.status === "missing"
                    ? "No high-score table yet: the first game's end makes one."
                    : "The high-score table cannot be read: " + got.error
            );
            return;
        }
        if (download.href.startsWith("blob:")) URL.revokeObjectURL(download.href);
        download.href = URL.createObjectURL(new Blob([got.bytes], { type: "application/octet-stream" }));
        setTimeout(() => canvas.focus());
    });

    // What the game's reader finds wrong with `bytes` as a table, or "" (a direct call: the
    // run may be waiting meanwhile).
    function tableProblem(bytes) {
        const at = Module._malloc(bytes.length + 1);
        try {
            Module.HEAPU8.set(bytes, at);
            const why = Module._mudlex_table_problem(at, bytes.length);
            let end = why;
            while (Module.HEAPU8[end] !== 0) end++;
            return new TextDecoder().decode(Module.HEAPU8.slice(why, end));
        } finally {
            Module._free(at);
        }
    }

    load.addEventListener("change", () => {
        const file = load.files && load.files[0];
        if (!file) return;
        if (file.size > MAX_FILE_BYTES) {
            say(file.name + " is too big for a high-score table.");
            load.value = "";
            return;
        }
        file.arrayBuffer()
            .then((buffer) => {
                const bytes = new Uint8Array(buffer);
                const problem = tableProblem(bytes);
                if (problem) return file.name + " is not a high-score table: " + problem + ".";
                // Stored at once, under the lock: a game that stores next enters its score
                // into this table.
                return underLock(() => storeReplace(bytes)).then((e) =>
                    e ? "Could not keep " + file.name + ": " + e
                      : "Loaded " + file.name + ": its table shows at the end of the next game."
                );
            })
            .catch((e) => "Could not read " + file.name + ": " + describe(e))
            .then((line) => {
                say(line);
                load.value = "";
                canvas.focus();
            });
    });


    // ---- sharing a run, and playing a shared one back ---------------------------------------
    // Every run is recorded by the core as it goes (the keys with their times, the clock, the
    // table's loads). After a game the page offers a link whose fragment holds the recording:
    // its link text (the core's tokens, see doc/recording.md) deflated raw and in base64url.
    // Opening such a link plays the run back; a recording file can be played back too.
    const shareBox = document.getElementById("share");
    const shareButton = document.getElementById("share-button");
    const shareLink = document.getElementById("share-link");
    const saveRun = document.getElementById("save-run");
    const saveGif = document.getElementById("save-gif");
    const loadRun = document.getElementById("load-run");
    const viewer = document.getElementById("viewer");
    const replayed = document.getElementById("replayed");
    const playYourself = document.getElementById("play-yourself");
    const REPLAY_PREFIX = "#replay=";
    const MAX_RECORDING_BYTES = 16 * 1024 * 1024; // as the core reads at most

    status.replaying = false; // a shared run is playing back
    status.shareLink = ""; // the last link made
    status.replayState = ""; // the core's words on the replay's pause and pace

    // A replay's pause and pace as the core tells them ("replay paused, at x1/8", empty at the
    // recorded pace), beside the screen and never over it: the pause button reads "Go on"
    // while the replay is paused, and the pace stands after the buttons.
    const pauseButton = viewer.querySelector('[data-viewer="32"]');
    const replayStateLine = document.getElementById("replay-state");
    function replayState(words) {
        const paused = /^replay paused/.test(words);
        const pace = /\bat (x[0-9]+(?:\/[0-9]+)?)$/.exec(words);
        status.replayState = words;
        pauseButton.textContent = paused ? "Go on" : "Pause";
        replayStateLine.textContent = (paused ? "Paused, " : "") + (pace ? pace[1] : "x1");
    }

    function coreString(at) {
        return Module.UTF8ToString(at);
    }
    // Calls `fn` of the core with `text` in its memory; the string it answers.
    function withCoreString(text, fn) {
        const size = Module.lengthBytesUTF8(text) + 1;
        const at = Module._malloc(size);
        try {
            Module.stringToUTF8(text, at, size);
            return coreString(fn(at));
        } finally {
            Module._free(at);
        }
    }
    async function deflateRaw(bytes) {
        const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream("deflate-raw"));
        return new Uint8Array(await new Response(stream).arrayBuffer());
    }
    // Inflates at most MAX_RECORDING_BYTES: a link that unpacks to more is no recording.
    async function inflateRaw(bytes) {
        const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("deflate-raw")).getReader();
        const parts = [];
        let total = 0;
        for (;;) {
            const { done, value } = await reader.read();
            if (done) break;
            total += value.length;
            if (total > MAX_RECORDING_BYTES) {
                reader.cancel();
                throw new Error("it unpacks to more than a recording can hold");
            }
            parts.push(value);
        }
        const out = new Uint8Array(total);
        let at = 0;
        for (const p of parts) {
            out.set(p, at);
            at += p.length;
        }
        return out;
    }
    function toBase64url(bytes) {
        let bin = "";
        for (let i = 0; i < bytes.length; i += 4096) bin += String.fromCharCode.apply(null, bytes.subarray(i, i + 4096));
        return btoa(bin).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
    }
    function fromBase64url(text) {
        if (!/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1) throw new Error("it is not base64url");
        const bin = atob(text.replace(/-/g, "+").replace(/_/g, "/") + "===".slice((text.length + 3) % 4));
        const bytes = new Uint8Array(bin.length);
        for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
        return bytes;
    }

    // The link of a recording's text.
    async function linkOf(recording) {
        const linkText = withCoreString(recording, (at) => Module._mudlex_link_text(at));
        const packed = await deflateRaw(new TextEncoder().encode(linkText));
        return location.origin + location.pathname + REPLAY_PREFIX + toBase64url(packed);
    }

    // The core says a game is over when it loads the table, before a name is entered: the
    // buttons that follow the game show at its next wait for a key that is not the name's (the
    // high-score screen, or "You lost the game"), or when the run ends.
    let overDue = false;
    let gameInRun = false; // a game has ended in the run in progress, or the last one
    function gameOver() {
        if (!status.replaying) overDue = gameInRun = true;
    }
    function offerShare() {
        overDue = false;
        shareBox.hidden = saveGif.hidden = false;
        refit();
    }
    function hideShare() {
        overDue = false;
        shareBox.hidden = saveGif.hidden = true;
        shareLink.value = "";
    }

    shareButton.addEventListener("click", () => {
        const recording = coreString(Module._mudlex_recording());
        linkOf(recording)
            .then((link) => {
                status.shareLink = link;
                shareLink.value = link;
                shareLink.hidden = false;
                const told = "A link to this game (" + link.length + " characters)";
                return navigator.clipboard && navigator.clipboard.writeText
                    ? navigator.clipboard.writeText(link).then(
                          () => say(told + " is copied to the clipboard."),
                          () => say(told + " is below: the browser would not copy it.")
                      )
                    : say(told + " is below.");
            })
            .catch((e) => say("Could not make the link: " + describe(e)))
            .then(() => canvas.focus());
    });
    saveRun.addEventListener("click", () => {
        const recording = coreString(Module._mudlex_recording());
        if (saveRun.href.startsWith("blob:")) URL.revokeObjectURL(saveRun.href);
        saveRun.href = URL.createObjectURL(new Blob([recording], { type: "text/plain" }));
        setTimeout(() => canvas.focus());
    });
    // The last run (the game, or the run played back) as an animated GIF in the look chosen,
    // made by the core as the native export makes it, and downloaded. The core makes it in
    // slices of some 12 ms, giving way to the page for a frame after each (gifSlice), so that
    // the page goes on drawing and answering meanwhile; it shows how far the GIF is, and Cancel
    // ends it at the next slice with nothing saved.
    const gifMaking = document.getElementById("gif-making");
    const gifProgress = document.getElementById("gif-progress");
    const gifCancel = document.getElementById("gif-cancel");
    status.gifs = 0; // GIFs handed to the browser to save
    status.gifsCancelled = 0; // GIFs cancelled before they were made
    status.gifProgress = null; // how far the GIF being made is, 0 to 1; null while none is
    status.gifSlices = 0; // times a GIF being made gave way to the page, in all
    let making = null; // the GIF being made: { cancelled, done }, done settled once it is over
    const sliceChannel = new MessageChannel(); // a task of its own after the frame
    let sliceGoesOn = null;
    sliceChannel.port1.onmessage = () => {
        const go = sliceGoesOn;
        sliceGoesOn = null;
        if (go) go();
    };
    function showGifProgress(done) {
        status.gifProgress = done;
        gifProgress.value = done;
        if (!making.cancelled) say("Making the GIF\u2026 " + Math.floor(done * 100) + "%");
    }
    // The core's slice is over: the progress is shown, and the core goes on (1) or stops (0)
    // once the page has drawn its next frame (at once in a hidden tab, which draws none).
    function gifSlice(done) {
        status.gifSlices++;
        showGifProgress(done);
        return new Promise((resolve) => {
            let gone = false;
            let timer = null;
            const next = () => {
                if (gone) return;
                gone = true;
                clearTimeout(timer);
                sliceGoesOn = () => resolve(making.cancelled ? 0 : 1);
                sliceChannel.port2.postMessage(0);
            };
            if (document.hidden) {
                next();
                return;
            }
            // A tab hidden meanwhile draws no frame: a timer stands in for it.
            timer = setTimeout(next, 100);
            requestAnimationFrame(next);
        });
    }
    function makeGif(cga) {
        return Module.ccall("mudlex_export_gif", "number", ["number"], [cga], { async: true });
    }
    saveGif.addEventListener("click", () => {
        if (making) return;
        making = { cancelled: false };
        saveGif.disabled = true;
        gifCancel.disabled = false;
        gifMaking.hidden = false;
        showGifProgress(0);
        const cga = cgaBox.checked ? 1 : 0;
        // The core runs one call at a time: during a run, the run's wait makes it.
        making.done = (status.running ? askOfRun(cga) : makeGif(cga))
            .then((size) => {
                if (size < 0) {
                    status.gifsCancelled++;
                    say("The GIF was cancelled: nothing is saved.");
                    return;
                }
                if (size === 0) {
                    say("There is no game to make a GIF of.");
                    return;
                }
                const at = Module._mudlex_gif();
                const bytes = Module.HEAPU8.slice(at, at + size);
                const url = URL.createObjectURL(new Blob([bytes], { type: "image/gif" }));
                const a = document.createElement("a");
                a.href = url;
                a.download = "mudlex-game.gif";
                document.body.appendChild(a);
                a.click();
                a.remove();
                setTimeout(() => URL.revokeObjectURL(url), 60000);
                status.gifs++;
                say("The GIF (" + Math.round(size / 1024) + " KB) is saved as mudlex-game.gif.");
            })
            .catch((e) => say("Could not make the GIF: " + describe(e)))
            .finally(() => {
                making = null;
                status.gifProgress = null;
                gifMaking.hidden = true;
                saveGif.disabled = false;
                canvas.focus();
            });
    });
    gifCancel.addEventListener("click", () => {
        if (!making) return;
        making.cancelled = true;
        gifCancel.disabled = true;
        say("Cancelling the GIF\u2026");
    });
    // What starts a run waits for the GIF being made to be over: the core runs one call at a
    // time. True when `start` waits.
    function afterGif(start) {
        if (!making || status.running) return false;
        making.done.then(start);
        return true;
    }
    for (const b of viewer.querySelectorAll("[data-viewer]")) {
        b.addEventListener("click", () => {
            pushKeys([Number(b.dataset.viewer)]);
            canvas.focus();
        });
    }
    playYourself.addEventListener("click", () => {
        history.replaceState(null, "", location.pathname + location.search);
        replayed.hidden = true;
        say("");
        startRun();
    });

    // Plays a link's text back; the run ends with "Play it yourself".
    function startReplay(linkText) {
        if (afterGif(() => startReplay(linkText))) return;
        const why = withCoreString(linkText, (at) => Module._mudlex_replay_load(at));
        if (why) {
            endReplay("This game cannot be played back: " + why + ".");
            return;
        }
        again.hidden = true;
        hideShare();
        document.body.classList.remove("idle");
        status.running = true;
        status.replaying = true;
        status.exitStatus = null;
        queue.length = 0;
        viewer.hidden = false;
        replayState("");
        tell({ started: true });
        say("A shared game: Space pauses, + and - change the pace, Esc ends.");
        canvas.focus();
        Module.ccall("mudlex_replay", "number", ["number"], [cgaBox.checked ? 1 : 0], { async: true }).then((exit) => {
            status.running = false;
            status.waiting = false;
            status.exitStatus = exit;
            const note = coreString(Module._mudlex_replay_note());
            saveGif.hidden = false;
            endReplay(
                !note ? "The shared game is over."
                    : /ends before the game did/.test(note) ? "The shared game ends here."
                    : /^the recorded run was ended by /.test(note) ? "The shared game is over: " + note + "."
                    : "The shared game went another way than it was recorded: " + note + "."
            );
        });
    }
    function endReplay(line) {
        showPage(); // a link that holds no game draws no frame
        status.replaying = false;
        tell({ replayed: true });
        document.body.classList.add("idle");
        viewer.hidden = true;
        setLineInput(false);
        say(line);
        replayed.hidden = false;
        refit();
        playYourself.focus();
    }

    // A link with a recording plays it back; any other page starts a game.
    function firstRun() {
        if (!location.hash.startsWith(REPLAY_PREFIX)) {
            startRun();
            return;
        }
        let packed;
        try {
            packed = fromBase64url(location.hash.slice(REPLAY_PREFIX.length));
        } catch (e) {
            endReplay("This link holds no game that can be played back: " + e.message + ".");
            return;
        }
        inflateRaw(packed)
            .then((bytes) => startReplay(new TextDecoder().decode(bytes)))
            .catch((e) =>
                endReplay("This link holds no game that can be played back: " +
                    (e && /unpacks to more/.test(e.message) ? e.message : "it does not unpack") + ".")
            );
    }

    loadRun.addEventListener("change", () => {
        const file = loadRun.files && loadRun.files[0];
        if (!file) return;
        loadRun.value = "";
        if (status.running) {
            say("A recording plays back once this run has ended.");
            return;
        }
        if (file.size > MAX_RECORDING_BYTES) {
            say(file.name + " is too big for a recording.");
            return;
        }
        file.text().then((text) => {
            replayed.hidden = true;
            startReplay(withCoreString(text, (at) => Module._mudlex_link_text(at)));
        });
    });

    // ---- the look ---------------------------------------------------------------------------------
    // The VGA's 9x16 cells, or with the setting the colour card's 8x8 ones; kept in the page's
    // storage beside the table (where there is none, for this visit only).
    const LOOK_KEY = "mudlex.look";
    const cgaBox = document.getElementById("cga");
    function storedLook() {
        try {
            return window.localStorage.getItem(LOOK_KEY) === "cga";
        } catch (e) {
            return false;
        }
    }
    cgaBox.checked = storedLook();
    cgaBox.addEventListener("change", () => {
        try {
            window.localStorage.setItem(LOOK_KEY, cgaBox.checked ? "cga" : "vga");
        } catch (e) {
            // not kept: this visit only
        }
        if (status.running) Module._mudlex_set_look(cgaBox.checked ? 1 : 0);
        canvas.focus();
    });

    // ---- runs ----------------------------------------------------------------------------------------
    function startRun() {
        if (afterGif(startRun)) return;
        again.hidden = true;
        hideShare();
        document.body.classList.remove("idle");
        refit();
        status.running = true;
        status.exitStatus = null;
        queue.length = 0;
        gameInRun = false;
        tell({ started: true });
        requestAnimationFrame(() => canvas.focus({ preventScroll: true }));
        const cga = cgaBox.checked ? 1 : 0;
        Module.ccall("mudlex_play", "number", ["number", "number"], [seed, cga], { async: true }).then((exit) => {
            status.running = false;
            status.waiting = false;
            status.exitStatus = exit;
            errandAfterRun(makeGif);
            setLineInput(false);
            if (overDue) offerShare();
            document.body.classList.add("idle");
            again.hidden = false;
            refit();
            againButton.focus();
            tell({ ended: true, gameEnded: gameInRun });
        });
    }
    againButton.addEventListener("click", startRun);

    // What the core calls.
    const page = {
        draw: drawFrame,
        scheduleRedraw: timerFor(() => Module._mudlex_redraw()),
        scheduleAudio: timerFor(() => Module._mudlex_audio_tick()),
        setLineInput,
        pushKeys,
        takeKey: () => (queue.length > 0 ? queue.shift() : -1),
        waitKey,
        audioPost: (block) => audio.post(block),
        audioEnable: (on) => audio.enable(on),
        storeLoad,
        storeReplace,
        storeLock,
        storeUnlock,
        notice: say,
        replayState: (words) => replayState(words),
        gameOver: () => gameOver(),
        errandArg: () => errand.arg,
        errandDone: (answer) => {
            const e = errand;
            errand = null;
            resumed = true;
            e.answer(answer);
        },
        gifSlice,
    };

    // One pending call at a time: a new request replaces the old one, a negative delay cancels.
    function timerFor(call) {
        let timer = null;
        return (ms) => {
            if (timer !== null) clearTimeout(timer);
            timer = ms < 0 ? null : setTimeout(() => {
                timer = null;
                call();
            }, ms);
        };
    }

    // What the hall of fame's part (web/mudlex-hall.js, after this in the page's script) hears
    // of the runs ({ started }, { ended, gameEnded } after a game run, { replayed }), and what
    // it may ask: the last run's recording and the name typed in it, a recording played back
    // as a shared one (false while a run is on), a line in the notice.
    const listeners = [];
    function tell(what) {
        for (const l of listeners) l(what);
    }
    const hooks = {
        onRun: (l) => listeners.push(l),
        recording: () => coreString(Module._mudlex_recording()),
        typedName: () => coreString(Module._mudlex_typed_name()),
        replay(recording) {
            if (status.running || making) return false;
            replayed.hidden = true;
            startReplay(withCoreString(recording, (at) => Module._mudlex_link_text(at)));
            return true;
        },
        say,
        refit,
    };

    window.mudlex = { status, audio, storeKey: STORE_KEY, hooks };

    window.Module = {
        page,
        instantiateWasm(imports, done) {
            compiled
                .then((module) => WebAssembly.instantiate(module, imports).then((i) => done(i, module)))
                .catch((e) => cannotRun("MUDLEX could not start: its program did not load (" + describe(e) + ")."));
            return {};
        },
        onAbort(what) {
            cannotRun("MUDLEX stopped: " + what);
        },
        onRuntimeInitialized() {
            status.readyAt = performance.now();
            scratch = Module._malloc(SCRATCH_BYTES);
            textScratch = Module._malloc(1024);
            firstRun();
        },
    };
})();
