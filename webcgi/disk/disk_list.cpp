// The disk list, a disk's property and group, formatting: "/6100" ... "/6103".
#include "disk_module.h"

#include "cgi_ipc.h"
#include "cgi_reply.h"
#include "json_ptr.h"
#include "json_stream.h"
#include "kxfs.h"
#include "kxstd.h"
#include "store_records.h"
#include "vodaved.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace {
// Set by the format reply's builder before g_callback_done, read after the wait.
std::atomic<int> g_format_ok{0};

bool is_network(int hdd_type) { return hdd_type == HDD_TYPE_NFS || hdd_type == HDD_TYPE_SMB; }

// The stored share texts replace the slot's, at their full field widths.
void copy_share_texts(disk_info &slot, const disk &row) {
    // Whole fields are copied, terminators included, so a slot's texts match the stored row byte
    // for byte.
    memcpy(slot.vendor, row.vendor, sizeof slot.vendor);
    memcpy(slot.address, row.address, sizeof slot.address);
    memcpy(slot.directory, row.directory, sizeof slot.directory);
    memcpy(slot.userName, row.userName, sizeof slot.userName);
    memcpy(slot.password, row.password, sizeof slot.password);
}

// Bit n for each of the first member-count member ports n that are not 0.
int64_t raid_member_mask(const disk_info &d) {
    // The member count is clamped to 0..16, so -3 gives 0 and 20 gives 16.
    const int n = std::clamp<int>(d.raid_count, 0, RAID_MEMBERS);
    uint64_t mask = 0;
    for (int i = 0; i < n; ++i)
        if (d.raid_ports[i] > 0 && d.raid_ports[i] < 63)
            mask |= uint64_t(1) << d.raid_ports[i];
    return int64_t(mask);
}

void disk_object(json_stream &out, const disk_info &d) {
    out.object().num("portId", d.port).field("vendorName", d.vendor).field("address", d.address);
    // Sizes are shifted from bytes to MiB, so 2 TiB (2^41) is sent as 2097152.
    out.field("directory", d.directory).num("totalSize", int32_t(d.totalSize >> 20));
    out.num("usedSize", int32_t(d.usedSize >> 20)).num("freeSize", int32_t(d.freeSize >> 20));
    out.num("hddType", d.hddType).num("state", d.state).num("group", d.group).num("property", d.property);
    // raid_id repeats the port, and raid_task below repeats raid_progress.
    out.num("bUsable", d.usable).num("raid_id", d.port).num("raid_level", d.raid_level);
    out.num("raid_state", d.raid_state).num("raid_progress", d.raid_progress).num("raid_sata_cnt", d.raid_count);
    out.num("raid_task", d.raid_progress);
    char user[128];
    const std::string_view name = field_text(d.userName);
    // The user name is URL-encoded into 128 bytes before it goes out.
    get_url_encode(name.data(), int(name.size()), user, sizeof user);
    out.text("userName", user).text("password", ""); // the list never carries a stored password
    out.num("raid_sata_port", raid_member_mask(d)).end();
}

} // namespace

int on_get_disk_info(const char *) {
    storage_request(REQUEST_GET_DISK_INFO, nullptr, 0, CGI_REPLY_JSON);
    return 0;
}

int on_get_storage_info_cb(int count, const void *data) {
    // A count of 0 passes, and the list is then built only from the store's rows.
    if (count < 0 || !data)
        return -1;
    std::vector<disk_info> slots(DISK_ROWS);
    bool filled[DISK_ROWS] = {};
    const auto *bytes = static_cast<const unsigned char *>(data);
    for (int i = 0; i < count; ++i) {
        disk_info d;
        memcpy(&d, bytes + size_t(i) * sizeof d, sizeof d);
        // Records outside 1..DISK_ROWS are dropped. When two records share a port, the later one
        // wins its slot.
        if (d.port < 1 || d.port > DISK_ROWS)
            continue;
        slots[size_t(d.port - 1)] = d;
        filled[d.port - 1] = true;
    }

    std::vector<disk> rows(DISK_ROWS);
    int stored = 0;
    read_disks(VODAVED_DB, rows.data(), &stored);
    // Only enabled rows with a port in range are merged, and `stored` bounds the scan.
    for (int i = 0; i < stored; ++i) {
        const disk &row = rows[size_t(i)];
        if (row.enable != 1 || row.port < 1 || row.port > DISK_ROWS)
            continue;
        disk_info &slot = slots[size_t(row.port - 1)];
        // A stored disk the service did not report gets a placeholder slot with state 2. A network
        // disk that was reported keeps its live figures but takes its share texts from the store.
        if (!filled[row.port - 1]) {
            slot = disk_info{};
            slot.port = row.port;
            slot.hddType = row.type;
            slot.property = row.property;
            slot.group = row.group;
            slot.state = 2; // stored, not reported
            copy_share_texts(slot, row);
            filled[row.port - 1] = true;
        } else if (is_network(slot.hddType)) {
            copy_share_texts(slot, row);
        }
    }

    bool any = false;
    for (int p = 0; p < DISK_ROWS; ++p)
        any = any || filled[p];
    json_stream reply;
    // "NO" means no slot was filled, neither by the service nor by the store.
    reply.object().text("resultString", any ? "OK" : "NO");
    reply.num("esataType", get_param_int(VODAVED_DB, "esata_type", 0)).array("HDD");
    // Disks go out in ascending port order, one object per filled slot.
    for (int p = 0; p < DISK_ROWS; ++p)
        if (filled[p])
            disk_object(reply, slots[size_t(p)]);
    // end() closes the "HDD" array, so maxDiskNum lands in the outer object.
    reply.end().num("maxDiskNum", DISK_ROWS);
    reply.finish();
    g_callback_done = 1;
    return 0;
}

int check_disk_info(json_object *json) {
    // Ports are 1..36 as the list shows them; port 0 holds no disk.
    if (!json || !json_int_in(json, "portId", 1, DISK_ROWS) || !json_int_in(json, "property", 0, 1))
        return -1;
    return 0;
}

int on_set_disk_info(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json || check_disk_info(json.get()) != 0)
        return -1;
    disk_property_change change{};
    change.port = json_key_or(json.get(), "portId", 0);
    change.property = json_int_or(json.get(), "property", 0);
    change.group = json_key_or(json.get(), "group", 0);
    // A group that json_key_or reports as kNoKey ends the request before the store row is touched.
    if (change.group == kNoKey)
        return -1;
    change.private_flag = json_int_or(json.get(), "private", 0);
    // The store row changes first. If that fails, the text error is answered, and there is no
    // notice, no log and no "OK".
    if (edit_disk(VODAVED_DB, change.port, [&](disk &row) {
        row.property = change.property;
        row.group = change.group;
    }) != 0)
        return cgi_error_to_webserver(CGI_REPLY_TEXT);
    // private_flag reaches only the core service; the store row keeps just property and group.
    storage_notify(REQUEST_SET_DISK_PROPERTY, &change, sizeof change);
    storage_send_log(LOG_SUB_DISK_PROPERTY, LOG_PARAM_DISK_PROPERTY, change.port);
    cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
    return 0;
}

int on_format_disk(const char *body) {
    int32_t port = 0;
    // Unlike a property change, port 0 is accepted here.
    if (!storage_body_number(body, &port) || port < 0 || port > DISK_ROWS)
        return -1;
    // Clearing the flag before the wait keeps an earlier format's success from being logged for
    // this one.
    g_format_ok.store(0);
    storage_request(REQUEST_FORMAT_DISK, &port, sizeof port, CGI_REPLY_JSON);

    disk_format_log_detail detail{};
    detail.port = port;
    // The log records success only when the builder saw result 0. No reply, or any other result,
    // is logged as -1.
    detail.result = g_format_ok.load() == 1 ? 1 : -1;
    storage_send_log(LOG_SUB_DISK_FORMAT, LOG_PARAM_DISK, port, LOG_DETAIL_DISK, &detail, sizeof detail);
    return 0;
}

int on_format_disk_cb(int count, const void *data) {
    if (count < 1 || !data)
        return -1;
    int32_t result;
    memcpy(&result, data, sizeof result);
    const char *text = nullptr;
    // A result outside these cases (for example -2) writes no text, yet the flag below still keeps
    // storage_request from writing its error reply.
    switch (result) {
    case 0:
        g_format_ok.store(1);
        text = "OK";
        break;
    case 1:
        text = "USING";
        break;
    case -1:
        text = "ERROR FORMAT";
        break;
    case -3:
        text = "NAS LOW CAP";
        break;
    }
    if (text)
        cgi_writeback_webserver(CGI_REPLY_TEXT, text);
    g_callback_done = 1;
    return 0;
}

int on_get_format_progress(const char *body) {
    int value = 0;
    // Only the range 0..16 is checked; the service is not asked, and any value in range gets "OK".
    if (!storage_body_number(body, &value) || value < 0 || value > 16)
        return -1;
    cgi_writeback_webserver(CGI_REPLY_TEXT, "OK");
    return 0;
}
