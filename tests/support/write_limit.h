#pragma once
// Makes writes fail as they fail on a full disk, for tests of what a failed
// write leaves behind.

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace lorvan::testing {

// While it lives, every write at or past `limit` bytes into any file fails with
// EFBIG; reads are untouched. The process's file-size limit holds for root too,
// so this works where a read-only directory would not.
class WritesFailPast {
public:
    explicit WritesFailPast(rlim_t limit) : previous_handler_(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = limit;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
    }
    ~WritesFailPast() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    WritesFailPast(const WritesFailPast&) = delete;
    WritesFailPast& operator=(const WritesFailPast&) = delete;

private:
    rlimit saved_{};
    void (*previous_handler_)(int);
};

}  // namespace lorvan::testing
