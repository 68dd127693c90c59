// cpu.h: which vector instructions beyond SSE2 this processor has, for the
// code that picks its widest path at run time. The answers are those the C
// library found when the program started (it probes the processor for
// itself in any case): no probing of our own, which in a virtual machine
// traps to the host at each instruction and was a share of a short run's
// start.
#pragma once

#if defined(__x86_64__) || defined(__i386__)

// The C library's header is written in C and names its return type _Bool,
// which GCC's C++ knows and clang's does not (the fuzzers are built with
// clang): there the name stands for bool while the header is read.
#if defined(__clang__) && defined(__cplusplus)
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif

inline bool cpu_ssse3() { return CPU_FEATURE_ACTIVE(SSSE3); }
inline bool cpu_avx() { return CPU_FEATURE_ACTIVE(AVX); }
inline bool cpu_avx2() { return CPU_FEATURE_ACTIVE(AVX2); }
// Carry-less multiplication, of 16-byte vectors and (with AVX-512) 64-byte ones.
inline bool cpu_pclmul() { return CPU_FEATURE_ACTIVE(PCLMULQDQ) && CPU_FEATURE_ACTIVE(SSE4_1); }
inline bool cpu_vpclmul512() {
  return cpu_pclmul() && CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(VPCLMULQDQ);
}

#endif
