// Shared pieces of the event-action tests: the store of the test root, a
// week schedule in request form and JSON reading of replies.
#pragma once
#include "event_store.h"
#include "event_test.h"

class ActionsTest : public EventModuleTest {};
