// zlib's inflate interface (inflateInit_, inflate, inflateEnd) over the
// inflater, linked into setup.exe ahead of zlib so that none of zlib's own
// objects is taken.  inflate may be called any number of times on a stream,
// with any output room, as zlib's; its input must be the whole rest of the
// stream each time (the program has every stream in memory): a stream whose
// input ends is cut, and a later call that brings more input is refused with
// Z_STREAM_ERROR.  msg stays null: the program reads only the result code.
#include <zlib.h>

#include <cstdlib>

#include "zinflate.h"

// zlib.h leaves the state's type to the implementation.  Ours records the
// stream it belongs to, so that a stream that was never initialised (or a
// copy of one) is refused as zlib refuses it; the inflater's own state
// follows it in the same block.
struct internal_state {
    z_streamp owner;
    InflateStream* inflater;
};

namespace {
// zlib's defaults when the caller leaves zalloc and zfree null.
voidpf DefaultAlloc(voidpf, uInt items, uInt size) { return std::malloc(static_cast<size_t>(items) * size); }
void DefaultFree(voidpf, voidpf block) { std::free(block); }

// The inflater's state starts this far into the block, aligned as malloc aligns.
constexpr uInt kHead = (sizeof(internal_state) + 7) & ~7u;

internal_state* StateOf(z_streamp strm)
{
    if (!strm || !strm->zalloc || !strm->zfree || !strm->state || strm->state->owner != strm)
        return nullptr;
    return strm->state;
}
} // namespace

extern "C" {

int ZEXPORT inflateInit_(z_streamp strm, const char* version, int stream_size)
{
    if (!version || version[0] != ZLIB_VERSION[0] || stream_size != static_cast<int>(sizeof(z_stream)))
        return Z_VERSION_ERROR;
    if (!strm)
        return Z_STREAM_ERROR;
    strm->msg = Z_NULL;
    if (!strm->zalloc) {
        strm->zalloc = DefaultAlloc;
        strm->opaque = Z_NULL;
    }
    if (!strm->zfree)
        strm->zfree = DefaultFree;
    auto* state = static_cast<internal_state*>(strm->zalloc(strm->opaque, 1, kHead + InflateStreamSize()));
    if (!state)
        return Z_MEM_ERROR;
    state->owner = strm;
    state->inflater = InflateStart(reinterpret_cast<unsigned char*>(state) + kHead);
    strm->state = state;
    strm->total_in = strm->total_out = 0;
    strm->adler = 1;
    return Z_OK;
}

// Z_BLOCK and Z_TREES ask to stop at a block boundary, which this inflater
// does not do; every other flush value decodes the same.
int ZEXPORT inflate(z_streamp strm, int flush)
{
    internal_state* state = StateOf(strm);
    if (!state || !strm->next_out || (!strm->next_in && strm->avail_in) || flush == Z_BLOCK || flush == Z_TREES)
        return Z_STREAM_ERROR;
    uint32_t in = 0, out = 0, check = 1;
    int result = InflateMore(state->inflater, strm->next_in, strm->avail_in, strm->next_out, strm->avail_out, &in,
                             &out, &check);
    strm->next_in += in;
    strm->avail_in -= in;
    strm->total_in += in;
    strm->next_out += out;
    strm->avail_out -= out;
    strm->total_out += out;
    strm->adler = check;
    // As zlib answers: a call that made progress but did not reach the end
    // is Z_OK unless the caller said it was the last.
    if (result == Z_BUF_ERROR && (in || out) && flush != Z_FINISH)
        result = Z_OK;
    return result;
}

int ZEXPORT inflateEnd(z_streamp strm)
{
    internal_state* state = StateOf(strm);
    if (!state)
        return Z_STREAM_ERROR;
    strm->zfree(strm->opaque, state);
    strm->state = Z_NULL;
    return Z_OK;
}

} // extern "C"
