// The event-mail account with its receivers and the device host name, the
// test mail, and the SNMP agent. Passwords and communities are write-only.
#include "network_module.h"
#include "network_store.h"

#include "cgi_reply.h"
#include "net_utils.h"
#include "web_utils.h"

#include <cstring>

// Serves the event-mail and SNMP routes. The getters read the stored records into one JSON reply,
// and the port record supplies the host name and the service ports. The setters parse the body,
// write it through the edit callbacks, then ask the core service to apply the named service. The
// mail setter stores the mail and port records inside one store transaction; the SNMP setter
// refuses a changed port that is PoE-reserved or in use. The test mail is a waited request, and
// its answer is written by on_test_email_cb.
#define TEST_MAIL_PAYLOAD 32

namespace {
// Pairs a reply key with a member pointer to one int32_t of snmp, so the same table serves the
// getter (add_snmp_int) and the setter's loop.
struct IntField {
    const char *key;
    int32_t snmp::*field;
};
// The SNMP integers, in the order of the reply (the port comes last).
const IntField snmp_ints[] = {
    {"v1_enable", &snmp::v1_enable},
    {"v2c_enable", &snmp::v2c_enable},
    {"v3_enable", &snmp::v3_enable},
    {"read_level_security", &snmp::read_level_security},
    {"read_auth_algorithm", &snmp::read_auth_algorithm},
    {"read_pri_algorithm", &snmp::read_pri_algorithm},
    {"write_level_security", &snmp::write_level_security},
    {"write_auth_algorithm", &snmp::write_auth_algorithm},
    {"write_pri_algorithm", &snmp::write_pri_algorithm},
};

using SnmpText = char (snmp::*)[64];
struct TextField {
    const char *key;
    SnmpText field;
};
// Used only by the setter, through json_take_secret; the getter reads none of these members.
const TextField snmp_secrets[] = {
    {"write_community", &snmp::write_community},       {"read_community", &snmp::read_community},
    {"read_auth_password", &snmp::read_auth_password}, {"read_pri_password", &snmp::read_pri_password},
    {"write_auth_password", &snmp::write_auth_password}, {"write_pri_password", &snmp::write_pri_password},
};

// Finds the key by a linear search of snmp_ints; a key not in the table adds nothing. The port is
// not in the table, so the getter adds it directly.
void add_snmp_int(json_object *o, const snmp &rec, const char *key) {
    for (const auto &f : snmp_ints)
        if (!std::strcmp(f.key, key))
            json_add_int(o, key, rec.*f.field);
}
} // namespace

// Only these four fields are checked. smtpPort and captureInterval must be readable and
// non-negative, and a nonzero return from the read rejects the body. enableTls may be 0 to 2 and
// enableAttach 0 or 1.
int check_email_info(json_object *body) {
    int port = 0, capture = 0;
    if (on_cgi_get_int_from_json(body, "smtpPort", &port) != 0 || port < 0)
        return -1;
    if (!json_int_in(body, "enableTls", 0, 2) || !json_int_in(body, "enableAttach", 0, 1))
        return -1;
    if (on_cgi_get_int_from_json(body, "captureInterval", &capture) != 0 || capture < 0)
        return -1;
    return 0;
}

int on_get_email_info(const char *) {
    // The records start zeroed and the read results are ignored, so a read that fills nothing
    // replies with zeros and empty texts.
    email rec{};
    read_email(VODAVED_DB, &rec);
    port ports{};
    read_port(VODAVED_DB, &ports);
    json_ptr o(json_object_new_object());
    json_object *list = json_object_new_array();
    // The list is not yet owned by o, so it is released by hand here; json_object_put ignores
    // NULL.
    if (!o || !list) {
        json_object_put(list);
        return -1;
    }
    json_add_int(o.get(), "enable", rec.enable);
    json_object_object_add(o.get(), "userName", json_field_text(rec.userName));
    json_object_object_add(o.get(), "smtpServer", json_field_text(rec.smtpServer));
    json_add_int(o.get(), "smtpPort", rec.smtpPort);
    json_object_object_add(o.get(), "senderAddr", json_field_text(rec.senderAddr));
    json_object_object_add(o.get(), "senderName", json_field_text(rec.senderName));
    json_add_int(o.get(), "enableTls", rec.enableTls);
    json_add_int(o.get(), "enableAttach", rec.enableAttach);
    json_add_int(o.get(), "captureInterval", rec.captureInterval);
    json_add_int(o.get(), "enableHostName", ports.enableHostName);
    json_object_object_add(o.get(), "hostName", json_field_text(ports.hostName));
    // Adds one entry per receivers slot, including slots with empty texts.
    for (const auto &r : rec.receivers) {
        json_object *e = json_object_new_object();
        json_object_object_add(e, "receiverAddr", json_field_text(r.receiverAddr));
        json_object_object_add(e, "receiverName", json_field_text(r.receiverName));
        json_object_array_add(list, e);
    }
    json_object_object_add(o.get(), "receivers", list);
    return cgi_reply_json(o.get());
}

int on_set_email_info(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o || check_email_info(o.get()) != 0)
        return -1;
    json_object *b = o.get();
    // The mail record and the host name are stored together or not at all.
    store::transaction txn(VODAVED_DB);
    // A failed transaction start or a failed mail edit returns before the port edit and before the
    // commit.
    if (!txn.ok() || edit_email([&](email &rec) {
        rec.enable = json_int_or(b, "enable", 0);
        json_take_text(b, "userName", rec.userName);
        json_take_text(b, "smtpServer", rec.smtpServer);
        json_take_text(b, "senderName", rec.senderName);
        json_take_text(b, "senderAddr", rec.senderAddr);
        rec.smtpPort = json_int_or(b, "smtpPort", 0);
        rec.enableTls = json_int_or(b, "enableTls", 0);
        rec.enableAttach = json_int_or(b, "enableAttach", 0);
        rec.captureInterval = json_int_or(b, "captureInterval", 0);
        json_object *list = json_member(b, "receivers");
        // Visits all EMAIL_RECEIVERS slots, whatever the length of the body's array.
        for (size_t i = 0; i < EMAIL_RECEIVERS; ++i) {
            json_object *e = json_array_at(list, i);
            json_take_text(e, "receiverName", rec.receivers[i].receiverName);
            json_take_text(e, "receiverAddr", rec.receivers[i].receiverAddr);
        }
        json_take_secret(b, "password", rec.password);
        return true;
    }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    // The host-name edit and the commit run in the same transaction. A failure of either writes
    // the error reply, and the service is not applied.
    if (edit_port([&](port &rec) {
        rec.enableHostName = json_int_or(b, "enableHostName", 0);
        json_take_text(b, "hostName", rec.hostName);
        return true;
    }) != 0 || txn.commit() != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    network_apply_service("mail");
    network_send_log(LOG_MAIN_TYPE_OPERATION, LOG_SUB_NETWORK, LOG_PARAM_EMAIL);
    return network_reply_ok();
}

int on_test_email(const char *) {
    // The 32-byte buffer holds "testmail" padded with NULs, and the whole buffer is sent.
    char payload[TEST_MAIL_PAYLOAD] = "testmail";
    // On failure the error reply is written and the IPC is still stopped. On success the reply
    // comes from on_test_email_cb.
    if (!network_request(REQUEST_TEST_EMAIL, payload, sizeof payload))
        cgi_error_to_webserver(CGI_REPLY_TEXT);
    return cgi_stop_ipc();
}

int on_test_email_cb(int count, const void *data) {
    // count is the reply size divided by the 4-byte record size. A reply shorter than one word
    // writes nothing and leaves g_callback_done unset.
    if (count < 1)
        return -1;
    cgi_writeback_webserver(CGI_REPLY_TEXT, reply_word(data) == 0 ? "OK" : "ERROR");
    g_callback_done = 1;
    return 0;
}

int on_get_snmp_info(const char *) {
    snmp rec{};
    read_snmp(VODAVED_DB, &rec);
    port ports{};
    read_port(VODAVED_DB, &ports);
    json_ptr o(json_object_new_object());
    if (!o)
        return -1;
    json_object *b = o.get();
    add_snmp_int(b, rec, "v1_enable");
    add_snmp_int(b, rec, "v2c_enable");
    add_snmp_int(b, rec, "v3_enable");
    json_object_object_add(b, "read_security_name", json_field_text(rec.read_security_name));
    add_snmp_int(b, rec, "read_level_security");
    add_snmp_int(b, rec, "read_auth_algorithm");
    add_snmp_int(b, rec, "read_pri_algorithm");
    json_object_object_add(b, "write_security_name", json_field_text(rec.write_security_name));
    add_snmp_int(b, rec, "write_level_security");
    add_snmp_int(b, rec, "write_auth_algorithm");
    add_snmp_int(b, rec, "write_pri_algorithm");
    json_add_int(b, "port", rec.port);
    json_add_int(b, "sshPort", ports.sshPort);
    json_add_int(b, "httpPort", ports.httpPort);
    json_add_int(b, "rtspPort", ports.rtspPort);
    json_add_int(b, "httpsPort", ports.httpsPort);
    return cgi_reply_json(b);
}

int on_set_snmp_info(const char *body) {
    json_ptr o = json_parse_body(body);
    if (!o)
        return -1;
    json_object *b = o.get();
    // A body without "port" asks for port 0.
    int new_port = json_int_or(b, "port", 0);
    bool refused = false;
    const int stored = edit_snmp([&](snmp &rec) {
        // A changed port must be free; the stored one is not tested.
        if (new_port != rec.port && (is_poe_reserved_port(new_port) == 1 || is_port_use(new_port) != 0)) {
            refused = true;
            // Returning false aborts the edit, so nothing from the body is stored.
            return false;
        }
        for (const auto &f : snmp_ints)
            rec.*f.field = json_int_or(b, f.key, 0);
        json_take_text(b, "read_security_name", rec.read_security_name);
        json_take_text(b, "write_security_name", rec.write_security_name);
        for (const auto &f : snmp_secrets)
            json_take_secret(b, f.key, rec.*f.field);
        rec.port = new_port;
        return true;
    });
    // The refusal is tested first, whatever edit_snmp returned for the aborted edit.
    if (refused)
        return cgi_writeback_webserver(CGI_REPLY_TEXT, "POE_Port_Error");
    if (stored != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    // The SNMP service is applied only after the record has been stored.
    network_apply_service("snmp");
    return network_reply_ok();
}
