// A buffer with guard bytes behind it, and a sentinel fill inside it, so that
// a test sees both overruns and writes where none should happen.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

constexpr unsigned char kGuardByte = 0xCC;

template <typename Unit>
class Guarded {
public:
    explicit Guarded(size_t units, size_t guardUnits = 16)
        : units_(units), raw_((units + guardUnits) * sizeof(Unit), kGuardByte)
    {
    }
    Unit* get() { return reinterpret_cast<Unit*>(raw_.data()); }
    Unit& operator[](size_t i) { return get()[i]; }
    size_t units() const { return units_; }
    // No byte from unit `from` to the end of the guard has been written.
    bool UntouchedFrom(size_t from) const
    {
        return std::all_of(raw_.begin() + from * sizeof(Unit), raw_.end(),
                           [](unsigned char b) { return b == kGuardByte; });
    }
    bool Untouched() const { return UntouchedFrom(0); }
    bool GuardIntact() const { return UntouchedFrom(units_); }

private:
    size_t units_;
    std::vector<unsigned char> raw_;
};
