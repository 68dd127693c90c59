// cpu.h: which vector instructions beyond SSE2 this processor has, for the
// code that picks its widest path at run time. Each is tested once.
#pragma once

#if defined(__x86_64__) || defined(__i386__)

inline bool cpu_ssse3() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
  return has;
}
inline bool cpu_avx() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx"));
  return has;
}
inline bool cpu_avx2() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return has;
}

#endif
