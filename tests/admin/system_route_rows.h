// Every row of the system module's route table, in table order, with a small
// request that its handler answers and the start of that answer. Shared by
// the registry check and the end-to-end run of every row.
#pragma once
#include "temp_root.h"

#include <string>
#include <vector>

// One route of the table: the path posted to, the body sent with it, the start of the output
// expected back, and an optional setup run before the request to place files that route's handler
// reads.
struct SystemRouteRow {
    const char *path;
    std::string body;  // posted as JSON
    // The end-to-end test compares only over this string's own length, so an empty reply, as for
    // "/1019", matches any output, and a header-only prefix matches whatever body follows.
    std::string reply; // what the output begins with
    // A plain function pointer, so each setup is a captureless lambda; null on the rows that need
    // no files.
    void (*setup)(const TempRoot &root) = nullptr;
};

// Built once on first call as function-local statics, so every caller shares one vector; the
// registry test requires exactly 63 entries, each path once, in the same order as the module's
// table.
inline const std::vector<SystemRouteRow> &system_route_rows() {
    // Prefixes shared by most rows: each expected reply starts with the header its handler writes,
    // plain text or JSON; md5 is posted as the new user's password in the "/6071" row.
    static const std::string text = "Content-type: text/plain\r\n\r\n", json = "Content-type: application/json\r\n\r\n",
                             md5 = "795f3202b17cb6bc3d4b771d8c6c9eaf";
    // Kept in table order, not numeric order: "/1014" follows "/6081" and "/1020" follows "/1023",
    // because the registry test checks that slots rise in this sequence.
    static const std::vector<SystemRouteRow> rows = {
        {"/1000", "{}", text + "{ \"type\": -1 }"},
        {"/1001", R"({"defaultLan":"en","list":[{"value":"en","name":"English","isDefault":true}]})", text + "OK"},
        {"/1002", "{}", json + "{status:\"CGI ERROR\"}"},
        {"/1003",
         R"({"language":"en-US","startTime":"2000-01-01T00:00:00","endTime":"2037-12-31T23:59:59","mainType":4,)"
         R"("subTypeArr":[10],"curPageNum":1,"ch":"0","na":1})",
         "Content-Type:application/octet-stream\r\nContent-Disposition: attachment; filename= Operation_log_"},
        {"/1004", "{}", text + "OK"},
        {"/1005", "{}", text + "OK"},
        {"/1006", "{}", text + "OK"},
        {"/1007", "{}", text + "CGI ERROR"}, // no export tool in this root
        {"/1008", "{}", text + "CGI ERROR"},
        {"/1009", "{}", json + "{ \"hostName\": \"\", \"deviceName\": \"\","},
        {"/1010", "{}", text + "OK"},
        {"/1011", "{}", text + "OK"},
        {"/1012", R"({"hostName":"nvr","deviceId":1})", text + "OK"},
        {"/1013", "{}", "Content-Type:application/octet-stream\r\nContent-Disposition: attachment; filename= config_1.db\r\n\r\nsaved",
         [](const TempRoot &root) {
             // The export row needs both the file and a marker holding its path; the handler then
             // sends the file's content, "saved", after download headers naming config_1.db.
             root.write("/tmp/config_1.db", "saved");
             root.write("/tmp/.export_down_file", "/tmp/config_1.db");
         }},
        {"/6070", "{}", json + "[ { \"id\": 0,"},
        {"/6071",
         R"({"name":"op","password":")" + md5 +
             R"(","type":1,"permission":-1,"remotePermission":0,"localliveview":"1111","remoteLiveView":1})",
         text + "id=1"},
        {"/6072", R"({"id":1,"type":2})", text + "OK"},
        {"/6073", R"({"id":1,"type":2})", text + "OK"},
        {"/6080", "{}", json + "{ \"displayMode\": 0,"},
        {"/6081",
         R"({"mainResolution":1,"audioOutputOn":1,"audioVolume":50,"hdmiAudioOn":0,"subResolution":2,)"
         R"("wizardEnable":0,"hostname":"nvr","deviceId":9,"displayMode":0,"subEnable":0})",
         text + "OK"},
        {"/1014", "{}", text + "OK"},
        {"/1015", "{}", json + "{ \"mainType\": ["},
        {"/1016", "{}", json + "{ \"logRetention\": 0, \"photoRetention\": 0 }"},
        {"/1017", R"({"logRetention":1,"photoRetention":0})", text + "OK"},
        {"/1018", "{}", "Location: ../../html/home.html\r\n\r\n"},
        {"/json", "{}", text + "ERROR PAGE."},
        {"/1019", "{}", ""}, // an upload target whose handler writes nothing
        {"/vb.htm", "{}", text + "PARAM ERROR"},
        {"/oem", "{}", text + "ERROR"},
        {"/dw.cgi", "{}", text + "NG download"},
        {"/ipc", "{}", text + "CGI ERROR"},
        {"/6074", "{}", json + "[ ]", [](const TempRoot &root) { root.write("/mnt/nand2/oem.db", ""); }},
        {"/1030", "{}", json + "{ \"enable\": 0,"},
        {"/1031", "{}", text + "OK"},
        {"/1021", "{}", text + "N/A"},
        {"/1023", "{}", text + "OK"},
        {"/1020", "{}", json + "{ \"hostName\": \"\", \"deviceName\": \"\","},
        {"/1022", "{}", text + "NO"},
        {"/6075", "{}", text + "0"},
        {"/6076", "{}", text + "OK"},
        {"/6077", "{}", text + "OK"},
        {"/1032", "{}", json + "{ \"enable\": 0, \"wday\": 0,"},
        {"/1033", "{}", text + "OK"},
        {"/6082", "{}", text + "Error"},
        {"/6084", "{}", text + "OK"},
        {"/6083", "{}", json + "{ \"chnid\": 0, \"status\": 0 }"},
        {"/6085", "{}", json + "{\"res\":0}"},
        {"/6086", "{}", json + "{\"res\":0}"},
        {"/6087", "{}", json + "{ \"state\": 0, \"fileSize\": 0,"},
        {"/6088", "{}", json + "{\"res\":0}"},
        {"/6089", "{}", json + "{ \"check\": [ { \"state\": 0,"},
        {"/1034", "{}", json + "{\"res\":0}"},
        {"/6300", "{}", json + "{ \"filterEnable\": 0,"},
        {"/6301", "{}", text + "OK"},
        {"/6310", "{}", text + "OK/%2Ftmp%2Fdiagnosis-"},
        {"/6311", "/tmp/diag.tar.gz",
         "Content-Type:application/octet-stream\r\nContent-Disposition: attachment; filename= diag.tar.gz\r\n\r\npacked",
         [](const TempRoot &root) {
             // As with the export row, a marker names the archive; the body posted is that same
             // path, and the reply streams "packed" under the archive's base name.
             root.write("/tmp/diag.tar.gz", "packed");
             root.write("/var/run/webcgi/diagnosis", "/tmp/diag.tar.gz");
         }},
        {"/6320", "{}", json + "{ \"audioFileList\": [ ],"},
        {"/6321", "{}", text + "CGI ERROR"},
        {"/6322", "{}", json + "{status:\"CGI ERROR\"}"},
        {"/6323", "{}", json + "{status:\"CGI ERROR\"}"},
        {"/6324", "{}", json + "{status:\"CGI ERROR\"}"},
        {"/6325", "{}", json + "{ \"status\": 0 }"},
        {"/1024", "{}", text + "OK"},
    };
    // A reference to the static vector, valid for the rest of the program.
    return rows;
}
