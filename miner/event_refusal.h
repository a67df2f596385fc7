// Events the search would refuse, told apart before any worker starts.
#pragma once

#include <cjson/cJSON.h>

// True, after writing the "Error: " line that says why, for an event that no
// search can accept.
bool report_refusal(const cJSON *event);
