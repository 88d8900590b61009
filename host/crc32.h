// CRC-32 as zlib, PNG and BPS patches use it: reflected, polynomial
// 0xEDB88320, initial value and final XOR all ones. An empty buffer gives 0.
#pragma once

#include <cstdint>

extern "C" {

uint32_t gb_crc32(const void* bytes, uint64_t length);

}  // extern "C"
