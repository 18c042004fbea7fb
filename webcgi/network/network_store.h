// Partial changes of the module's stored records, in the form the handlers
// use: a change that answers whether to write.
#pragma once
#include "store_records.h"

#include <functional>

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
