#pragma once

#include <cjson/cJSON.h>

// The "Error: " line for an event that no search can accept, or null.
const char *unminable_event_message(const cJSON *event);
