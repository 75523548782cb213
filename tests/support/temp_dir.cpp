/*
 * Helpers for tests that work with real files and the process environment: whole-file byte writes
 * and reads, sorted directory listings, and a guard that sets or clears one environment variable
 * and puts back its earlier state when destroyed.
 */
#include "temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace lorvan::testing {

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened leaves the stream failed, so the iterator range is empty and
    // the result is "".
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> list_dir(const std::filesystem::path& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> hidden_files(const std::filesystem::path& path) {
    std::vector<std::string> hidden;
    for (const std::string& name : list_dir(path)) {
        if (name.starts_with('.')) hidden.push_back(name);
    }
    return hidden;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    // Whether the variable existed, not just its text, decides whether the destructor restores a
    // value or unsets the variable.
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    if (had_) {
        ::setenv(name_.c_str(), old_.c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

}  // namespace lorvan::testing
