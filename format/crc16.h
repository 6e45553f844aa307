// The running CRC-16 of the member being processed (CRC-16/ARC: reflected polynomial
// 0xA001, initial value 0, no final inversion), a record of the engine context the call
// works on. The codec driver adds to it what the decode loop hands on and what the encoder
// reads; ReadWithCrc and WriteWithCrc are the same paths over memory files.
#pragma once

#include <cstdint>

#include "format/engine_handle.h"

namespace corvane {

class MemoryFile;

extern uint16_t crc16Table[256];

// Builds crc16Table (and the faster paths' tables) once; later calls, from any thread,
// find them built.
void PrepareCrc16Table();

// The two long-run paths, for whoever must compare them: the eight-byte tables, and the
// folding, which is the tables' path where the processor lacks carry-less multiplication.
bool Crc16FoldingAvailable();
uint16_t Crc16Sliced(uint16_t crc, const uint8_t* buffer, uint32_t count);
uint16_t Crc16Folded(uint16_t crc, const uint8_t* buffer, uint32_t count);

// Adds count bytes to runningCrc and returns the new value.
uint16_t AddBytesToCrc(LHAEngineContext& e, const uint8_t* buffer, uint32_t count);

// Reads up to count bytes; only the bytes delivered enter the CRC.
uint32_t ReadWithCrc(LHAEngineContext& e, uint8_t* buffer, uint32_t count, MemoryFile& source);

// Adds the bytes to the CRC and writes all of them to the sink.
void WriteWithCrc(LHAEngineContext& e, const uint8_t* buffer, uint32_t count, MemoryFile& sink);

}  // namespace corvane
