// The fixture of the camera-side detection routes. A request whose reply is
// scripted gets the recorder's whole 40 s wait, which the builder ends as
// soon as it has answered: a builder that reads many store rows on a busy
// machine still answers in time. A request that no builder answers runs
// out after 400 ms.
#pragma once
#include "actions_test.h"

class CamdetTest : public ActionsTest {
protected:
    ProcessResult post(const std::string &path, const std::string &body) {
        return ActionsTest::post(path, body, {{"NVR_TIME_SCALE", "1"}});
    }
    ProcessResult post_unanswered(const std::string &path, const std::string &body) {
        return ActionsTest::post(path, body, {{"NVR_TIME_SCALE", "0.01"}});
    }
};
