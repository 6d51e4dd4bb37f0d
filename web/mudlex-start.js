// The program's fetch and compilation, started from the top of the page's head before its style
// sheet and its script are read, so that the module is compiled by the time the core asks for it
// (mudlex.js hands it over, or starts the same itself when this has not run). scripts/build-web
// writes this into the page itself, so it needs no request of its own.
"use strict";

if (self.origin !== "null" && !self.mudlexProgram) {
    self.mudlexProgram = WebAssembly.compileStreaming
        ? WebAssembly.compileStreaming(fetch("mudlex-core.wasm", { credentials: "same-origin" }))
        : fetch("mudlex-core.wasm", { credentials: "same-origin" })
              .then((r) => r.arrayBuffer())
              .then((b) => WebAssembly.compile(b));
    self.mudlexProgram.catch(() => {}); // reported where the core asks for it
}
