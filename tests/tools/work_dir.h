// WorkDir: a folder of its own for one test run, removed afterwards, so that
// runs side by side (ctest -j, a second copy of the suite) share no files.
#ifndef TESTS_TOOLS_WORK_DIR_H
#define TESTS_TOOLS_WORK_DIR_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace fsrl_test {

class WorkDir {
  public:
    // A new folder named `name`.XXXXXX under the test's temporary folder.
    explicit WorkDir(const std::string& name) {
        std::string pattern = ::testing::TempDir() + "/" + name + ".XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a folder under " + ::testing::TempDir());
        }
        path_ = pattern;
    }
    ~WorkDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    [[nodiscard]] const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace fsrl_test

#endif  // TESTS_TOOLS_WORK_DIR_H
