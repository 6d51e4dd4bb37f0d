# The console model's sources, relative to this folder: the native build's and the page's.
set(mudlex_dos_sources console.cpp cp437.cpp font8x16.cpp font8x8.cpp keys.cpp screen.cpp)
# The virtual host of tests and recordings; the page has a host of its own.
set(mudlex_dos_virtual_sources virtual_host.cpp)
