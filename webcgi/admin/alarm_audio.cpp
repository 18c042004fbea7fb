// The alarm sounds the core service keeps (ids 0..9): list, upload, add
// under a display name, rename, delete and play. Display names travel and
// are stored in URL-safe Base64 so that they can name files in "/tmp".
#include "system_misc.h"
#include "system_module.h"

#include "cgi_file.h"
#include "cgi_form.h"
#include "cgi_log.h"
#include "cgi_reply.h"
#include "request_files.h"
#include "fsutil.h"
#include "json_ptr.h"
#include "nvr_path.h"
#include "shared_records.h"
#include "text_codec.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr int kAudioMaskBits = 0x3ff;
constexpr int kAudioFiles = 10; // ids 0..9
constexpr int kNameRoom = 128;

// True when the file under this recorder path is the content the upload
// road received (the same file, not one renamed over it since).
bool is_received_upload(const std::string &recorder_path) {
    struct stat held {}, named {};
    const int fd = cgi_upload_placed_fd();
    return fd >= 0 && ::fstat(fd, &held) == 0 && ::lstat(nvr_path(recorder_path).c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool regular_file(const std::string &recorder_path) {
    struct stat st {};
    return ::lstat(nvr_path(recorder_path).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(nvr_path(recorder_path).c_str(), R_OK) == 0;
}

// The display name (at most 127 characters) in URL-safe Base64; false when
// it does not encode into 127 characters.
bool encode_name(const char *name, char (&out)[kNameRoom]) {
    std::memset(out, 0, sizeof out);
    return base64EncodeUrl(out, sizeof out, name, int(strnlen(name, kNameRoom - 1))) >= 1;
}

// A name that "/6321" could have answered: URL-safe Base64 that decodes.
bool encoded_upload_name(const char *name) {
    char plain[kNameRoom];
    const size_t n = std::strlen(name);
    return n > 0 && n < kNameRoom && base64DecodeUrl(plain, sizeof plain, name, int(n)) >= 1;
}

// Sends an audio request, waits and, once answered, logs the change.
int audio_request(int code, const void *payload, int size, bool log_change) {
    cgi_start_ipc(on_system_ipc_callback, code, size, payload, 0);
    cgi_stop_ipc();
    if (!g_callback_done.load())
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    if (log_change)
        system_send_log(LOG_SUB_AUDIO_FILE, LOG_PARAM_AUDIO_FILE);
    return 0;
}

// A sound that "/6321" placed waits in "/tmp" (RAM) for its "/6322". At most
// kWaitingSounds wait: a new upload removes the oldest one not added since.
// The waiting files' names, oldest first, are kept in the run folder.
constexpr size_t kWaitingSounds = 4;

struct PendingSounds {
    int lock = file_lock(cgi_run_path("sound_upload.lock").c_str());
    std::string note = cgi_run_path("sound_upload");
    std::vector<std::string> names;

    PendingSounds() {
        std::string text;
        nvr_read_file(note, text);
        for (size_t at = 0; at < text.size();) {
            size_t end = std::min(text.find('\n', at), text.size());
            std::string name = text.substr(at, end - at);
            if (!name.empty() && name.find('/') == std::string::npos)
                names.push_back(name);
            at = end + 1;
        }
    }
    ~PendingSounds() { file_unlock(lock); }

    [[nodiscard]] bool store() {
        std::string text;
        for (const auto &n : names)
            text += n + "\n";
        return nvr_write_file_atomic(note, text, 0600) == 0;
    }
    void drop(const std::string &encoded) { std::erase(names, encoded); }
    // false when the note could not be written.
    bool wait(const std::string &encoded) {
        drop(encoded);
        names.push_back(encoded);
        while (names.size() > kWaitingSounds) {
            ::unlink(nvr_path("/tmp/" + names.front()).c_str());
            names.erase(names.begin());
        }
        return store();
    }
    // false when the note could not be written.
    bool taken(const std::string &encoded) {
        drop(encoded);
        return store();
    }
};

// The "id" of a body naming one of the ten files; false for any other.
bool audio_id(json_object *body, int32_t &id) {
    id = json_key_or(body, "id", 0);
    return id >= 0 && id < kAudioFiles;
}
} // namespace

int on_get_audio_file_list(const char *) {
    cgi_start_ipc(on_system_ipc_callback, REQUEST_GET_AUDIO_FILE_LIST, 0, nullptr, 0);
    cgi_stop_ipc();
    if (!g_callback_done.load())
        cgi_error_to_webserver(CGI_REPLY_JSON);
    return 0;
}

int on_get_audio_file_list_cb(int count, const void *data) {
    if (count <= 0 || !data)
        return -1;
    const auto *files = static_cast<const audio_file *>(data);
    json_ptr reply(json_object_new_object());
    json_object *list = json_object_new_array();
    for (int i = 0; i < count; ++i) {
        audio_file f;
        std::memcpy(&f, files + i, sizeof f);
        if (f.enable != 1)
            continue;
        json_object *o = json_object_new_object();
        json_add_int(o, "id", f.id);
        json_add_int(o, "enable", f.enable);
        char plain[kNameRoom] = {};
        if (base64DecodeUrl(plain, sizeof plain, f.name, int(field_text(f.name).size())) >= 1)
            json_add_text(o, "name", plain);
        json_object_array_add(list, o);
    }
    json_object_object_add(reply.get(), "audioFileList", list);
    json_add_int(reply.get(), "status", 0);
    cgi_reply_json(reply.get());
    g_callback_done.store(1);
    return 0;
}

int on_upload_audio_file(const char *body) {
    int result = 0;
    char encoded[kNameRoom] = {};
    // Only the file this request's upload placed is taken, whatever the body
    // names: no other file in "/tmp" is renamed or removed.
    const std::string placed = cgi_upload_placed_file();
    const bool names_placed = !placed.empty() && cgi_upload_named_file(body) == placed;
    if (!names_placed || !regular_file(placed)) {
        if (!placed.empty()) // a refused upload is not left in "/tmp"
            ::unlink(nvr_path(placed).c_str());
        return on_cgi_common_text_cb(1, -1, encoded);
    }

    const std::string host = nvr_path(placed);
    const bool wav = placed.find(".wav") != std::string::npos || placed.find(".WAV") != std::string::npos;
    if (!wav) {
        int ret = ::unlink(host.c_str());
        CGI_LOG("vdq upload_audio_file ret:[%d], pData:[%s], name:[%s]", ret, placed.c_str(), encoded);
        result = -1;
    }
    const std::string own = placed.substr(5);
    // An encoded name can take the form of the system's own files (a
    // temporary upload file's, "cgic" and six characters): refused as the
    // upload road refuses such a client name.
    if (base64EncodeUrl(encoded, sizeof encoded, own.data(), int(own.size())) < 1 ||
        cgi_upload_name_refused(encoded)) {
        encoded[0] = '\0';
        result = -1;
    }
    if (wav) {
        PendingSounds pending;
        const std::string kept = std::string("/tmp/") + encoded;
        if (result == 0) {
            RequestFilesHold hold;
            if (::rename(host.c_str(), nvr_path(kept).c_str()) != 0) {
                result = -1;
            } else if (!request_file_moved(host.c_str(), nvr_path(kept).c_str())) {
                ::unlink(nvr_path(kept).c_str()); // not owned under its new name: not kept
                result = -1;
            }
        }
        // Another program's file renamed over the upload is never handed on.
        if (result == 0 && !is_received_upload(kept)) {
            request_file_remove(nvr_path(kept).c_str());
            result = -1;
        }
        // Handed on: the sound waits for its "/6322" as one of the pending.
        if (result == 0 && pending.wait(encoded))
            request_file_release(nvr_path(kept).c_str());
        else if (result == 0) {
            request_file_remove(nvr_path(kept).c_str()); // no note names it: not kept
            result = -1;
        }
        if (result != 0)
            ::unlink(host.c_str());
    }
    return on_cgi_common_text_cb(1, result, result == 0 ? encoded : "");
}

int on_add_audio_file(const char *body) {
    json_ptr json = json_parse_body(body);
    char upload[kNameRoom] = {};
    if (!json || !json_get_text(json.get(), "uploadName", upload, sizeof upload) || std::strchr(upload, '/') ||
        !std::strcmp(upload, ".") || !std::strcmp(upload, "..") || !encoded_upload_name(upload) ||
        cgi_upload_name_refused(upload))
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    const std::string from = std::string("/tmp/") + upload;
    if (!regular_file(from))
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    char name[kNameRoom] = {};
    json_get_text(json.get(), "name", name, sizeof name);
    char encoded[kNameRoom];
    if (!encode_name(name, encoded) || cgi_upload_name_refused(encoded))
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    {
        PendingSounds pending;
        const std::string to = nvr_path(std::string("/tmp/") + encoded);
        if (::rename(nvr_path(from).c_str(), to.c_str()) != 0)
            return cgi_error_to_webserver(CGI_REPLY_JSON);
        // The note still names the upload as pending: it stays what it was.
        if (!pending.taken(upload)) {
            ::rename(to.c_str(), nvr_path(from).c_str());
            return cgi_error_to_webserver(CGI_REPLY_JSON);
        }
    }
    return audio_request(REQUEST_ADD_AUDIO_FILE, encoded, sizeof encoded, true);
}

int on_del_audio_file(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    int32_t mask = 0;
    json_get_int(json.get(), "idMask", mask);
    if ((mask & kAudioMaskBits) == 0)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    return audio_request(REQUEST_DEL_AUDIO_FILE, &mask, sizeof mask, true);
}

int on_set_audio_file(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    audio_file rec{};
    if (!audio_id(json.get(), rec.id))
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    rec.enable = 1;
    char name[kNameRoom] = {};
    json_get_text(json.get(), "name", name, sizeof name);
    if (!encode_name(name, rec.name))
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    return audio_request(REQUEST_SET_AUDIO_FILE, &rec, sizeof rec, true);
}

int on_play_audio_file(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json)
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    int32_t id = 0;
    if (!audio_id(json.get(), id))
        return cgi_error_to_webserver(CGI_REPLY_JSON);
    return audio_request(REQUEST_PLAY_AUDIO_FILE, &id, sizeof id, false);
}
