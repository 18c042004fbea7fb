// Playback sessions: start, play time, stop, pause, resume, step, speed,
// jump and transcoding, with the builders of the playback replies.
#include "playback_module.h"
#include "playback_records.h"

#include "cgi_reply.h"
#include "json_ptr.h"

#include <cstdio>
#include <cstring>

namespace {
// Reads the i-th 32-bit word in host order through memcpy, since reply data carries no alignment
// promise.
int32_t word_at(const void *data, int i = 0) {
    int32_t v;
    memcpy(&v, static_cast<const unsigned char *>(data) + size_t(i) * 4, sizeof v);
    return v;
}

// The first entries of a "sid" list in a zero-filled playback_ctrl, the
// count being the number copied.
playback_ctrl session_list(json_object *b, const char *num_key, const char *array_key) {
    playback_ctrl ctrl;
    memset(&ctrl, 0, sizeof ctrl);
    ctrl.count = playback_lists(b, num_key, array_key, ctrl.sid);
    return ctrl;
}

// "/4004" and "/4006": one list, one notice, "OK".
int notify_session_list(const char *body, int request_code) {
    json_ptr json = json_parse_body(body);
    if (!json)
        return -1;
    playback_ctrl ctrl = session_list(json.get(), "num", "sid");
    // The notice is sent without waiting, so the "OK" text only says the notice was sent, not that
    // the core service acted on it.
    playback_notify(request_code, &ctrl, int(sizeof ctrl));
    cgi_stop_ipc();
    return playback_reply_ok_text();
}

// Answers the session record of the started playback (3502).
void ask_session(int32_t sid) {
    // The 3502 builder writes the reply and sets g_callback_done to 1; the error is written only
    // when no builder ran.
    if (playback_request(REQUEST_PLAYBACK_SESSION, &sid, int(sizeof sid)) == 0)
        playback_reply_json_error();
}

// When the time cannot be converted, the text stays empty and an empty JSON string is returned.
json_object *local_time_json(int32_t seconds) {
    char text[32] = "";
    playback_local_time(time_t(seconds), text);
    return json_object_new_string(text);
}
} // namespace

// channelId must be an integer within 0..PLAYBACK_MAX_CHANNELS - 1 as json_int_in judges it; the
// other four keys need only be present.
int check_start_playback(json_object *b) {
    if (!json_int_in(b, "channelId", 0, PLAYBACK_MAX_CHANNELS - 1))
        return -1;
    for (const char *key : {"playTime", "startTime", "endTime", "sid"})
        if (!json_has(b, key))
            return -1;
    return 0;
}

int on_start_playback(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json || check_start_playback(json.get()) != 0)
        return -1;
    json_object *b = json.get();
    playback_start_request start;
    memset(&start, 0, sizeof start);
    start.channel = json_key_or(b, "channelId", 0);
    start.sid = json_key_or(b, "sid", 0);
    if (start.channel == kNoKey || start.sid == kNoKey)
        return -1;
    json_get_text(b, "startTime", start.start_time, sizeof start.start_time);
    json_get_text(b, "endTime", start.end_time, sizeof start.end_time);
    json_get_text(b, "playTime", start.play_time, sizeof start.play_time);

    // on_start_playback_cb leaves 1 on success and 2 when the first reply word is negative, while
    // 0 means no reply came. Both 0 and 2 end in the error reply. The session must be stored
    // before ask_session, because the 8502 builder reads its real play time. The log entry takes
    // the channel 1-based, so channelId 0 is logged as 1.
    const int done = playback_request(REQUEST_PLAYBACK_START, &start, int(sizeof start));
    if (done == 0 || done == 2) {
        playback_reply_json_error();
        cgi_stop_ipc();
        return -1;
    }
    playback_set_session(start.sid, start.play_time);
    ask_session(start.sid);
    playback_send_log(PLAYBACK_LOG_PLAYBACK, start.channel + 1);
    cgi_stop_ipc();
    return 0;
}

int check_start_playback_mask(json_object *b) {
    // Eight bytes are enough for "mask0" to "mask7" with their NUL.
    char key[8];
    for (int i = 0; i < 8; ++i) {
        snprintf(key, sizeof key, "mask%d", i);
        if (!json_has(b, key))
            return -1;
    }
    char text[32] = "";
    if (!json_get_text(b, "playTime", text, sizeof text))
        return -1;
    struct tm t {};
    const char *end = strptime(text, "%Y-%m-%d %H:%M:%S", &t);
    if (!end)
        return -1;
    t.tm_isdst = -1;
    // The play time must parse in the exact format and map to a non-negative local time.
    return mktime(&t) >= 0 ? 0 : -1;
}

int on_start_playback_mask(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json || check_start_playback_mask(json.get()) != 0)
        return -1;
    json_object *b = json.get();
    playback_start_mask_request req;
    memset(&req, 0, sizeof req);
    char key[8];
    for (int i = 0; i < 8; ++i) {
        snprintf(key, sizeof key, "mask%d", i);
        req.mask[i] = json_int_or(b, key, 0);
    }
    json_get_text(b, "playTime", req.play_time, sizeof req.play_time);
    struct tm t {};
    // The result is not checked again here: check_start_playback_mask has already proved that the
    // text parses.
    strptime(req.play_time, "%Y-%m-%d %H:%M:%S", &t);
    t.tm_isdst = -1;
    req.play_seconds = int32_t(mktime(&t));

    // On success the 8103/8109 builder has stored the session id, and playback_session_id reads it
    // back for the 3502 request. The log names channel 0 because a mask may cover many channels.
    const int done = playback_request(REQUEST_PLAYBACK_START_MASK, &req, int(sizeof req));
    if (done == 0 || done == 2) {
        playback_reply_json_error();
        cgi_stop_ipc();
        return -1;
    }
    ask_session(playback_session_id());
    playback_send_log(PLAYBACK_LOG_PLAYBACK, 0);
    cgi_stop_ipc();
    return 0;
}

int on_get_playback_time(const char *body) {
    int32_t sid = 0;
    // The session id comes from body_number; a body it rejects ends the request with -1 and
    // nothing is sent.
    if (!body_number(body, sid))
        return -1;
    if (playback_request(REQUEST_PLAYBACK_TIME, &sid, int(sizeof sid)) == 0)
        playback_reply_json_error();
    cgi_stop_ipc();
    return 0;
}

int on_stop_playback(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json)
        return -1;
    // Each non-negative session is closed on its own first. The whole list is then stopped, and
    // with "close": 1 the search sessions of the same list are closed too. The reply is "OK"
    // whatever the core service does.
    playback_ctrl ctrl = session_list(json.get(), "num", "sid");
    for (int i = 0; i < ctrl.count; ++i)
        if (ctrl.sid[i] >= 0)
            playback_notify(REQUEST_SESSION_CLOSE, &ctrl.sid[i], int(sizeof ctrl.sid[i]));
    playback_notify(REQUEST_PLAYBACK_STOP, &ctrl, int(sizeof ctrl));
    if (json_int_or(json.get(), "close", 0) == 1)
        playback_notify(REQUEST_SEARCH_CLOSE, &ctrl, int(sizeof ctrl));
    cgi_stop_ipc();
    return playback_reply_ok_text();
}

int on_pause_playback(const char *body) { return notify_session_list(body, REQUEST_PLAYBACK_PAUSE); }

int on_step_foward_playback(const char *body) { return notify_session_list(body, REQUEST_PLAYBACK_STEP); }

int on_step_playback_batch(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json)
        return -1;
    // With no count key, the length of the "sessionId" list bounds how many sessions are taken.
    playback_ctrl ctrl = session_list(json.get(), nullptr, "sessionId");
    playback_notify(REQUEST_PLAYBACK_STEP_BATCH, &ctrl, int(sizeof ctrl));
    cgi_stop_ipc();
    return playback_reply_ok_text();
}

int on_resume_playback(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json)
        return -1;
    // A missing direction reads as 0; only the sid must be an id.
    playback_resume r{json_key_or(json.get(), "sid", 0), json_int_or(json.get(), "direction", 0)};
    if (r.sid == kNoKey)
        return -1;
    playback_notify(REQUEST_PLAYBACK_RESUME, &r, int(sizeof r));
    cgi_stop_ipc();
    return playback_reply_ok_text();
}

int check_playback_chind(json_object *b) {
    // Pages send "chind" as a number or as a list of channels: only its
    // presence and a number's sign are checked.
    json_object *v = json_member(b, "chind");
    int n = 0;
    return v && (json_object_is_type(v, json_type_array) || (json_value_int(v, n) && n >= 0)) ? 0 : -1;
}

int on_fastforward_playback(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json || check_playback_chind(json.get()) != 0)
        return -1;
    json_object *b = json.get();
    playback_ctrl ctrl;
    memset(&ctrl, 0, sizeof ctrl);
    // Speeds are read at the same indexes as the sessions and never drop an entry. sessionId [5,
    // 7, 9] with speed [2, "4"] sends sids 5, 7, 9 with speeds 2, 4 and 0. "chind" is checked but
    // not sent.
    ctrl.count = playback_lists(b, "num", "sessionId", ctrl.sid, "speed", ctrl.speed, PlaybackList::values);
    playback_notify(REQUEST_PLAYBACK_FAST, &ctrl, int(sizeof ctrl));
    cgi_stop_ipc();
    return playback_reply_ok_text();
}

int on_slowforward_playback(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json || check_playback_chind(json.get()) != 0)
        return -1;
    json_object *b = json.get();
    playback_speed_ctrl ctrl;
    memset(&ctrl, 0, sizeof ctrl);
    ctrl.speed = json_int_or(b, "speed", 0);
    // Here the ids are channel indexes from "chind", and one speed applies to them all.
    ctrl.count = playback_lists(b, "num", "chind", ctrl.ids);
    playback_notify(REQUEST_PLAYBACK_SLOW, &ctrl, int(sizeof ctrl));
    cgi_stop_ipc();
    return playback_reply_ok_text();
}

int on_set_speed_playback(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json)
        return -1;
    json_object *b = json.get();
    playback_speed_ctrl ctrl;
    memset(&ctrl, 0, sizeof ctrl);
    ctrl.speed = json_int_or(b, "speed", 0);
    ctrl.count = playback_lists(b, "num", "sid", ctrl.ids);
    // single is 1 only for speed 2 with exactly one session; speed 2 with two sessions sends 0.
    ctrl.single = ctrl.speed == 2 && ctrl.count == 1 ? 1 : 0;
    playback_notify(REQUEST_PLAYBACK_SPEED, &ctrl, int(sizeof ctrl));
    cgi_stop_ipc();
    return playback_reply_ok_text();
}

int check_jump_playback(json_object *b) {
    for (const char *key : {"jumpTime", "sid", "chnid"})
        if (!json_has(b, key))
            return -1;
    // A count of null names no session, as every other count of another type.
    return json_is_member(b, "num") ? 0 : -1;
}

int on_jump_playback(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json || check_jump_playback(json.get()) != 0)
        return -1;
    json_object *b = json.get();
    playback_jump_ctrl jump;
    memset(&jump, 0, sizeof jump);
    // chnid and sid are parallel id lists, so an index where either holds no integer is dropped
    // from both. With no pair left, the error is written without any request.
    jump.count = playback_lists(b, "num", "chnid", jump.chn, "sid", jump.sid);
    json_get_text(b, "jumpTime", jump.jump_time, sizeof jump.jump_time);
    if (jump.count < 1)
        return playback_reply_json_error();
    // Anything but 1, a missed reply (0) included, ends in the error reply; the jump builder
    // writes its own reply and sets 1.
    if (playback_request(REQUEST_PLAYBACK_JUMP, &jump, int(sizeof jump)) != 1)
        playback_reply_json_error();
    cgi_stop_ipc();
    return 0;
}

int on_set_transcoding_playback(const char *body) {
    json_ptr json = json_parse_body(body);
    // Unlike most handlers here, a body that does not parse is answered with the JSON error rather
    // than -1.
    if (!json)
        return playback_reply_json_error();
    json_object *b = json.get();
    // Only ch and sid must be ids; the four settings default to 0.
    playback_transcoding_set t{json_key_or(b, "ch", 0),        json_key_or(b, "sid", 0),
                               json_int_or(b, "trancodingmode", 0), json_int_or(b, "framesize", 0),
                               json_int_or(b, "bitrate", 0),   json_int_or(b, "framerate", 0)};
    if (t.ch == kNoKey || t.sid == kNoKey)
        return playback_reply_json_error();
    if (playback_request(REQUEST_PLAYBACK_SET_TRANSCODING, &t, int(sizeof t)) == 0)
        playback_reply_json_error();
    cgi_stop_ipc();
    return 0;
}

int on_get_transcoding_playback(const char *body) {
    json_ptr json = json_parse_body(body);
    if (!json)
        return playback_reply_json_error();
    playback_transcoding_get t{json_key_or(json.get(), "ch", 0), json_key_or(json.get(), "sid", 0)};
    if (t.ch == kNoKey || t.sid == kNoKey)
        return playback_reply_json_error();
    if (playback_request(REQUEST_PLAYBACK_GET_TRANSCODING, &t, int(sizeof t)) == 0)
        playback_reply_json_error();
    cgi_stop_ipc();
    return 0;
}

// Reply builders. A reply without a whole record, where the builder would
// read one, writes nothing and leaves g_callback_done: the handler's wait
// then ends in its error reply.

int on_start_playback_cb(int count, const void *data) {
    // The reply word is read only when count > 0, so an empty reply counts as success (1). Nothing
    // is written here: the handler goes on to ask for the session record.
    g_callback_done.store(count > 0 && word_at(data) < 0 ? 2 : 1, std::memory_order_release);
    return 0;
}

int on_get_playback_session_cb(int count, const void *data) {
    if (count < 1)
        return -1;
    playback_session s;
    memcpy(&s, data, sizeof s);
    char real[32];
    // The real play time was stored by playback_set_session before the 3502 request was sent.
    playback_real_play_time(real);
    json_ptr reply(json_object_new_object());
    json_object *r = reply.get();
    json_add_int(r, "sessionId", s.sessionId);
    json_object_object_add(r, "sourcePath", json_field_text(s.sourcePath));
    json_add_int(r, "port", s.port);
    json_add_text(r, "status", "OK");
    json_add_text(r, "realPlayTime", real);
    json_add_int(r, "external_port", s.external_port);
    json_add_int(r, "external_http_port", s.external_http_port);
    json_add_int(r, "ddns_port", s.ddns_port);
    json_add_int(r, "ddns_http_port", s.ddns_http_port);
    return playback_reply_json(r);
}

int on_start_playback_mask_cb(int count, const void *data) {
    if (count < 1)
        return -1;
    playback_start_mask_reply m;
    memcpy(&m, data, sizeof m);
    // A non-zero status sets 2, which the handler turns into its error reply.
    if (m.status != 0) {
        g_callback_done.store(2, std::memory_order_release);
        return 0;
    }
    // The 33-byte buffer keeps the text NUL-terminated even when the 32-byte time field is full.
    char time_text[sizeof m.time + 1] = "";
    memcpy(time_text, m.time, sizeof m.time);
    playback_set_session(m.sid, time_text);
    g_callback_done.store(1, std::memory_order_release);
    return 0;
}

int on_get_playback_time_cb(int count, const void *data) {
    if (count < 1)
        return -1;
    const int32_t t = word_at(data);
    // A time of 0 or below answers the error. Setting 1 afterwards keeps the handler, which writes
    // an error only on 0, from adding a second reply.
    if (t <= 0) {
        playback_reply_json_error();
        g_callback_done.store(1, std::memory_order_release);
        return 0;
    }
    json_ptr reply(json_object_new_object());
    json_add_text(reply.get(), "status", "OK");
    json_object_object_add(reply.get(), "curPlayTime", local_time_json(t));
    return playback_reply_json(reply.get());
}

namespace {
// 8115 and 8116: {"status": "OK", list_key: [{time_key, "sid"}, ...]}.
int session_times_reply(int count, const void *data, const char *list_key, const char *time_key) {
    if (count < 1)
        return -1;
    json_ptr reply(json_object_new_object());
    json_object *list = json_object_new_array();
    for (int i = 0; i < count; ++i) {
        playback_session_time st;
        memcpy(&st, static_cast<const unsigned char *>(data) + size_t(i) * sizeof st, sizeof st);
        json_object *o = json_object_new_object();
        json_object_object_add(o, time_key, local_time_json(st.seconds));
        json_add_int(o, "sid", st.sid);
        json_object_array_add(list, o);
    }
    json_add_text(reply.get(), "status", "OK");
    json_object_object_add(reply.get(), list_key, list);
    return playback_reply_json(reply.get());
}

// 6148 and 6171: one status word, "OK" or "ERROR".
int status_reply(int count, const void *data, bool ok_when_zero) {
    if (count < 1)
        return -1;
    const int32_t v = word_at(data);
    json_ptr reply(json_object_new_object());
    json_add_text(reply.get(), "status", (ok_when_zero ? v == 0 : v != -1) ? "OK" : "ERROR");
    return playback_reply_json(reply.get());
}

// Both replies carry the same record; only the set reply (6176) adds "status": "OK".
int transcoding_reply(int count, const void *data, bool with_status) {
    if (count < 1)
        return -1;
    playback_transcoding_state s;
    memcpy(&s, data, sizeof s);
    json_ptr reply(json_object_new_object());
    json_add_int(reply.get(), "ch", s.ch);
    json_add_int(reply.get(), "sid", s.sid);
    json_add_int(reply.get(), "state", s.state);
    if (with_status)
        json_add_text(reply.get(), "status", "OK");
    return playback_reply_json(reply.get());
}
} // namespace

int on_get_playback_time_batch_cb(int count, const void *data) {
    return session_times_reply(count, data, "curPlayTime", "PlayTime");
}

int on_get_jump_time_batch_cb(int count, const void *data) {
    return session_times_reply(count, data, "JumpTime", "realJumpTime");
}

int on_get_jump_time_cb(int count, const void *data) {
    if (count < 1)
        return -1;
    json_ptr reply(json_object_new_object());
    json_add_text(reply.get(), "status", "OK");
    // The first reply word is the jump time in seconds since the epoch.
    json_object_object_add(reply.get(), "realJumpTime", local_time_json(word_at(data)));
    return playback_reply_json(reply.get());
}

int on_playback_status_cb(int count, const void *data) { return status_reply(count, data, false); }

int on_jump_playback_cb(int count, const void *data) { return status_reply(count, data, true); }

int on_set_transcoding_playback_cb(int count, const void *data) { return transcoding_reply(count, data, true); }

int on_get_transcoding_playback_cb(int count, const void *data) { return transcoding_reply(count, data, false); }
