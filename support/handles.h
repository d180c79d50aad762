// Owners for the kinds of platform handle the installer opens: files, file
// searches, loaded modules, started processes and COM interfaces.  Each
// closes its handle exactly once, on every way out of the scope that holds
// it; none can be copied except the COM pointer (which adds a reference).
// Moving hands the handle over and leaves the source empty.  Registry keys
// have their own owner, the key stack of regkey.h.
#pragma once

#include <windows.h>
#include <unknwn.h>

// One handle whose kind is given by Traits: Traits::Handle is its type,
// Traits::None() its empty value, Traits::Close(h) gives it back.
template <typename Traits>
class TUniqueHandle {
public:
    using Handle = typename Traits::Handle;

    TUniqueHandle() = default;
    explicit TUniqueHandle(Handle owned) : handle_(owned) {}
    ~TUniqueHandle() { Reset(); }
    TUniqueHandle(const TUniqueHandle&) = delete;
    TUniqueHandle& operator=(const TUniqueHandle&) = delete;
    TUniqueHandle(TUniqueHandle&& other) noexcept : handle_(other.Release()) {}
    TUniqueHandle& operator=(TUniqueHandle&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }

    Handle Get() const { return handle_; }
    bool Valid() const { return handle_ != Traits::None(); }
    explicit operator bool() const { return Valid(); }
    // Gives up ownership without closing; the holder is empty afterwards.
    Handle Release()
    {
        Handle h = handle_;
        handle_ = Traits::None();
        return h;
    }
    // Closes the handle held (if any) and takes owned instead.
    void Reset(Handle owned = Traits::None())
    {
        if (handle_ != Traits::None() && handle_ != owned)
            Traits::Close(handle_);
        handle_ = owned;
    }

private:
    Handle handle_ = Traits::None();
};

// CreateFileW's handle; it fails with INVALID_HANDLE_VALUE, not null.
struct TFileTraits {
    using Handle = HANDLE;
    static Handle None() { return INVALID_HANDLE_VALUE; }
    static void Close(Handle h) { CloseHandle(h); }
};
// FindFirstFileW's search; ended with FindClose, not CloseHandle.
struct TFindTraits {
    using Handle = HANDLE;
    static Handle None() { return INVALID_HANDLE_VALUE; }
    static void Close(Handle h) { FindClose(h); }
};
// LoadLibrary's module; null on failure.
struct TModuleTraits {
    using Handle = HMODULE;
    static Handle None() { return nullptr; }
    static void Close(Handle h) { FreeLibrary(h); }
};

// A kernel object that fails with null, such as OpenProcess's handle.
struct TKernelTraits {
    using Handle = HANDLE;
    static Handle None() { return nullptr; }
    static void Close(Handle h) { CloseHandle(h); }
};

using TFileHandle = TUniqueHandle<TFileTraits>;
using TFindHandle = TUniqueHandle<TFindTraits>;
using TModuleHandle = TUniqueHandle<TModuleTraits>;
using TKernelHandle = TUniqueHandle<TKernelTraits>;

// The two handles CreateProcessW fills in (process and first thread), closed
// together.  Pass Out() to the call; the ids are kept as they came.
class TProcessHandles {
public:
    TProcessHandles() = default;
    ~TProcessHandles() { Reset(); }
    TProcessHandles(const TProcessHandles&) = delete;
    TProcessHandles& operator=(const TProcessHandles&) = delete;
    TProcessHandles(TProcessHandles&& other) noexcept : info_(other.info_) { other.info_ = {}; }
    TProcessHandles& operator=(TProcessHandles&& other) noexcept
    {
        if (this != &other) {
            Reset();
            info_ = other.info_;
            other.info_ = {};
        }
        return *this;
    }

    // Closes what is held and gives the zeroed record to fill.
    PROCESS_INFORMATION* Out()
    {
        Reset();
        return &info_;
    }
    HANDLE Process() const { return info_.hProcess; }
    HANDLE Thread() const { return info_.hThread; }
    DWORD ProcessId() const { return info_.dwProcessId; }
    // Closes both handles (either may be null) and zeroes the record.
    void Reset()
    {
        if (info_.hThread)
            CloseHandle(info_.hThread);
        if (info_.hProcess)
            CloseHandle(info_.hProcess);
        info_ = {};
    }

private:
    PROCESS_INFORMATION info_ = {};
};

// One reference to a COM interface.  Taking a raw pointer adopts the
// reference the caller got (no AddRef); copying adds one.
template <typename Interface>
class TComPtr {
public:
    TComPtr() = default;
    explicit TComPtr(Interface* owned) : ptr_(owned) {}
    ~TComPtr() { Reset(); }
    TComPtr(const TComPtr& other) : ptr_(other.ptr_)
    {
        if (ptr_)
            ptr_->AddRef();
    }
    TComPtr& operator=(const TComPtr& other)
    {
        if (other.ptr_)
            other.ptr_->AddRef();
        Reset(other.ptr_);
        return *this;
    }
    TComPtr(TComPtr&& other) noexcept : ptr_(other.Release()) {}
    TComPtr& operator=(TComPtr&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }

    Interface* Get() const { return ptr_; }
    Interface* operator->() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }
    // Releases what is held and gives the empty slot to an out parameter.
    Interface** Out()
    {
        Reset();
        return &ptr_;
    }
    // The same slot for calls that take void** (CoCreateInstance, QueryInterface).
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }
    // Gives up the reference without releasing it.
    Interface* Release()
    {
        Interface* p = ptr_;
        ptr_ = nullptr;
        return p;
    }
    // Releases the reference held (if any) and adopts owned instead.
    void Reset(Interface* owned = nullptr)
    {
        Interface* old = ptr_;
        ptr_ = owned;
        if (old)
            old->Release();
    }

private:
    Interface* ptr_ = nullptr;
};
