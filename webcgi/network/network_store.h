// Store calls of the network module's own records (network_store_families.def),
// the views of the network record, and partial changes in the form the
// handlers use: a change that answers whether to write.
#pragma once
#include "network_records.h"
#include "store_records.h"

#include <functional>

#define STORE_ROW NVR_STORE_DEFINE_ROW
#define STORE_ONE NVR_STORE_DEFINE_ONE
#include "network_store_families.def"
#undef STORE_ROW
#undef STORE_ONE

// The views of the network record: the bonded and the two-card settings and
// the mode alone are parts of one stored record, read and written whole.
inline int read_network_bond(const char *db, network *rec) { return read_network(db, rec); }
[[nodiscard]] inline int write_network_bond(const char *db, const network *rec) { return write_network(db, rec); }
inline int read_network_muti(const char *db, network *rec) { return read_network(db, rec); }
[[nodiscard]] inline int write_network_muti(const char *db, const network *rec) { return write_network(db, rec); }
// The stored mode (0 when no record is stored), or -1 when the store fails.
inline int read_network_mode(const char *db) {
    network rec;
    return read_network(db, &rec) == 0 ? rec.mode : -1;
}

// Each edit reads the record (zero-filled when not stored), lets `change`
// alter it and writes it back unless `change` answers false, in one store
// transaction. 0 when written, 1 when `change` declined, -1 when the store
// failed (nothing written then).
#define NETWORK_STORE_EDIT(r, T)                                                                                   \
    inline int edit_##r(const std::function<bool(T &)> &change) {                                                  \
        return edit_##r(VODAVED_DB, [&change](T &rec) { return change(rec) ? 0 : 1; });                           \
    }
NETWORK_STORE_EDIT(pppoe, pppoe)
NETWORK_STORE_EDIT(ddns, ddns)
NETWORK_STORE_EDIT(email, email)
NETWORK_STORE_EDIT(snmp, snmp)
NETWORK_STORE_EDIT(port, port)
NETWORK_STORE_EDIT(network, network)
NETWORK_STORE_EDIT(multicast, multicast)
NETWORK_STORE_EDIT(p2p_info, p2p_info)
NETWORK_STORE_EDIT(push_msg_nvr_event, push_nvr_text)
#undef NETWORK_STORE_EDIT
