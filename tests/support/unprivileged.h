#pragma once
// Tests of refused access run as the superuser in containers, where every folder is
// readable. This scope drops the effective user and group to nobody and restores them.
#include <unistd.h>

namespace dj::test {

class UnprivilegedScope {
public:
    UnprivilegedScope() {
        if (::geteuid() != 0) return;
        dropped_ = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
    }
    ~UnprivilegedScope() {
        if (!dropped_) return;
        [[maybe_unused]] const int a = ::seteuid(0);
        [[maybe_unused]] const int b = ::setegid(0);
    }
    UnprivilegedScope(const UnprivilegedScope &) = delete;
    UnprivilegedScope &operator=(const UnprivilegedScope &) = delete;

private:
    bool dropped_ = false;
};

}  // namespace dj::test
