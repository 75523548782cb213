#pragma once
// Stand-in for the encrypted store: only what start-up needs until the real
// store lands.

#include <filesystem>

namespace lorvan {

class Database {
public:
    explicit Database(std::filesystem::path path) : path_(std::move(path)) {}
    void initialize() {}
    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace lorvan
