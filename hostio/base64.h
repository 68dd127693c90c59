// base64.h: bytes as base64 text (the standard alphabet, with padding).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Appends the base64 text of the n bytes at p to out.
void base64_append(std::string *out, const void *p, size_t n);
