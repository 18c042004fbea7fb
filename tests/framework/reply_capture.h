// What a reply writer puts on standard output, from a fresh reply state.
#pragma once
#include "capture.h"
#include "cgi_reply.h"

#include <string>

template <class F> std::string captured(F f) {
    cgi_reply_reset_for_test();
    StdoutCapture cap;
    f();
    return cap.finish();
}
