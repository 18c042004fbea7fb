// The routes that read a channel, id, index or count from their body, each
// with the key members it reads and a body it acts on (every key at 1 unless
// the body gives another integer); the key-type test and the stored-text
// test walk them. A key inside the body is named by its path: "alarm.id" is
// the member "id" of the object "alarm", "list.0.id" that of the list's
// first element (the list given in the body), "port.0" the list's first
// element itself (a list of numbers). The source check of the key
// reads (key_reads_test) finds every route whose handler reaches the key
// reader in these rows or in kNumberRoutes.
#pragma once
#include <json-c/json.h>

#include <sstream>
#include <string>

namespace key_routes {

// One row of the route tables, initialised by position: rows giving only path and keys get the
// body {} and no setup, which is why /2049 spells out "{}" to reach its setup fields. When a setup
// request is present, it is sent before the route is tried and must store something.
struct KeyRoute {
    const char *path;
    // Each key is a dotted path into the body, optionally ending in one marker: * a key that may
    // hold any integer, # a count, ! a channel inside an entry; key_name strips the marker before
    // the path is walked.
    const char *keys;     // separated by blanks
    // Must parse as a JSON object, since body_with hands the parse result straight to key_parent;
    // an integer it already gives for a listed key is kept.
    const char *rest = "{}"; // the other members of the body
    const char *setup_path = nullptr, *setup_body = nullptr; // a request that makes the row it edits
};

// Strips at most one trailing marker: "cnt#" gives "cnt", "oIPCAddr.0.channelId*" gives
// "oIPCAddr.0.channelId", and "chnid" stays. k must be non-empty because back() is read first;
// tokens taken with >> always are.
inline std::string key_name(const std::string &k) {
    return k.back() == '*' || k.back() == '#' || k.back() == '!' ? k.substr(0, k.size() - 1) : k;
}

// A key path that names an element of a list of numbers ("port.0").
inline bool names_element(const std::string &path) {
    // True only when a dot exists and one or more characters follow the last dot, all of them
    // digits: "port.0" and "dialog.whiteInfo.0.0" name elements, while "list.0.id", "port" and
    // "port." do not.
    const size_t dot = path.rfind('.');
    return dot != std::string::npos && dot + 1 < path.size() &&
           path.find_first_not_of("0123456789", dot + 1) == std::string::npos;
}

// The object or list holding the member or element a key path names
// (borrowed), its member name or index in `leaf`; objects on the way are
// made, list elements must be given.
inline json_object *key_parent(json_object *o, const std::string &path, std::string &leaf) {
    // Walks every dotted part but the last; from marks where the next part starts, and the walk
    // ends early once o is null. For "dialog.whiteInfo.0.0" over /6112's body it steps into
    // dialog, then whiteInfo, then that list's element 0, [3, 1, 9], and returns that list with
    // leaf "0".
    size_t from = 0;
    for (size_t dot; o && (dot = path.find('.', from)) != std::string::npos; from = dot + 1) {
        const std::string part = path.substr(from, dot - from);
        json_object *next = nullptr;
        if (json_object_is_type(o, json_type_array)) {
            // Inside a list the part is an index: std::stoul throws on a part with no leading
            // digits, and an index past the end gives null, which ends the walk so the call
            // returns null.
            next = json_object_array_get_idx(o, size_t(std::stoul(part)));
        } else if (!json_object_object_get_ex(o, part.c_str(), &next) || !next) {
            next = json_object_new_object();
            json_object_object_add(o, part.c_str(), next);
        }
        o = next;
    }
    leaf = path.substr(from);
    // A walk that ended on a scalar or on null returns null, and body_with then skips that key.
    return o && (json_object_is_type(o, json_type_object) || json_object_is_type(o, json_type_array)) ? o : nullptr;
}

// The member or element `leaf` of a parent key_parent gave (borrowed), or null.
inline json_object *key_get(json_object *parent, const std::string &leaf) {
    // Indexes a list with the same stoul reading as key_parent; for an object get_ex leaves v null
    // when the member is missing. The result is borrowed from parent and must not be released.
    json_object *v = nullptr;
    if (json_object_is_type(parent, json_type_array))
        return json_object_array_get_idx(parent, size_t(std::stoul(leaf)));
    json_object_object_get_ex(parent, leaf.c_str(), &v);
    return v;
}

// Sets the member or element `leaf` (taking `value`).
inline void key_set(json_object *parent, const std::string &leaf, json_object *value) {
    // In both branches the parent takes over the reference to value and releases whatever it
    // replaces; json-c's put_idx also grows a list with nulls when the index lies past its end. A
    // null value stores JSON null.
    if (json_object_is_type(parent, json_type_array))
        json_object_array_put_idx(parent, size_t(std::stoul(leaf)), value);
    else
        json_object_object_add(parent, leaf.c_str(), value);
}

// The body with `key` set to `value` (JSON); an empty key: the body the route acts on.
inline std::string body_with(const KeyRoute &r, const std::string &key, const char *value) {
    // Builds the body in two passes. First every listed key that is not already a JSON integer
    // becomes 1, so /2013 keeps its chnid 63 while /2036, whose rest lacks channel, gets channel
    // 1. Then the optional key is overwritten with the parsed value, so body_with on /2013 with
    // chnid and "-1" sends chnid -1 with the other members unchanged.
    json_object *o = json_tokener_parse(r.rest);
    std::istringstream keys(r.keys);
    std::string leaf;
    for (std::string k; keys >> k;) {
        json_object *parent = key_parent(o, key_name(k), leaf);
        // key_get gives null for a missing member, which is not an int, so absent keys are added;
        // a double, a text or a list under a listed key is replaced by 1 as well.
        if (parent && !json_object_is_type(key_get(parent, leaf), json_type_int))
            key_set(parent, leaf, json_object_new_int(1));
    }
    // json_tokener_parse returns a null pointer both for the text null and for text that does not
    // parse, and key_set then stores JSON null.
    if (!key.empty())
        if (json_object *parent = key_parent(o, key, leaf))
            key_set(parent, leaf, json_tokener_parse(value));
    // The text json-c returns belongs to o and is freed with it, so it is copied into text before
    // json_object_put releases the body.
    std::string text = json_object_to_json_string_ext(o, JSON_C_TO_STRING_PLAIN);
    json_object_put(o);
    return text;
}

// A row whose rest already holds an integer for its key acts on that value: /2003 edits id 10 and
// /2013 uses chnid 63. /2032 pairs a count with a channel inside the first oIPCAddr element, and
// /2049 edits a row that its setup through /2048 stores first.
inline const KeyRoute kCamera[] = {
    {"/2000", "chnid"},
    {"/2003", "id", R"({"id": 10, "name": "Edited", "enable": 1, "camProtocol": 2, "ipAddr": "10.0.0.9", "managePort": 9000, "transmitProtocol": 3, "syncTime": 257, "mac_addr": "cc:dd", "poechannel": 4, "physicalport": 2, "otherPoe": 1})"},
    {"/2004", "id", R"({"id": 1, "camProtocol": 7, "name": "N", "enable": 1, "transmitProtocol": 0})"},
    {"/2005", "chnid"},
    {"/2009", "chnid"},
    {"/2010", "id", R"({"id": 4, "mainFramerate": 25, "mainBitrate": 4096, "subEnable": 1, "audioEnable": 0, "mainResWidth": 1920, "mainResHeight": 1080})"},
    {"/2013", "chnid", R"({"time": "2024-12-31 23:59:59", "chnid": 63, "streamType": 2})"},
    {"/2017", "id", R"({"id": 7, "userName": "root", "password": "pw7"})"},
    {"/2019", "id"},
    {"/2021", "id"},
    {"/2022", "id", R"({"type": 0, "brightness": 40})"},
    {"/2023", "id"},
    {"/2024", "id"},
    {"/2025", "id"},
    {"/2031", "id"},
    {"/2032", "cnt# oIPCAddr.0.channelId*", R"({"cnt": 1, "oIPCAddr": [{"macAddr": "aa:bb", "newIpcAddr": "10.0.0.7", "port": 80}]})"},
    {"/2035", "channel", R"({"channel": 3})"},
    {"/2036", "channel", R"({"start": 0, "end": 0, "schedule_motion": [[["01:00","02:00",1]]]})"},
    {"/2037", "id"},
    {"/2038", "id"},
    {"/2039", "id"},
    {"/2040", "cnt#", R"({"enable": 1, "cnt": 1, "chnid": [2], "area": [{"enable": 1, "right": 10}]})"},
    {"/2041", "id"},
    {"/2043", "id"},
    {"/2045", "id"},
    {"/2047", "cnt#", R"({"chnid": [1], "type": 0})"},
    {"/2048", "channel", R"({"exposure": [{"exposureTime": 5, "gainLevel": 2}]})"},
    {"/2049", "channel", "{}", "/2048", R"({"channel": 1, "exposure": [{"exposureTime": 5, "gainLevel": 2}]})"},
    {"/2050", "area_id"},
    {"/2051", "chnid"},
    {"/2052", "chnid copyCnt#", R"({"enable": 1, "sensitivity": 3, "copyChn": [2]})"},
    {"/2053", "chnid"},
    {"/2054", "chnid"},
    {"/2055", "chnid", R"({"enable": 1})"},
    {"/2056", "chnid"},
    {"/2057", "chnid"},
    {"/2058", "chnid"},
    {"/2059", "chnid", R"({"enable": 1, "watermark": "W"})"},
    {"/2060", "chnid"},
    {"/2061", "chnid"},
    {"/2062", "chnid"},
    {"/2063", "chnid"},
    {"/2064", "chnid", R"({"audioEnable": 1})"},
    {"/2065", "chnid"},
    {"/2068", "chnid"},
    {"/2069", "groupid"},
    {"/2070", "groupid", R"({"triAlarms": 3, "interval": 9})"},
    {"/2071", "groupid"},
    {"/2072", "groupid"},
    {"/2073", "id"},
    {"/2074", "id"},
    {"/2077", "chnId"},
    {"/3000", "chnid"},
    {"/3001", "id", R"({"id":2,"brightness":100,"contrast":100,"saturation":100})"},
    {"/3304", "id", R"({"id":3,"enable":1,"ipAddr":"10.0.0.3","managePort":81,"password":"new"})"},
};

// Many of these keys may hold any integer, and they are compared with refusal(), the body with the
// row's first key lacking * or # set to -1. For /5002 that is chn at -1; /4000 has no such key, so
// its starred keys are compared with [], a body the route cannot read.
inline const KeyRoute kPlaybackPtz[] = {
    {"/4000", "channelId* sid*", R"({"streamType": 0, "time": "2024-05-01 10:00:00", "endTime": "2024-05-01 11:00:00"})"},
    {"/4001", "channelId* sid*", R"({"channelId":2,"sid":17,"startTime":"2024-05-01 10:00:00","endTime":"2024-05-01 11:00:00","playTime":"2024-05-01 10:10:00"})"},
    {"/4003", "num#", R"({"num": 1, "sid": [7]})"},
    {"/4004", "num#", R"({"num": 1, "sid": [7]})"},
    {"/4005", "sid*"},
    {"/4006", "num#", R"({"num": 1, "sid": [7]})"},
    {"/4007", "num#", R"({"chind": 0, "num": 2, "sessionId": [4, 5], "speed": [2, 4]})"},
    {"/4008", "num#", R"({"chind": [2], "num": 1, "speed": 2})"},
    {"/4009", "num#", R"({"jumpTime": "2024-05-01 10:10:00", "num": 1, "sid": [7], "chnid": [2]})"},
    {"/4010", "id", R"({"id": 2, "streamType": 0, "streamFrom": 0})"},
    {"/4011", "id", R"({"id":2,"streamType":0,"streamFrom":0})"},
    {"/4013", "id", R"({"id": 2, "startTime": "2024-05-01T10:00:00Z", "endTime": "2024-05-01T11:00:00Z"})"},
    {"/4022", "num#", R"({"num": 1, "sid": [7], "speed": 2})"},
    {"/4023", "sid*"},
    {"/4025", "ch* sid*"},
    {"/4026", "ch* sid*"},
    {"/5000", "channelId streamId*", R"({"channelId": 1, "action": 3, "panSpeed": 4})"},
    {"/5001", "channelId presetId streamId*", R"({"channelId": 0, "action": 22, "presetId": 2, "name": "N", "fisheyeType": 1, "streamId": 0, "panSpeed": 0, "tiltSpeed": 0, "zoomSpeed": 0, "focusSpeed": 0})"},
    {"/5002", "streamId* tourid* chn"},
    {"/5003", "streamId* tourid* chn"},
    {"/5004", "tourid* chn"},
    {"/5005", "streamId* chn", R"({"fisheyeType": 1})"},
    {"/5006", "channelId", R"({"presetId": 2})"},
    {"/5007", "camId", R"({"Zoom": 1, "ZoomSpeed": 3})"},
    {"/5008", "chn", R"({"Speed": 3})"},
    {"/5009", "chnid"},
    {"/5010", "chnid"},
    {"/5011", "chnId"},
    {"/5012", "chnId"},
};

// /6062 and /6064 read id inside the alarm object and /6063 its camId, and rest supplies that
// object. /6019 holds only starred keys and a count, so its refusal body is []. /6072 edits a row
// that its setup request through /6071 creates.
inline const KeyRoute kEventsA[] = {
    {"/6002", "camId"},
    {"/6001", "camId", R"({"camName": "Door", "dateFormat": 1, "alpha": 3, "showName": 1, "showDate": 1, "showWeek": 0,)"
                      R"( "timeFormat": 0, "datePosX": 0.5, "datePosY": 0.5, "namePosX": 0.1, "namePosY": 0.1})"},
    {"/6012", "camId", R"({"enable": 1, "sensitivity": 4, "triChannels": "1", "triAlarms": 1, "interval": 5,)"
                      R"( "motionTable": "ff", "enableMS": 0})"},
    {"/6010", "chnid"},
    {"/6013", "camId"},
    {"/6019", "area.0.area_id* num* mosaicNum* cnt#", R"({"chnid": [2], "cnt": 1, "area": [{"enable": 1, "area_width": 10, "area_height": 10}]})"},
    {"/6016", "camId", R"({"camId": 4, "enable": 2, "triAlarms": 9, "interval": 0})"},
    {"/6017", "camId", R"({"camId": 3, "enable": 1, "schedule": []})"},
    {"/6021", "alarmId"},
    {"/6022", "alarmId copyCnt#", R"({"alarmId":1,"name":"siren","enable":1,"type":1,"durationTime":30,"copyCnt":1,"copyChn":[2]})"},
    {"/6023", "id"},
    {"/6024", "chnid"},
    {"/6025", "chnid", R"({"chnid": 4, "alarmCnt": 1, "dialog": [{"alarmId": 0, "interval": 5}], "alarm": [{"alarmEnable": 1, "alarmType": 1, "alarmName": "door"}]})"},
    {"/6026", "alarmId"},
    {"/6027", "alarmId copyCnt#", R"({"alarmType": 1, "name": "in", "copyChn": [2]})"},
    {"/6028", "chnid"},
    {"/6029", "chnid", R"({"chnid": 2, "alarmCnt": 3, "alarm": [{}, {}, {"alarmName": "third"}]})"},
    {"/6031", "id", R"({"id":0,"enable":1,"type":0})"},
    {"/6033", "alarmId chnid"},
    {"/6041", "cnt*", R"({"cnt":1,"chnid":[63],"recordplanmode":2})"},
    {"/6045", "cnt#", R"({"chnid": [2], "camAnr": 0, "prevRecordOn": 1, "prevRecordDuration": 5, "postRecordOn": 1, "postRecordDuration": 5, "audioEnable": 0, "recordStreamType": 0})"},
    {"/6050", "chnid"},
    {"/6052", "camId"},
    {"/6053", "camId"},
    {"/6054", "camId", R"({"pan_speed": 3, "tilt_speed": 3, "zoom_speed": 3, "foucs_speed": 3})"},
    {"/6062", "alarm.id", R"({"alarm": {"name": "in", "enable": 1, "type": 1, "triChannels": "1", "triAlarms": 1, "interval": 5},)"
                          R"( "schedule": [[["01:00", "02:00"]]]})"},
    {"/6063", "alarm.camId", R"({"alarm": {"name": "door", "type": 1, "enable": 1}})"},
    {"/6064", "alarm.id", R"({"alarm": {"name": "in", "enable": 1, "type": 1, "triChannels": "1", "triAlarms": 1, "interval": 5}})"},
    {"/6051", "cnt#", R"({"chnid": [2], "connectType": 1, "baudRate": 9600, "dataBits": 8, "stopBits": 1, "parityType": 2, "protocol": 13, "address": 7})"},
    {"/6055", "chn tourid rowsize#", R"({"path": [{"preset": 1, "time": 5, "speed": 3}]})"},
    {"/6056", "chn streamId* tourid rowsize#", R"({"path": [{"preset": 1, "time": 5, "speed": 3}]})"},
    {"/6057", "streamId* tourid chn"},
    {"/6072", "id", R"({"id": 0, "type": 2})", "/6071",
     R"({"name": "op", "password": "795f3202b17cb6bc3d4b771d8c6c9eaf", "type": 1, "permission": -1,)"
     R"( "remotePermission": 0, "remoteLiveView": 1})"},
    {"/6073", "id", R"({"id":1,"type":2})"},
    {"/6083", "chnid"},
    {"/6091", "camId", R"({"camId": 2, "enable": 1, "type": 1, "triActions": 3, "triChannels": "0110"})"},
    {"/6093", "camId", R"({"camId": 2, "enable": 1, "type": 0, "volume": 40, "duration": 5, "onEvent": 1, "offEvent": 0, "ongoingEvent": 1, "triActions": 1, "triChannels": "1"})"},
    {"/6094", "chnid"},
    {"/6095", "chnid copyCnt#", R"({"enable": 1, "copyChn": [2]})"},
    {"/6096", "chnid"},
    {"/6097", "chnid"},
    {"/6098", "id"},
};

// Holds both forms of a channel inside an entry: /6112 marks an element of the nested whiteInfo
// list and a member of the first ptzParams object, and /6117 a member of the first whiteInfo
// object. Only the first of these is an element for names_element, so a text of digits there is
// refused too. /6163 edits a row created through /6160.
inline const KeyRoute kEventsB[] = {
    {"/6112", "chnid dialog.whiteInfo.0.0! dialog.ptzParams.0.acto_ptz_channel!",
     R"({"copyCnt": 0, "dialog": {"chnid": 1, "whiteInfo": [[3, 1, 9]],)"
     R"( "ptzParams": [{"acto_ptz_channel": 2, "acto_ptz_type": 2, "acto_ptz_patrol": 1}]}})"},
    {"/6113", "camId"},
    {"/6114", "camId"},
    {"/6115", "id", R"({"id": 4})"},
    {"/6116", "id", R"({"id": 63})"},
    {"/6117", "chnid whiteInfo.0.chnid!", R"({"whiteInfo": [{"chnid": 3, "mode": 1, "time": 9}]})"},
    {"/6118", "camId"},
    {"/6119", "camId"},
    {"/6121", "cnt#", R"({"chnid": [2], "enable": 1, "interval": 5})"},
    {"/6122", "cnt#", R"({"chnid": [2], "enable": 1, "interval": 5})"},
    {"/6123", "cnt#", R"({"cnt": 4, "chnid": [1, 2, 70], "triAlarms": 5})"},
    {"/6125", "cnt#", R"({"chnid": [2], "enable": 1, "interval": 5})"},
    {"/6126", "cnt#", R"({"chnid": [2], "enable": 1, "interval": 5})"},
    {"/6127", "camId cnt#", R"({"camId": 2, "type": 1, "triAlarms": 9, "triChannels": "1111", "cnt": 1, "chnid": [1]})"},
    {"/6130", "id"},
    {"/6131", "chnid"},
    {"/6132", "channel"},
    {"/6133", "chnid"},
    {"/6134", "channel"},
    {"/6135", "chnid"},
    {"/6136", "channel"},
    {"/6137", "chnid"},
    {"/6138", "channel"},
    {"/6139", "chnid"},
    {"/6140", "channel"},
    {"/6141", "chnid"},
    {"/6142", "channel"},
    {"/6143", "chnid"},
    {"/6144", "channel"},
    {"/6145", "chnid"},
    {"/6146", "channel"},
    {"/6147", "chnid"},
    {"/6148", "chnid event"},
    {"/6149", "chnid event"},
    {"/6150", "channel event"},
    {"/6151", "channel type"},
    {"/6152", "camId", R"({"camId": 3, "schedule": [[["04:00", "05:00"]]]})"},
    {"/6154", "channel line*"},
    {"/6157", "channel"},
    {"/6159", "camId", R"({"chnid": [2]})"},
    {"/6160", "acto_ptz_channel* chn_id"},
    {"/6161", "chn_id"},
    {"/6162", "acto_ptz_channel chn_id"},
    {"/6163", "chn_id old_chn_id*", R"({"type": 2, "chn_id": 4, "acto_ptz_channel": 4, "acto_ptz_type": 1, "acto_ptz_preset": 2, "old_chn_id": 4})",
     "/6160", R"({"type": 2, "chn_id": 4, "acto_ptz_channel": 4, "acto_ptz_type": 1, "acto_ptz_preset": 2})"},
    {"/6164", "chn_id", R"({"type": 2, "chn_id": 6, "ptzChannel": [4, -1, 77]})"},
    {"/6165", "camId cnt#", R"({"chnid": [2]})"},
    {"/6167", "camId cnt#", R"({"chnid": [2]})"},
    {"/6170", "camId"},
    {"/6171", "chnid"},
    {"/6172", "channel"},
    {"/6173", "area_id", R"({"chan_id": 63, "area_id": 24})"},
    {"/6175", "cnt#", R"({"cnt": 1, "chnid": [2], "schedule": [[["01:00", "02:00"]]]})"},
    {"/6178", "snapshotCnt# stopCnt#", R"({"snapshotChnId": [2], "stopChnId": [3]})"},
    {"/6177", "cnt#", R"({"resolution": 2, "interval": 30, "interval_unit": 1, "expiration_date": 7, "cnt": 3, "chnid": [4, 9, 70]})"},
    {"/6179", "chnid"},
    {"/6180", "chnid"},
    {"/6181", "chnid"},
    {"/6182", "chnid"},
    {"/6183", "cnt#", R"({"cnt": 2, "plate": ["A1", "B%202"]})"},
    {"/6184", "cnt#", R"({"cnt": 3, "plate": [["black", "A1"], ["white", "B%202"], ["visitor", "C3"]]})"},
    {"/6185", "cnt#"},
    {"/6186", "chnid"},
    {"/6189", "chnid"},
    {"/6190", "chnid"},
    {"/6191", "chnid"},
    {"/6192", "chnid"},
    {"/6193", "chnid"},
    {"/6194", "channel"},
    {"/6195", "chnid"},
    {"/6198", "chnid maskid*"},
    {"/6324", "id", R"({"id":3,"name":"Chime"})"},
    {"/6325", "id"},
    {"/6997", "id", R"({"id": 5})"},
    {"/6996", "ch", R"({"enable_text": 1, "text_name": "T", "textpos": 0, "enable_date": 1, "datepos": 1, "dateformat": 0, "fontSize": 2})"},
};

// The storage pages name disks by their slot ("port"), the record and
// network pages channels and counts.
inline const KeyRoute kStorage[] = {
    {"/6043", "records.0.id", R"({"records": [{"id": 2, "mode": 1}]})"},
    {"/6101", "portId group*", R"({"portId": 2, "property": 1})"},
    {"/6104", "id sata_cnt# sata_port*", R"({"id": 10, "enable": 1, "level": 1, "sata_cnt": 2, "sata_port": 3})"},
    {"/6106", "port*", R"({"hotflag": 1})"},
    {"/6107", "diskport* raidport*"},
    {"/6200", "num#", R"({"num": 1, "port": [9]})"},
    {"/6201", "num#", R"({"num": 1, "port": [9], "address": ["a"], "directory": ["/d"]})"},
    {"/6202", "port*", R"({"serverAddr": "10.0.0.5"})"},
    {"/6203", "port", R"({"port": 9, "type": 1, "address": "a", "directory": "/d"})"},
    {"/6206", "num# port.0!", R"({"num": 1, "port": [3]})"},
    {"/6207", "port*", R"({"hddType": 0})"},
    {"/6209", "quota_array.0.channel", R"({"enable": 1, "quota_array": [{"video_quota": 5, "picture_quota": 5}]})"},
    {"/6221", "port*", R"({"stopBackup": 0, "enable": 1, "device": 1, "backupTime": "01:00", "channel": "1"})"},
    {"/6224", "port", R"({"port": 2})"},
    {"/7051", "channel_num#", R"({"enableSsh": 0, "sshPort": 22, "httpPort": 80, "rtspPort": 554, "servicePort": 6036,)"
                              R"( "enableMsg": 0, "channel_num": 2, "pushTypeArr": [3, 4]})"},
};

} // namespace key_routes
