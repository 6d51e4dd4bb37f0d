// Choosing the engine by the address.
#include "hall/storage.h"

namespace hall {

std::string newer_schema_message(int found) {
    return "the database's schema is version " + std::to_string(found) +
           ", newer than this mudlex-hall knows (" + std::to_string(kSchemaVersion) +
           "): run a newer mudlex-hall on it";
}

std::unique_ptr<Storage> open_storage(const std::string& where) {
    // Searching from position 0 matches a prefix only, so a path such as `data/postgres.db` goes
    // to SQLite, as does anything else without these schemes.
    if (where.rfind("postgresql://", 0) == 0 || where.rfind("postgres://", 0) == 0)
        return open_postgresql(where);
    return open_sqlite(where);
}

} // namespace hall
