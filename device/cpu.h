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

// Each answer is asked of the library once and kept: the copies and the
// panel's sample ask at every call, and the library's answer is a call.
inline bool cpu_ssse3() {
  static const bool has = CPU_FEATURE_ACTIVE(SSSE3);
  return has;
}
inline bool cpu_avx() {
  static const bool has = CPU_FEATURE_ACTIVE(AVX);
  return has;
}
inline bool cpu_avx2() {
  static const bool has = CPU_FEATURE_ACTIVE(AVX2);
  return has;
}
// Carry-less multiplication, of 16-byte vectors and (with AVX-512) 64-byte ones.
inline bool cpu_pclmul() {
  static const bool has = CPU_FEATURE_ACTIVE(PCLMULQDQ) && CPU_FEATURE_ACTIVE(SSE4_1);
  return has;
}
// 64-byte vectors (AVX-512's foundation).
inline bool cpu_avx512f() {
  static const bool has = CPU_FEATURE_ACTIVE(AVX512F);
  return has;
}
inline bool cpu_vpclmul512() {
  static const bool has = cpu_pclmul() && cpu_avx512f() && CPU_FEATURE_ACTIVE(VPCLMULQDQ);
  return has;
}

#endif
