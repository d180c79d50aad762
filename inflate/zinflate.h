// A one-call inflater: one whole zlib stream (the two-byte header, deflate
// blocks, the Adler-32 trailer) decoded into one flat output buffer.  The
// program always has the whole stream in memory and an output block large
// enough for the whole file, so there is no window to slide and no state to
// keep between calls.
#pragma once

#include <cstdint>

// Decodes the zlib stream at in[0, inLen) into out[0, outLen).  Returns zlib's
// result codes:
//   Z_STREAM_END  the stream ended and its Adler-32 matches what was written;
//   Z_NEED_DICT   the header asks for a preset dictionary (*check is its id);
//   Z_DATA_ERROR  the stream is damaged: a bad header, block type, stored
//                 length, code set, code or distance, or a wrong check;
//   Z_BUF_ERROR   the output is full, or the input ends, before the stream does.
// Reads no byte outside in[0, inLen) and writes none outside out[0, outLen),
// whatever the input.  Bytes after the trailer are left alone.
// *consumed: input bytes used (on Z_STREAM_END the stream's exact length,
// all of them when the input ends first).  *produced: bytes written to out.  *check: the Adler-32 of those
// bytes, or the dictionary id for Z_NEED_DICT.  Each of the three may be null.
// Keeps its code tables on the stack (about 11 KB).
int InflateWhole(const unsigned char* in, uint32_t inLen, unsigned char* out, uint32_t outLen,
                 uint32_t* consumed, uint32_t* produced, uint32_t* check);

// The Adler-32 of data[0, length) continued from adler (1 for a new sum).
uint32_t Adler32(uint32_t adler, const unsigned char* data, uint32_t length);
