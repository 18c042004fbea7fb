// Partial changes of the module's stored records. Each goes through one
// function per record, so the store's one-transaction edit call can take the
// place of the read-change-write below in one line.
#pragma once
#include "store_records.h"

#include <functional>

// Reads the record (zero-filled when not stored), lets `change` alter it and
// writes it back unless `change` answers false. 0 when written, 1 when
// `change` declined, -1 when the read or the write failed (a failed read
// never turns into a write).
template <class T>
int network_store_edit(int (*read)(const char *, T *), int (*write)(const char *, const T *),
                       const std::function<bool(T &)> &change) {
    T rec;
    if (read(VODAVED_DB, &rec) != 0)
        return -1;
    if (!change(rec))
        return 1;
    return write(VODAVED_DB, &rec) == 0 ? 0 : -1;
}

inline int edit_pppoe(const std::function<bool(pppoe &)> &f) { return network_store_edit(read_pppoe, write_pppoe, f); }
inline int edit_ddns(const std::function<bool(ddns &)> &f) { return network_store_edit(read_ddns, write_ddns, f); }
inline int edit_email(const std::function<bool(email &)> &f) { return network_store_edit(read_email, write_email, f); }
inline int edit_snmp(const std::function<bool(snmp &)> &f) { return network_store_edit(read_snmp, write_snmp, f); }
inline int edit_port(const std::function<bool(port &)> &f) { return network_store_edit(read_port, write_port, f); }
inline int edit_network(const std::function<bool(network &)> &f) {
    return network_store_edit(read_network, write_network, f);
}
inline int edit_multicast(const std::function<bool(multicast &)> &f) {
    return network_store_edit(read_multicast, write_multicast, f);
}
inline int edit_p2p_info(const std::function<bool(p2p_info &)> &f) {
    return network_store_edit(read_p2p_info, write_p2p_info, f);
}
inline int edit_push_msg_nvr_event(const std::function<bool(push_nvr_text &)> &f) {
    return network_store_edit(read_push_msg_nvr_event, write_push_msg_nvr_event, f);
}
