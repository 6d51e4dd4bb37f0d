// The local-storage store: the page keeps the bytes, one character per byte, and the tabs of
// the page share one lock on them.
#include "web/web_store.h"

#include "web/page.h"

namespace web {

game::Store::Load WebStore::load(std::size_t max_bytes) {
    page::StoredBytes got = page::store_load(max_bytes);
    switch (got.status) {
    case page::Stored::Loaded:
        return {Status::Loaded, std::move(got.bytes), {}};
    case page::Stored::Missing:
        return {Status::Missing, {}, {}};
    case page::Stored::Failed:
        break;
    }
    return {Status::Failed, {}, std::move(got.bytes)};
}

game::Store::Replaced WebStore::replace(std::string_view bytes) {
    return {page::store_replace(bytes), {}};
}

std::string WebStore::lock() {
    return page::store_lock();
}

void WebStore::unlock() {
    page::store_unlock();
}

} // namespace web
