// Registry access through a stack of open keys.  Each push opens (or creates)
// a subkey of the key on top, values are read and written on the top key, and
// pops close keys in reverse order; the destructor closes whatever is left.
// Names and texts are UTF-8 here and UTF-16 at the platform (only the W calls
// are used).  A null value name means the key's default (unnamed) value.
// Every operation returns true for success and false for failure, and shows
// nothing; the object stays usable after a failure.  Each write leaves a line
// in the install log (log.h): the key's path, the value's name and its data.
#pragma once

#include <windows.h>

class TRegKeyStack {
public:
    static constexpr int kMaxDepth = 30;

    // Nothing is opened yet; the first push opens from root.
    explicit TRegKeyStack(HKEY root);
    ~TRegKeyStack();
    TRegKeyStack(const TRegKeyStack&) = delete;
    TRegKeyStack& operator=(const TRegKeyStack&) = delete;

    // Closes every open key, switches the root to HKEY_CURRENT_USER (whatever
    // the object was built with) and pushes "software\<company>" plus
    // "\<product>" when product is not empty, creating the keys when missing.
    bool OpenProductKey(const char* company, const char* product);

    // Opens the subkey name (backslashes allowed) of the top key, or of root
    // when the stack is empty, and pushes it.  With create, the key and its
    // parents are created when missing (full access).  Without create it is
    // opened with full access, else read-only, so a write through it may then
    // fail.  A null name opens the parent key once more.  Fails, leaving the
    // stack as it was, when 30 keys are open already or the platform refuses.
    bool PushSubKey(const char* name, bool create);

    // Closes the top key; false when none is open.
    bool PopKey();
    // Closes every open key, the last opened first.
    void PopAllKeys();

    // A value of at most 4 bytes, of any type, is copied into *out as it is
    // (a shorter one leaves the upper bytes of *out as they were).  Otherwise
    // the default value of the subkey called name is read as decimal text
    // (leading blanks and a sign accepted, no digits gives 0).  *out may
    // have changed after a failure.
    // *type, unless null, receives the value's own type, for a caller that
    // takes only some; REG_NONE when the value itself was not read (missing,
    // too long, a subkey's default taken instead).
    bool ReadInt(const char* name, int* out, DWORD* type = nullptr);
    bool WriteInt(const char* name, int value); // REG_DWORD

    // Reads the value as UTF-16 text (its type is not checked) into out as
    // UTF-8, cut at a character boundary to size - 1 bytes and terminated.
    // Falls back to the default value of the subkey called name.  Fails,
    // leaving out untouched, when neither holds data of at most 2 * size
    // bytes (size units of UTF-16, a stored terminator included), or when
    // size < 1.  size is in bytes; every caller passes a 780-byte path buffer
    // or larger.  *type, unless null, as for ReadInt.
    bool ReadText(const char* name, char* out, int size, DWORD* type = nullptr);
    // REG_SZ of the UTF-16 text and its terminator; a null text writes the
    // empty text (2 bytes).
    bool WriteText(const char* name, const char* text);

    int Depth() const { return depth; }
    HKEY TopKey() const { return depth > 0 ? keys[depth - 1] : nullptr; }

private:
    bool PushSubKeyW(const wchar_t* name, bool create);
    bool Logged(const char* name, const char* data, bool written) const;

    HKEY root;
    int depth = 0;
    HKEY keys[kMaxDepth] = {};
    // The open keys' path below root, "\name" a level, for the log (cut
    // when it does not fit), and where each level starts in it.
    static constexpr int kPathChars = 260;
    wchar_t path[kPathChars] = {};
    short starts[kMaxDepth] = {};
};
