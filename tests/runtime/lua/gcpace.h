// gcpace.h: the collector's pace over a chunk, as the allocator sees it.
//
// Test-only. The chunk runs on a fresh state whose allocator records
// every request (old size, new size) in order, so two VMs that free the
// same objects at the same moments give the same record.
#pragma once

#include <cstdint>
#include <string>

// "requests frees hash" of the run of CHUNK (a hash of every request in
// order), or "failed: ..." when it does not load or run.
std::string gcpace(const std::string &chunk);
