// A build without libpq: PostgreSQL addresses are refused with what to install.
#include "hall/storage.h"

namespace hall {

std::unique_ptr<Storage> open_postgresql(const std::string&) {
    throw StorageError("this mudlex-hall was built without PostgreSQL (libpq-dev)");
}

} // namespace hall
