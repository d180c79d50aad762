// Counts a modal run (a message box or a modal dialog) over a window for as
// long as the scope lives; a null counter counts nothing.
#pragma once

struct ModalScope {
    int* depth;
    explicit ModalScope(int* d) : depth(d)
    {
        if (depth)
            ++*depth;
    }
    ~ModalScope()
    {
        if (depth)
            --*depth;
    }
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;
};
