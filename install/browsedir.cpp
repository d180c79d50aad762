#include "browsedir.h"

#include "files.h"
#include "handles.h"
#include "instdlg.h"
#include "resource_ids.h"
#include "tapp.h"

const char kBrowseTitle[] = "Select Install Directory";
const char kBrowseCaption[] = "Velto for Win";

namespace {

// One item the browser returned, freed with the shell's allocator.
class TShellItem {
public:
    TShellItem(IMalloc* allocator, PIDLIST_ABSOLUTE item) : allocator_(allocator), item_(item) {}
    ~TShellItem()
    {
        if (item_)
            allocator_->Free(item_);
    }
    TShellItem(const TShellItem&) = delete;
    TShellItem& operator=(const TShellItem&) = delete;
    PIDLIST_ABSOLUTE Get() const { return item_; }

private:
    IMalloc* allocator_;
    PIDLIST_ABSOLUTE item_;
};

bool IsExistingFolder(const char* path)
{
    DWORD attributes = Utf8FileAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The folder box's text as UTF-8 into out (kPathUtf8Size bytes).  A text
// that does not fit is not cut (a cut path names another folder): out is
// then empty, and the browser opens without a preset selection.
void ReadFolderBox(TInstDlg* dialog, char* out)
{
    ReadItemTextWhole(dialog->handle, IDC_INSTALL_FOLDER, out, kPathUtf8Size);
}

} // namespace

TBrowseDirDlg::TBrowseDirDlg(char* buffer, int bufferSize, TWin* parent)
    : TSubClass(parent), pathBuf(buffer), pathBufSize(bufferSize)
{
}

TBrowseDirDlg::~TBrowseDirDlg() = default;

BOOL TBrowseDirDlg::Attach(HWND window)
{
    BOOL attached = TSubClass::Attach(window);

    // The usual default folder does not exist before the first install:
    // open on the folder it would be made in.
    if (!IsExistingFolder(pathBuf)) {
        char parent[kPathUtf8Size];
        if (ParentFolder(pathBuf, parent)) {
            int length = lstrlenA(parent);
            if (length < pathBufSize)
                CopyBounded(pathBuf, parent, pathBufSize);
        }
    }
    // The window itself, not the object's handle: a browser that could not
    // be subclassed still opens on the folder.  An empty text is not sent:
    // the shell takes it for the computer, and the browser is to open where
    // it would on its own.
    if (pathBuf[0]) {
        WideArg widePath(pathBuf);
        SendMessageW(window, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(widePath.Text()));
    }
    SetWindowTextA(window, kBrowseCaption);
    return attached;
}

int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM, LPARAM data)
{
    // The shell calls this from its own frames.  Nothing can unwind through
    // them: the program is built without exceptions, and running out of
    // memory ends it in the allocator.
    if (message == BFFM_INITIALIZED && data)
        reinterpret_cast<TBrowseDirDlg*>(data)->Attach(window);
    return 0;
}

void BrowseInstallDir(TInstDlg* dialog)
{
    WideTextHolder title(Utf8ToWide(kBrowseTitle));
    char folder[kPathUtf8Size];
    ReadFolderBox(dialog, folder);

    UseCom(); // the browser is a COM client
    TComPtr<IMalloc> allocator;
    if (FAILED(SHGetMalloc(allocator.Out())) || !allocator)
        return;

    TBrowseDirDlg browser(folder, kPathUtf8Size, dialog);
    wchar_t displayName[kPathWideSize] = L"";
    BROWSEINFOW info = {};
    info.hwndOwner = dialog->handle;
    info.pidlRoot = nullptr; // the desktop
    info.pszDisplayName = displayName;
    info.lpszTitle = title.text;
    info.ulFlags = kBrowseFlags;
    info.lpfn = BrowseCallback;
    info.lParam = reinterpret_cast<LPARAM>(&browser);
    info.iImage = 0;

    TShellItem chosen(allocator.Get(), SHBrowseForFolderW(&info));
    if (!chosen.Get())
        return; // cancelled: the box keeps its text
    wchar_t path[kPathWideSize] = L"";
    if (SHGetPathFromIDListW(chosen.Get(), path))
        SetDlgItemTextW(dialog->handle, IDC_INSTALL_FOLDER, path);
}
