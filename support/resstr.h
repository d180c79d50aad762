// String-table texts by identifier, loaded once per form and cached for the
// life of the process, and the UI language the resource loader uses.
#pragma once

#include <windows.h>
#include "hashtbl.h"

// One cached text: the node's key is the string identifier, text an owned
// terminated copy in the cache's form (ANSI or UTF-8 bytes, or UTF-16 units).
class TResHashObj : public THashObjT<unsigned int> {
public:
    void* text;

    TResHashObj(unsigned int id, void* ownedText) : text(ownedText) { key = id; }
    ~TResHashObj() override;
};

// A cache of texts of one form, keyed by the identifier itself (bucket id mod
// the bucket count); owns its entries.
class TResHash : public THashTblT<unsigned int> {
public:
    explicit TResHash(int count = 1000) : THashTblT<unsigned int>(count) {}
    // value points to the identifier (UINT).
    bool Matches(Node* node, const void* value) override;
};

// The module whose string table is read; set by the application object.
extern HINSTANCE ResourceInstance;
// The system default locale, applied to the UI thread; 0 until InitUiLanguage.
extern LCID UiLocale;

// Each returns the text of string `id` in its form, owned by that form's cache
// (never freed, never written by the caller).  An id the table lacks gives a
// cached empty text; null only when the platform call reports a negative count.
const char* ResTextAnsi(UINT id);    // system ANSI code page
const wchar_t* ResTextWide(UINT id); // UTF-16
const char* ResTextUtf8(UINT id);    // UTF-8

// Reads GetSystemDefaultLCID into UiLocale, then ApplyUiLanguage.
void InitUiLanguage();
// Applies UiLocale to the calling thread (SetThreadUILanguage where the
// platform has it, then SetThreadLocale).
void ApplyUiLanguage();
