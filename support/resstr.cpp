// String-table texts, loaded once per identifier and form and kept for the
// life of the process, so callers may hold the pointers anywhere.
#include "resstr.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "text.h"

namespace {
constexpr int kBucketCount = 1000;
constexpr int kLoadSize = 1024; // units; the platform keeps at most 1023 and a terminator

// A heap copy of bytes; freed by TResHashObj.
void* CopyBytes(const void* src, size_t bytes)
{
    void* copy = ::operator new(bytes);
    memcpy(copy, src, bytes);
    return copy;
}

TResHash* NewCache()
{
    TResHash* cache = new TResHash(kBucketCount);
    // The program's allocator ends the program when memory runs out, so an
    // array that is missing all the same leaves nothing sensible to do.
    if (!cache->buckets)
        std::abort();
    return cache;
}

TResHash* ansiCache = nullptr;
TResHash* wideCache = nullptr;
// Made on first use.
TResHash* Utf8Cache()
{
    static TResHash* const cache = NewCache();
    return cache;
}

const void* Cached(TResHash* cache, UINT id)
{
    THashObjT<unsigned int>* node = cache->Find(&id, id);
    return node ? static_cast<TResHashObj*>(node)->text : nullptr;
}

// The UTF-16 text of string id, in buffer (kLoadSize units); false when the
// platform reports a negative count.
bool LoadWide(UINT id, wchar_t* buffer)
{
    buffer[0] = L'\0';
    int length = LoadStringW(ResourceInstance, id, buffer, kLoadSize);
    if (length < 0)
        return false;
    // The platform may leave the buffer untouched for an absent identifier.
    if (length == 0)
        buffer[0] = L'\0';
    return true;
}

// Files the text under id; the cache owns it from here on.
const void* Keep(TResHash* cache, UINT id, void* text)
{
    cache->Insert(new TResHashObj(id, text), id);
    return text;
}
} // namespace

TResHashObj::~TResHashObj()
{
    ::operator delete(text);
}

bool TResHash::Matches(Node* node, const void* value)
{
    return node->key == *static_cast<const UINT*>(value);
}

const char* ResTextAnsi(UINT id)
{
    if (!ansiCache)
        ansiCache = NewCache();
    if (const void* text = Cached(ansiCache, id))
        return static_cast<const char*>(text);

    char buffer[kLoadSize];
    buffer[0] = '\0';
    int length = LoadStringA(ResourceInstance, id, buffer, kLoadSize);
    if (length < 0)
        return nullptr;
    // The platform may leave the buffer untouched for an absent identifier.
    if (length == 0)
        buffer[0] = '\0';
    return static_cast<const char*>(Keep(ansiCache, id, CopyBytes(buffer, strlen(buffer) + 1)));
}

const wchar_t* ResTextWide(UINT id)
{
    if (!wideCache)
        wideCache = NewCache();
    if (const void* text = Cached(wideCache, id))
        return static_cast<const wchar_t*>(text);

    wchar_t buffer[kLoadSize];
    if (!LoadWide(id, buffer))
        return nullptr;
    size_t bytes = (wcslen(buffer) + 1) * sizeof(wchar_t);
    return static_cast<const wchar_t*>(Keep(wideCache, id, CopyBytes(buffer, bytes)));
}

const char* ResTextUtf8(UINT id)
{
    TResHash* cache = Utf8Cache();
    if (const void* text = Cached(cache, id))
        return static_cast<const char*>(text);

    wchar_t buffer[kLoadSize];
    if (!LoadWide(id, buffer))
        return nullptr;
    std::unique_ptr<char[]> converted(WideToUtf8(buffer));
    const char* utf8 = converted ? converted.get() : "";
    return static_cast<const char*>(Keep(cache, id, CopyBytes(utf8, strlen(utf8) + 1)));
}
