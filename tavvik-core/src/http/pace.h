#pragma once
// Whether a body that holds room on the disk keeps its pace.

#include <chrono>
#include <cstdint>

#include "tavvik/http/request.h"

namespace tavvik::http {

// A body `elapsed` into its read that has brought `bytes` keeps `pace` while
// it is at most one window behind the pace's rate since it began: a link at
// the rate that stalls for a few seconds goes on, whenever the stall comes,
// while a stalled body keeps its room no longer than its size at that rate,
// and one window, allow.
bool keeps_pace(const BodyPace& pace, std::uint64_t bytes, std::chrono::nanoseconds elapsed);

}  // namespace tavvik::http
