#!/bin/sh
# The web page's benchmark: builds the page into build-web/, installs the tests' puppeteer-core,
# and prints the figures measured in headless Chromium. Arguments go to bench/web_bench.js
# (--screenshot FILE also saves a picture of the title screen).
set -eu
cd "$(dirname "$0")/.."
web/test/setup build-web
exec node bench/web_bench.js build-web "$@"
