// setup.exe's inflater: a zlib stream (the two-byte header, deflate blocks,
// the Adler-32 trailer) decoded straight into the caller's output, in one call
// or in many calls of any output size.
//
// The program always has the whole stream in memory, so every call is given
// the whole rest of the stream as its input (the input the previous call left
// unused, and what follows it): a stream that ends there is cut, and the
// decoder does not wait for more.  Between calls it keeps the last 32 KiB of
// its output, so that a match may reach back before the output of the call
// that finishes it, and a match or stored block that the output could not
// hold is finished by the next call.
#pragma once

#include <cstdint>

// One stream being decoded: its code tables, bit buffer, the block it is in
// and (for InflateMore) the last 32 KiB of its output.
struct InflateStream;

// Bytes of memory that InflateStart needs: about 74 KB, 64 KiB of it the
// window.
uint32_t InflateStreamSize();

// Makes memory[0, InflateStreamSize()) (aligned as malloc aligns) a stream
// at its start.  Nothing to release: the caller frees the memory.
InflateStream* InflateStart(void* memory);

// Decodes more of the stream into out[0, outLen), from in[0, inLen), which
// must hold the whole rest of the stream.  Returns zlib's result codes:
//   Z_STREAM_END  the stream ended and its Adler-32 matches all it produced
//                 (and again on every call after that, which does nothing);
//   Z_BUF_ERROR   the output is full before the stream ends (call again with
//                 more room), or the input ended first (the stream is cut:
//                 every later call answers Z_BUF_ERROR when given no input,
//                 and Z_STREAM_ERROR, doing nothing, when given more);
//   Z_NEED_DICT   the header asks for a preset dictionary (*check is its id),
//                 which this decoder does not take: it stays there;
//   Z_DATA_ERROR  the stream is damaged: a bad header, block type, stored
//                 length, code set, code or distance, or a wrong check; it
//                 stays damaged.
// Reads no byte outside in[0, inLen) and writes none outside out[0, outLen),
// whatever the input.  Bytes after the trailer are left alone.
// *consumed: input bytes used (on Z_STREAM_END the stream's exact rest; when
// the input ends first, all of it).  *produced: bytes written to out.
// *check: the Adler-32 of all the stream's output so far, or the dictionary
// id once Z_NEED_DICT has been answered.
int InflateMore(InflateStream* stream, const unsigned char* in, uint32_t inLen, unsigned char* out,
                uint32_t outLen, uint32_t* consumed, uint32_t* produced, uint32_t* check);

// One whole stream in one call into one flat output block, as InflateMore
// answers a stream's first call, but keeping no window (its state, about
// 8.6 KB, and a block header's 1.5 KB are on the stack).  Each of consumed,
// produced and check may be null.
int InflateWhole(const unsigned char* in, uint32_t inLen, unsigned char* out, uint32_t outLen,
                 uint32_t* consumed, uint32_t* produced, uint32_t* check);

// The Adler-32 of data[0, length) continued from adler (1 for a new sum).
uint32_t Adler32(uint32_t adler, const unsigned char* data, uint32_t length);
