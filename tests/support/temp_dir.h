#pragma once
// A temporary directory per test, removed afterwards.

#include <QTemporaryDir>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace lorvan::testing {

class TempDir {
public:
    TempDir() { EXPECT_TRUE(dir_.isValid()); }
    std::filesystem::path path() const { return std::filesystem::path(dir_.path().toStdString()); }
    std::filesystem::path operator/(const std::string& name) const { return path() / name; }

private:
    QTemporaryDir dir_;
};

// Writes `bytes` to `path`, creating or truncating it.
void write_file(const std::filesystem::path& path, const std::string& bytes);
// The whole file as bytes ("" when it does not exist).
std::string read_file(const std::filesystem::path& path);
// Names of the entries of a directory, sorted.
std::vector<std::string> list_dir(const std::filesystem::path& path);
// Names of the hidden entries (leading '.') of a directory, sorted: left-over
// temporary files show up here.
std::vector<std::string> hidden_files(const std::filesystem::path& path);

// Sets or unsets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool had_;
    std::string old_;
};

}  // namespace lorvan::testing
