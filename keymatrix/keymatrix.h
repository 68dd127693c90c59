// keymatrix.h: the key-matrix probe shared by launcher and PIXVM.
#pragma once

#include <cstdint>

// 1 when the key at (row, column) is down at this moment, else 0.
uint8_t keydown(uint8_t row, uint8_t column);
